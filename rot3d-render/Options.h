#pragma once
// rot3d-render's command line: its options, their defaults, and the text of
// --help, both made from one table of the options. Parsing is all or
// nothing: a command line that cannot be run raises EUsageError, whose what()
// says what is wrong with it.
#include "iRotate/iRotate.h"
#include "pixels/Errors.h"
#include "pixels/Types.h"

#include <QByteArray>
#include <cstdint>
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
    int Quality = -1;     // JPEG and WebP; -1 the writer's default
    int Compression = -1; // PNG; -1 the program's default
    bool Perspective = false; // otherwise orthographic
    TSampling Sampling = TSampling::Bilinear;
    bool SmoothEdges = false;
    int Threads = 0;          // 0: one per core
    std::int64_t MemoryLimit = 0; // bytes a picture may take; 0: DefaultMemoryLimit()
    std::string Input, Output; // file names as given, bytes untouched; "-" the standard streams
    QByteArray Format;         // the image writer's name for OUTPUT's format
};

// "-" as INPUT or OUTPUT: standard input or output.
bool IsStandardStream(const std::string& Operand);

// The most bytes a picture may take when --memory-limit is not given: a
// quarter of the machine's physical memory (or the bitmap layer's own limit
// where the system does not say).
std::int64_t DefaultMemoryLimit();

// Reads the arguments after the program name. Raises EUsageError.
TOptions ParseArguments(const std::vector<std::string>& Args);

std::string UsageText();

} // namespace RenderCommand
