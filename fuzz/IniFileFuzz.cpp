// libFuzzer target for the INI reader and writer: any file must read without a crash, and
// a value written must read back, whatever else the file holds. Built and run by fuzz/run.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "fuzz/FuzzFile.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"

namespace {

void Require(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexlo::IniFile ini(vexlo::fuzz::WriteInput("fuzz.ini", data, size));
    volatile size_t sink = 0;
    for (const char* section : {"settings", "formatInfo1", "lstformat", ""}) {
        for (const std::string& key : ini.ReadSection(section)) sink = sink + ini.ReadString(section, key, "").size();
        for (const auto& [key, value] : ini.ReadSectionValues(section)) sink = sink + key.size() + value.size();
        sink = sink + ini.ReadInteger(section, "FormatCode", 1) + ini.ReadBool(section, "paraBitExact", false);
    }
    int parsed = 0;
    vexlo::ParseIniInteger(std::string(reinterpret_cast<const char*>(data), size < 32 ? size : 32), parsed);

    try {
        ini.WriteString("Settings", "OutPutDir", "/videos/out");
        Require(ini.ReadString("settings", "outputdir", "") == "/videos/out");
        ini.WriteInteger("formatInfo1", "iVideoSize", 2);
        Require(ini.ReadInteger("FORMATINFO1", "ivideosize", -1) == 2);
        ini.DeleteKey("settings", "OutPutDir");
        Require(!ini.ValueExists("settings", "OutPutDir"));
        ini.EraseSection("formatInfo1");
        Require(!ini.SectionExists("formatInfo1"));
    } catch (const std::runtime_error&) {
        // the scratch file could not be written: nothing to check
    }
    return 0;
}
