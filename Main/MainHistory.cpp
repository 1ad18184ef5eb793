// Undo and redo: the window's state (selection, sliders, projection, picture)
// recorded after each change the user makes, and put back as a whole with
// one redraw. Pictures left behind are kept whole, so that undoing an open
// shows the earlier picture exactly; the history holds at most HistoryLimit
// states and HistoryBytes() of pictures left behind, and a picture goes once
// no state refers to it.
#include "Main/Main.h"

#include "Main/Views.h"

#include <QAction>
#include <QFileInfo>

namespace {
constexpr std::size_t HistoryLimit = 200;
}

TForm1::TState TForm1::CurrentState() const
{
    TState S;
    S.Rect = FRect;
    S.FittedSize = Point(FSource->Width(), FSource->Height());
    S.Anchored = FPictureSelection.has_value();
    try {
        S.Exact = PictureSelection();
    } catch (const EError&) {
    }
    S.X = TrackX->Position();
    S.Y = TrackY->Position();
    S.Z = TrackZ->Position();
    S.V = TrackV->Position();
    S.Perspective = FPerspective;
    S.Picture = FCurrentPicture;
    return S;
}

// A change by the same slider as the last one replaces the last state, so
// that a sweep undoes in one step.
void TForm1::Record(const QObject* By)
{
    if (FHistoryHold > 0 || !FCurrentPicture)
        return;
    TState Now = CurrentState();
    if (FHistory.empty()) {
        FHistory.push_back(std::move(Now));
        FHistoryAt = 0;
    } else if (Now == FHistory[FHistoryAt]) {
        return;
    } else {
        FHistory.resize(FHistoryAt + 1);
        const bool Sweep = By && By == FLastChangeBy && qobject_cast<const TTrackBar*>(By) && FHistoryAt > 0 &&
                           FHistory[FHistoryAt].Picture == Now.Picture && FHistory[FHistoryAt].Rect == Now.Rect;
        if (Sweep) {
            FHistory[FHistoryAt] = std::move(Now);
        } else {
            FHistory.push_back(std::move(Now));
            if (FHistory.size() > HistoryLimit)
                FHistory.erase(FHistory.begin());
            FHistoryAt = FHistory.size() - 1;
            ForgetOldPictures();
        }
    }
    FLastChangeBy = By;
    OfferHistory();
}

// Opening picture after picture kept each one for undo, hundreds of
// megabytes apiece: beyond the budget, the oldest states go, and with them
// the oldest pictures. The states of one picture lie together (a change
// after an undo drops those after it), so the oldest come first.
void TForm1::ForgetOldPictures()
{
    const auto Bytes = [](const TPictureRecord* P) {
        return P && P->Full ? std::int64_t(P->Full->Image().sizeInBytes()) : std::int64_t(0);
    };
    std::int64_t Held = 0;
    const TPictureRecord* Last = nullptr;
    for (const TState& S : FHistory)
        if (S.Picture.get() != Last)
            Held += Bytes(Last = S.Picture.get());
    while (Held > FHistoryBytes && FHistoryAt > 0 && FHistory.front().Picture != FCurrentPicture) {
        const auto Oldest = FHistory.front().Picture;
        Held -= Bytes(Oldest.get());
        while (FHistoryAt > 0 && FHistory.front().Picture == Oldest) {
            FHistory.erase(FHistory.begin());
            --FHistoryAt;
        }
    }
}

void TForm1::OpenStartingPicture(const QString& File)
{
    OpenPicture(File);
    if (FHistory.empty())
        return;
    TState Opened = std::move(FHistory[FHistoryAt]);
    FHistory.clear();
    FHistory.push_back(std::move(Opened));
    FHistoryAt = 0;
    FLastChangeBy = nullptr;
    OfferHistory();
}

void TForm1::OfferHistory()
{
    if (FUndoAction)
        FUndoAction->setEnabled(CanUndo());
    if (FRedoAction)
        FRedoAction->setEnabled(CanRedo());
}

// The window's picture at full size goes into its record, which keeps it
// while another picture is shown.
void TForm1::StashPicture()
{
    if (!FCurrentPicture)
        return;
    FCurrentPicture->Full = FPicture ? std::move(FPicture) : std::move(FSource);
    FCurrentPicture->File = FPictureFile;
    FCurrentPicture->Title = windowTitle();
}

void TForm1::Restore(const TState& State)
{
    CancelDrag();
    if (State.Picture != FCurrentPicture && State.Picture && State.Picture->Full) {
        // Fitted first: nothing changes when the copy cannot be made.
        auto Fitted = std::make_unique<TBitmap>();
        FitPictureTo(*State.Picture->Full, *Fitted, FBuffer1->Width(), FBuffer1->Height());
        StashPicture();
        const bool Scaled = Fitted->Width() != State.Picture->Full->Width() ||
                            Fitted->Height() != State.Picture->Full->Height();
        FSource = std::move(Fitted);
        FPicture = Scaled ? std::move(State.Picture->Full) : nullptr;
        State.Picture->Full.reset();
        FPictureFile = State.Picture->File;
        setWindowTitle(State.Picture->Title);
        FCurrentPicture = State.Picture;
        FScaled.Clear();
        FLastSaved.clear();
    }
    FRect = State.Rect;
    FPictureSelection.reset();
    const bool SameFit = State.FittedSize.X == FSource->Width() && State.FittedSize.Y == FSource->Height();
    if (SameFit && State.Anchored) {
        FPictureSelection = State.Exact;
    } else if (!SameFit && State.Exact) {
        // Recorded on another fit of the picture: the exact selection,
        // rounded onto this copy.
        const TBitmap& Full = Picture();
        try {
            FRect = PictureRect(*State.Exact, Point(Full.Width(), Full.Height()),
                                Point(FSource->Width(), FSource->Height()));
            FPictureSelection = State.Exact;
        } catch (const EError&) {
        }
    }
    TrackX->setValue(State.X);
    TrackY->setValue(State.Y);
    TrackZ->setValue(State.Z);
    TrackV->setValue(State.V);
    FPerspective = State.Perspective;
    if (FPerspectiveAction)
        FPerspectiveAction->setChecked(FPerspective);
    DescribeDepth();
    TrackXChange(this);
}

void TForm1::Undo()
{
    if (!CanUndo())
        return;
    const THistoryHold Hold(*this, nullptr);
    --FHistoryAt;
    FLastChangeBy = nullptr;
    Restore(FHistory[FHistoryAt]);
    OfferHistory();
}

void TForm1::Redo()
{
    if (!CanRedo())
        return;
    const THistoryHold Hold(*this, nullptr);
    ++FHistoryAt;
    FLastChangeBy = nullptr;
    Restore(FHistory[FHistoryAt]);
    OfferHistory();
}
