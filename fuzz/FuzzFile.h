#pragma once
// A scratch folder for fuzz targets whose readers take a file name: each input is written
// to a file there, which the reader then opens like any other.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexlo::fuzz {

inline const std::string& ScratchFolder() {
    // Kept in plain memory as well, so that the clean-up at exit does not outlive the string.
    static char removeAtExit[4096];
    static const std::string folder = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vexlo-fuzz-XXXXXX";
        if (pattern.size() >= sizeof removeAtExit || !mkdtemp(pattern.data())) abort();
        pattern.copy(removeAtExit, pattern.size());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return pattern;
    }();
    return folder;
}

// Replaces the file's content with the input.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && std::fwrite(data, 1, size, f) != size) abort();
    std::fclose(f);
    return path;
}

}  // namespace vexlo::fuzz
