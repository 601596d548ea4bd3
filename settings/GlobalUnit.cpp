/*
 * Holds the edition-dependent titles and file names, and fills the global object with them.
 * GlobalObject creates the single instance on its first call and runs InitDefaults before any
 * caller gets it; the instance is never deleted. SettingsIni prefers the text that
 * KeepSettingsInMemory keeps over the file.
 */
#include "settings/GlobalUnit.h"

#include <fstream>
#include <sstream>

#include "platform/Paths.h"

namespace vexlo {

#if defined(VEXLO_EDITION_GENERAL)
const char* const kProductTitle = "Vexlo Video Converter";
const char* const kSettingsFileName = "vexlovideoconverter.ini";
const char* const kFormatFileName = "vexlovideoformat.ini";
#else
const char* const kProductTitle = "Vexlo Mobile Video Converter";
const char* const kSettingsFileName = "vexlomobilevideoconverter.ini";
const char* const kFormatFileName = "vexlomobileformat.ini";
#endif
const char* const kApplicationTitle = "Vexlo Video Converter";
const char* const kMakerSiteUrl = "https://vexlo.example/";

// Off drops the text, so reads go to the file again. On, a missing or unreadable file still leaves
// a non-null empty string, so settings then start empty.
void TGlobalObject::KeepSettingsInMemory(bool on) {
    if (!on) {
        settingsText_.reset();
        return;
    }
    std::ifstream in(settingsFile_, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    settingsText_ = std::make_shared<std::string>(text.str());
}

void TGlobalObject::InitDefaults() {
    SetSettingsFile(SettingsFolder() + kSettingsFileName);
    SetFormatFile(DataFilePath(kFormatFileName));
    SetTitle(kProductTitle);
    SetHelpUrl("https://vexlo.example/help/mobile-video-converter.html");
    SetHomePageUrl(kMakerSiteUrl);
    SetDownloadUrl("https://vexlo.example/download/vexlo-mobile-video-converter.tar.gz");
    // A leading blank only: the title and the version read as one text ("... Converter 1.0.0").
    SetVersionText(std::string(" ") + VEXLO_VERSION);
}

TGlobalObject& GlobalObject() {
    static TGlobalObject* instance = [] {
        auto* g = new TGlobalObject;
        g->InitDefaults();
        return g;
    }();
    return *instance;
}

}  // namespace vexlo
