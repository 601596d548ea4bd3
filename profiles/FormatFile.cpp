/*
 * Reads a format code's keyword and file extension from the format file, and its zoom mode from
 * the settings file, each under that code's FormatSection with a fallback default.
 */
#include "profiles/FormatFile.h"

#include "settings/GlobalUnit.h"
#include "settings/Settings.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/ParameterMaps.h"

namespace vexlo {

IniFile FormatIni() { return IniFile(GlobalObject().FormatFile()); }

std::string ReadFormatKeyword(const std::string& code) {
    return FormatIni().ReadString(FormatSection(code), "Format", "null");
}

std::string ReadFileExt(const std::string& code) {
    return FormatIni().ReadString(FormatSection(code), "FileExt", "mp4");
}

std::string ReadZoomMode(const std::string& code) {
    return SettingsIni().ReadString(FormatSection(code), "paraZoom", kDefaultZoom);
}

}  // namespace vexlo
