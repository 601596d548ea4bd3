/*
 * Gives each test its own folder, made by mkdtemp under the system temp directory and removed with
 * everything in it when the TempDir goes, plus helpers that read or write a whole file and point
 * the program's settings at a file there.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "settings/GlobalUnit.h"

namespace vexlo::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vexlo-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable and end with
    // that pattern.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void UseSettingsIn(const TempDir& dir) { GlobalObject().SetSettingsFile(dir.file("vexlomobilevideoconverter.ini")); }

}  // namespace vexlo::test
