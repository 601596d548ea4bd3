/*
 * Loads the converter libraries from the LibAV folder beside the program, printing the loader's
 * error on stderr when loading fails.
 */
#include "cli/Libraries.h"

#include <cstdio>

#include "media/FFmpegLoader.h"
#include "platform/Paths.h"

namespace vexlo::cli {

bool LoadConverterLibraries() {
    auto& loader = TFFmpegLoader::Instance();
    loader.SetLibraryFolder(ProgramFolder() + "LibAV");
    if (loader.Load(kConverterLibraries)) return true;
    std::fprintf(stderr, "%s\n", loader.LastError().c_str());
    return false;
}

}  // namespace vexlo::cli
