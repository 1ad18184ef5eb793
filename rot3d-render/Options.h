#pragma once
// rot3d-render's command line: its options, their defaults, and the text of
// --help. Parsing is all or nothing: a command line that cannot be run raises
// EUsageError, whose what() says what is wrong with it.
#include "pixels/Errors.h"
#include "pixels/Types.h"

#include <QByteArray>
#include <string>
#include <vector>

namespace RenderCommand {

// A command line that cannot be run; what() says what is wrong with it.
class EUsageError : public EError {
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

std::string UsageText();

} // namespace RenderCommand
