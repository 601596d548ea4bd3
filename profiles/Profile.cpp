/*
 * Builds one TProfile from the format file's facts and the stored choices in the format's settings
 * section. For a format never chosen before, it stores the defaults first.
 */
#include "profiles/Profile.h"

#include "profiles/FormatFile.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/ParameterBoxes.h"
#include "settings/Settings.h"

namespace vexlo {

TProfile ReadProfile(int formatCode) {
    const std::string code = std::to_string(formatCode);
    // Runs before anything is read, so a new format's choices come from its defaults rather than
    // the builder's fallbacks.
    EnsureProfileDefaults(code);
    TProfile p;
    p.FormatCode = formatCode;
    p.FormatKeyword = ReadFormatKeyword(code);
    p.FileExt = ReadFileExt(code);
    p.ZoomMode = ReadZoomMode(code);
    const IniFile settings = SettingsIni();
    const std::string section = FormatSection(code);
    const struct {
        const char* key;
        std::optional<std::string> TProfile::*field;
    } choices[] = {{"paraVideoSize", &TProfile::VideoSize},
                   {"paraVideoEncoder", &TProfile::VideoEncoder},
                   {"paraVideoBitRate", &TProfile::VideoBitRate},
                   {"paraFrameRate", &TProfile::FrameRate},
                   {"paraSampleRate", &TProfile::SampleRate},
                   {"paraAudioEncoder", &TProfile::AudioEncoder},
                   {"paraChannel", &TProfile::Channel},
                   {"paraAudioBitRate", &TProfile::AudioBitRate},
                   {"paraVolume", &TProfile::Volume}};
    // Only keys that are present set a field. A key stored with an empty value becomes an empty
    // string, not an empty optional, so ChoiceOr's fallback does not apply to it.
    for (const auto& c : choices)
        if (settings.ValueExists(section, c.key)) p.*c.field = settings.ReadString(section, c.key, "");
    return p;
}

}  // namespace vexlo
