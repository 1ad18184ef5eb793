// rot3d-render: the renderer on the user's own pictures, without a window.
#include "pictures/PictureFiles.h"
#include "rot3d-render/RenderCommand.h"

#include <iostream>
#include <string>
#include <vector>

// No application object: reading and writing pictures needs none, and
// without one the program runs where there is no display.
int main(int argc, char** argv)
{
    KeepStandardDescriptorsOpen();
    RemoveTemporaryFilesOnSignals();
    const std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RenderCommand::Run(Args, std::cout, std::cerr);
}
