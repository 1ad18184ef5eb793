#pragma once
// Picture files as rot3d's programs read and write them, so that both take a
// file the same way and fail on it with the same line.
//
// Reading: the content decides the format, a JPEG's orientation is applied,
// and a file that decodes only in part is a failure, not a grey picture.
// Writing: only formats that keep every pixel of the rendering, encoded
// whole, then written to a temporary file beside the target that replaces it
// only once complete; on any failure the target is left as it was. The image
// libraries' own messages never reach the terminal unless asked for.
#include "pixels/Errors.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <iosfwd>
#include <string>
#include <string_view>

// A picture file that could not be read or written; what() is the whole line
// for the user, without the program's name.
class EPictureFileError : public EError {
public:
    using EError::EError;
};

// Where the image libraries' messages go: nowhere (Out null), or to Out as
// lines "Program: reading 'name': message".
struct TLibraryLog {
    std::ostream* Out = nullptr;
    std::string Program;
};

// The picture in file Input (its name's bytes as given). Raises
// EPictureFileError.
QImage ReadPicture(const std::string& Input, const TLibraryLog& Log);

// Picture written to Output in Format (one of WritableFormatList()). Raises
// EPictureFileError, leaving Output as it was.
void WritePicture(const QImage& Picture, const std::string& Output, const QByteArray& Format,
                  const TLibraryLog& Log);

// The writers' names of the formats written, and the same as a list to show.
QList<QByteArray> WritableFormatList();
std::string WritableFormats();

// How names and words appear in the messages: 'name'; ASCII lower case.
std::string Quoted(std::string_view S);
std::string AsciiLower(std::string S);
