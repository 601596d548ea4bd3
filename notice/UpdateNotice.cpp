/*
 * Works out, for one update check, where the newest version number and the notice list come from:
 * a freshly downloaded notice file, the copy kept from an earlier run, or the built-in list.
 * RunUpdateCheck drives this. It uses the caller's TNoticeSource for downloads and XML reads, the
 * global object for the running version, and the prompts and shell for an upgrade offer. Versions
 * are compared as single decimal numbers, through VersionAsDecimal and StrToFloat. All results
 * land in the TUpdateState the caller passes in.
 */
#include "notice/UpdateNotice.h"

#include <filesystem>

#include "settings/GlobalUnit.h"
#include "settings/Settings.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"
#include "platform/Text.h"

namespace vexlo {

const char* const kFetchedNoticeFile = "vexlonet.xml";
const char* const kKeptNoticeFile = "vexlo.xml";

namespace {

// A notice file is a handful of lines; a huge count from a broken or hostile server must
// not make the program read the file millions of times.
constexpr int kMaxNotices = 100;

// Element path of notice i; rows count from 0, so a count of 3 reads row0 to row2.
std::string Row(int i) { return "XMLPackage.row" + std::to_string(i); }

// Each notice takes its text from infoFile and its link from urlFile, at the same row.
std::vector<TAdInfo> ReadNotices(TNoticeSource& source, int count, const std::string& infoFile,
                                 const std::string& urlFile) {
    std::vector<TAdInfo> notices;
    for (int i = 0; i < count && i < kMaxNotices; ++i)
        notices.push_back({source.ReadXmlValue(infoFile, Row(i), "info"), source.ReadXmlValue(urlFile, Row(i), "url")});
    return notices;
}

}  // namespace

double StrToFloat(const std::string& text) {
    double v;
    if (!ParseFloat(Trim(text), v)) throw EConvertError("'" + text + "' is not a valid floating point value");
    return v;
}

int StrToInt(const std::string& text) {
    int v;
    if (!ParseInteger(Trim(text), v)) throw EConvertError("'" + text + "' is not a valid integer value");
    return v;
}

std::string VersionAsDecimal(const std::string& version) {
    const std::string text = Trim(version);
    const auto point = text.find('.');
    if (point == std::string::npos || text.find('.', point + 1) == std::string::npos) return text;
    std::string decimal = text.substr(0, point + 1);
    for (char c : text.substr(point + 1))
        if (c != '.') decimal += c;
    return decimal;
}

// Both sides must parse, or StrToFloat throws EConvertError. "1.01" gives 1.01 and "1.0.0" gives
// 1.00, so the result is true.
bool IsNewerVersion(const std::string& latest, const std::string& current) {
    return StrToFloat(VersionAsDecimal(latest)) > StrToFloat(VersionAsDecimal(current));
}

bool IsWebAddress(const std::string& link) {
    std::string rest;
    for (const char* scheme : {"https://", "http://"}) {
        const std::string s = scheme;
        if (link.size() > s.size() && EqualsNoCase(link.substr(0, s.size()), s)) {
            rest = link.substr(s.size());
            break;
        }
    }
    if (rest.empty() || rest.front() == '/') return false;
    for (unsigned char c : link)
        if (c <= ' ' || c == 0x7f) return false;
    return true;
}

bool UpdateCheckAtStart() { return settings::ReadBool("checkUpdates"); }

bool UpgradePromptBuilt() {
#if defined(VEXLO_DISTRO_PACKAGE)
    return false;
#else
    return true;
#endif
}

std::vector<TAdInfo> BuiltInNotices() {
    return {
        {"Convert video for every phone and player with Vexlo Video Converter.",
         "https://vexlo.example/videoconverter"},
        {"Vexlo DVD Ripper: your discs on your phone.", "https://vexlo.example/dvdripper"},
        {"Vexlo Audio Converter: music in every format.", "https://vexlo.example/audioconverter"},
        {"Vexlo Video Editor: trim, crop and join clips.", "https://vexlo.example/videoeditor"},
        {"Vexlo Screen Recorder: record your desktop as video.", "https://vexlo.example/screenrecorder"},
        {"Vexlo Slideshow Maker: photos and music into a movie.", "https://vexlo.example/slideshow"},
        {"Vexlo Media Player: plays everything you convert.", "https://vexlo.example/player"},
    };
}

void RunUpdateCheck(TUpdateState& state, TNoticeSource& source, const std::string& noticeUrl, const std::string& folder,
                    TUpdateCheckMode mode) {
    // Cleared first so that a true left by an earlier run does not carry over.
    state.ClosingForUpdate = false;
    const std::string fetched = folder + kFetchedNoticeFile;
    const std::string kept = folder + kKeptNoticeFile;
    // With Fetch off no download is tried; a failed download also falls through to the kept copy.
    if (mode.Fetch && source.DownloadToFile(noticeUrl, fetched) && FileExists(fetched)) {
        const std::string count = source.ReadXmlValue(fetched, "XMLPackage.count", "number");
        state.LatestVersion = source.ReadXmlValue(fetched, "XMLPackage.videoversion", "number");
        const TGlobalObject& g = GlobalObject();
        // The comparison runs before OfferUpgrade is looked at, so a version that is not a number
        // throws even when no prompt would be shown.
        if (IsNewerVersion(state.LatestVersion, g.VersionText()) && mode.OfferUpgrade) {
            if (CurrentPrompts().Show("Warning - New Version Available for Download.",
                                      "Do you want to upgrade to " + g.Title() + " " + state.LatestVersion + " now?",
                                      PromptButtons::YesNo, PromptIcon::Question) == PromptResult::Yes) {
                CurrentShell().Open(g.DownloadUrl());
                // The program is about to end; the notices would never be shown.
                state.ClosingForUpdate = true;
                return;
            }
        }
        // The kept copy is the same document; when the second fetch fails the copy just
        // fetched stands in, so the notices never read a missing file.
        if (!source.DownloadToFile(noticeUrl, kept)) {
            std::error_code ec;
            std::filesystem::copy_file(fetched, kept, std::filesystem::copy_options::overwrite_existing, ec);
        }
        // A count that is not a number throws here, after both files are in place and before
        // Notices changes.
        const int n = StrToInt(count);
        // Texts come from the kept file and links from the file just fetched.
        if (n > 0) state.Notices = ReadNotices(source, n, kept, fetched);
    } else if (FileExists(kept)) {
        const std::string count = source.ReadXmlValue(kept, "XMLPackage.count", "number");
        state.LatestVersion = source.ReadXmlValue(kept, "XMLPackage.videoversion", "number");
        const int n = StrToInt(count);
        if (n > 0) state.Notices = ReadNotices(source, n, kept, kept);
    } else {
        // With neither file readable, LatestVersion keeps its old value and only the notices are
        // replaced.
        state.Notices = BuiltInNotices();
    }
}

}  // namespace vexlo
