#pragma once
// rot3d-render: the window's renderer on a picture file.
//
//   rot3d-render [--rect L,T,R,B] [--angles X,Y,Z] [--view-depth V]
//                [--view WxH] [--verbose] INPUT OUTPUT
//
// Exit status: 0 done (nothing printed unless --verbose), 1 the picture could
// not be read, turned or written, 2 the command line is wrong. On every
// failure OUTPUT is left as it was.
#include "pixels/Errors.h"
#include "pixels/Graphics.h"
#include "pixels/Types.h"

#include <QByteArray>
#include <QImage>
#include <iosfwd>
#include <string>
#include <vector>

namespace RenderCommand {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// A command line that cannot be run; what() says what is wrong with it.
class EUsageError : public EError {
public:
    using EError::EError;
};

// A run that could not be completed; what() is the whole line for the user.
class ERunError : public EError {
public:
    using EError::EError;
};

enum class TAction { Render, Help, Version };

struct TOptions {
    TAction Action = TAction::Render;
    bool HasRect = false; // otherwise the whole picture
    TRect Selection;
    long double AngleX = 0, AngleY = 0, AngleZ = 0;
    long double ViewZ = -500;
    bool HasView = false; // otherwise the whole bounding box
    int ViewW = 0, ViewH = 0;
    bool Verbose = false;
    std::string Input, Output; // file names as given, bytes untouched
    QByteArray Format;         // the image writer's name for OUTPUT's format
};

// Reads the arguments after the program name. Raises EUsageError.
TOptions ParseArguments(const std::vector<std::string>& Args);

// The 24-bit picture the renderer works on, made as the window makes its own:
// a palette picture through its colour table, anything else converted by Qt;
// a picture with an alpha channel is first laid over white, each channel
// (c * a + 255 * (255 - a)) / 255 rounded to nearest.
void ToBitmap24(const QImage& Picture, TBitmap& Bitmap);

// The whole command; messages go to Out (help, version) and Err (errors,
// --verbose). Returns the exit status.
int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

std::string UsageText();

} // namespace RenderCommand
