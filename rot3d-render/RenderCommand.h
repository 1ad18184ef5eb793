#pragma once
// rot3d-render: the window's renderer on a picture file.
//
//   rot3d-render [--rect L,T,R,B] [--angles X,Y,Z] [--view-depth V]
//                [--view WxH] [--format NAME] [--quality N]
//                [--compression N] [--verbose] INPUT OUTPUT
//
// INPUT or OUTPUT '-' is standard input or output.
//
// Exit status: 0 done (nothing printed unless --verbose), 1 the picture could
// not be read, turned or written, 2 the command line is wrong. On every
// failure OUTPUT is left as it was.
#include "rot3d-render/Options.h"

#include "pixels/Errors.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace RenderCommand {

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// A run that could not be completed; what() is the whole line for the user.
class ERunError : public EError {
public:
    using EError::EError;
};

// The whole command; messages go to Out (help, version) and Err (errors,
// --verbose). Returns the exit status.
int Run(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err);

} // namespace RenderCommand
