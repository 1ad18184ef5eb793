#pragma once
// The format a picture file is written in, told by its name's extension, as
// both programs tell it.
#include <QByteArray>
#include <string>

// The writer's name (one of WritableFormatList()) for the extension of the
// file name Output (its last path component, after its last dot, in ASCII
// lower case); empty when the name has no extension or none we write.
QByteArray WritableFormatOf(const std::string& Output);
