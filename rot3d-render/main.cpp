// rot3d-render: the renderer on the user's own pictures, without a window.
#include "pictures/PictureFiles.h"
#include "pixels/PixelMemory.h"
#include "rot3d-render/RenderCommand.h"

#include <iostream>
#include <string>
#include <vector>

#include <malloc.h>

using namespace PixelsInternal;

// No application object: reading and writing pictures needs none, and
// without one the program runs where there is no display.
int main(int argc, char** argv)
{
    KeepStandardDescriptorsOpen();
    RemoveTemporaryFilesOnSignals();
    // Under a bound on the address space (ulimit -v), every thread's own
    // malloc arena would reserve 64 MiB of it at the thread's first
    // allocation; one arena for all leaves that room to the pictures.
    if (AddressSpaceLimit())
        ::mallopt(M_ARENA_MAX, 1);
    const std::vector<std::string> Args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return RenderCommand::Run(Args, std::cout, std::cerr);
}
