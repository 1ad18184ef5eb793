// Writes the two views the window should show after a given user session, as
// binary PPM files, for the end-to-end test to hold against a screenshot of
// the real program.
//
//   rot3d_expect_views [--picture FILE] release LEFT.ppm RIGHT.ppm L T R B
//   rot3d_expect_views [--picture FILE] redraw  LEFT.ppm RIGHT.ppm L T R B AX AY AZ V
//
// release: a drag with at least one move was released with all angle sliders
//   already at 0 and the depth slider at -500, so the redraw ran once with
//   those: the left view is the picture with the selection Rect(L, T, R, B)
//   drawn in the pen and the hatch the drag left on the brush, made blue by
//   the redraw; the right view is the selection's unturned copy.
// redraw: a slider then moved, so TrackXChange last ran with the angles AX, AY,
//   AZ and the depth V: the left view is the picture with the turned outline
//   and its bounding frame in the blue hatch, the right view the rendering
//   cut or widened to the view.
//
// The drawing goes through the window's own drawing functions (Main/Views.h)
// on bitmaps of the views' size, so any difference in a screenshot comes
// from the widgets, not from a second implementation here. The picture is the
// one compiled in (":/picture.bmp") unless --picture names a file.
#include "Main/Views.h"
#include "pixels/Errors.h"
#include "pixels/Graphics.h"
#include "pixels/Types.h"

#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int ViewSize = 250;

void WritePpm(const TBitmap& Bitmap, const std::string& Path)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << "P6\n" << Bitmap.Width() << ' ' << Bitmap.Height() << "\n255\n";
    std::vector<char> Row(static_cast<std::size_t>(Bitmap.Width()) * 3);
    for (int Y = 0; Y < Bitmap.Height(); ++Y) {
        const std::uint8_t* Bgr = Bitmap.ScanLine(Y);
        for (std::size_t I = 0; I < Row.size(); I += 3) {
            Row[I] = static_cast<char>(Bgr[I + 2]);
            Row[I + 1] = static_cast<char>(Bgr[I + 1]);
            Row[I + 2] = static_cast<char>(Bgr[I]);
        }
        Out.write(Row.data(), static_cast<std::streamsize>(Row.size()));
    }
    if (!Out)
        throw std::runtime_error("cannot write " + Path);
}

int Usage()
{
    std::cerr << "usage: rot3d_expect_views [--picture FILE] release LEFT.ppm RIGHT.ppm L T R B\n"
                 "       rot3d_expect_views [--picture FILE] redraw LEFT.ppm RIGHT.ppm L T R B AX AY AZ V\n";
    return 2;
}

int Run(std::vector<std::string> Args)
{
    QString PictureFile = QStringLiteral(":/picture.bmp");
    if (Args.size() >= 2 && Args[0] == "--picture") {
        PictureFile = QString::fromStdString(Args[1]);
        Args.erase(Args.begin(), Args.begin() + 2);
    }
    if (Args.empty())
        return Usage();
    const std::string Mode = Args[0];
    const bool Redraw = Mode == "redraw";
    if ((Mode != "release" && !Redraw) || Args.size() != (Redraw ? 11u : 7u))
        return Usage();
    std::vector<int> N;
    for (std::size_t I = 3; I < Args.size(); ++I)
        N.push_back(std::stoi(Args[I]));
    const TRect Selection = Rect(N[0], N[1], N[2], N[3]);

    const QImage Picture(PictureFile);
    if (Picture.isNull()) {
        std::cerr << "cannot read the picture " << PictureFile.toStdString() << '\n';
        return 1;
    }
    if (Picture.format() != QImage::Format_Indexed8 || Picture.width() != ViewSize || Picture.height() != ViewSize)
        std::cerr << "note: the picture is not a 250 x 250 8-bit indexed image\n";

    // FSource: a copy of the picture converted to 24 bits through its colour table.
    TBitmap Source;
    Source.Assign(Picture);
    Source.SetPixelFormat(pf24bit);
    std::unique_ptr<TBitmap> Buffer1, Buffer2;
    CreateBitmap24(Buffer1, ViewSize, ViewSize);
    CreateBitmap24(Buffer2, ViewSize, ViewSize);

    // Every drag with a move leaves the black diagonal hatch on the brush.
    Buffer1->Canvas().Brush = TBrush{clBlack, bsDiagCross};
    TTurn Turn;
    if (Redraw) {
        Turn.AngleX = N[4];
        Turn.AngleY = N[5];
        Turn.AngleZ = N[6];
        Turn.ViewZ = N[7];
    }
    DrawTurnedSelection(*Buffer1, Source, Selection, Turn);
    DrawTurnedView(*Buffer2, Source, Selection, Turn, ViewSize, ViewSize);
    if (!Redraw)
        DrawSelection(*Buffer1, Source, Selection);
    WritePpm(*Buffer1, Args[1]);
    WritePpm(*Buffer2, Args[2]);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Bitmaps and painters need a GUI application, never a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication App(argc, argv);
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& E) {
        std::cerr << "rot3d_expect_views: " << E.what() << '\n';
        return 1;
    }
}
