/*
 * Applies a command's profile, output folder and parameter choices to the settings held in memory
 * for one run. The constructor turns KeepSettingsInMemory on and the destructor turns it off, so
 * every write made by the setters lasts only while the object lives. SetChoice loads the current
 * profile into a TParameterBoxes and picks a matching item, or stores a mapped or raw value for a
 * box that cannot be typed into. Otherwise it types the value into the box and lets the box's own
 * handler check it.
 */
#include "cli/RunSettings.h"

#include <filesystem>

#include "settings/GlobalUnit.h"
#include "settings/Settings.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/ParameterBoxes.h"
#include "profiles/ParameterMaps.h"
#include "platform/Numbers.h"

namespace vexlo::cli {

namespace fs = std::filesystem;

TRunSettings::TRunSettings() { GlobalObject().KeepSettingsInMemory(true); }

TRunSettings::~TRunSettings() { GlobalObject().KeepSettingsInMemory(false); }

bool TRunSettings::Apply(const TArguments& args, const std::string& zoom, std::string& error) {
    // The profile is set first, so the later choices go to the new profile's section. Apply stops
    // at the first failure, and any setting already made stays.
    if (args.Has("profile") && !SetFormatCode(args.Value("profile"), error)) return false;
    if (args.Has("out") && !SetOutputFolder(args.Value("out"), error)) return false;
    // An empty zoom means the command gave none.
    if (!zoom.empty() && !SetChoice("Zoom=" + zoom, error)) return false;
    auto set = args.Options.find("set");
    if (set != args.Options.end())
        for (const std::string& assignment : set->second)
            if (!SetChoice(assignment, error)) return false;
    return true;
}

int TRunSettings::FormatCode() const { return settings::ReadInteger("FormatCode"); }

bool TRunSettings::SetFormatCode(const std::string& text, std::string& error) {
    int code;
    // The text must parse as an integer and name a format of the catalogue.
    if (!ParseIniInteger(text, code) || FormatNameOf(code).empty()) {
        error = "no profile has the code " + text + " (see vexlo-cli profiles)";
        return false;
    }
    settings::WriteInteger("FormatCode", code);
    return true;
}

bool TRunSettings::SetOutputFolder(const std::string& folder, std::string& error) {
    // An empty folder is refused. ForceDirectories creates a missing folder along with its
    // parents.
    if (folder.empty() || !ForceDirectories(folder)) {
        error = "cannot create the output folder " + folder;
        return false;
    }
    // The folder is stored as an absolute path, so a relative --out is resolved against the
    // current directory at this point.
    settings::WriteString("OutPutDir", fs::absolute(folder).string());
    return true;
}

bool TRunSettings::SetChoice(const std::string& assignment, std::string& error) {
    const size_t eq = assignment.find('=');
    // Without '=', the key is the whole text and the value is empty. "paraVolume=50%" gives the
    // key "Volume" and the value "50%".
    std::string key = eq == std::string::npos ? assignment : assignment.substr(0, eq);
    // The "para" prefix is dropped in any case, so "PARAZoom" and "Zoom" name the same key.
    if (StartsWithNoCase(key, "para")) key = key.substr(4);
    const std::string value = eq == std::string::npos ? "" : assignment.substr(eq + 1);

    TParameterBoxes boxes;
    boxes.CurrentFormatCode = std::to_string(FormatCode());
    const struct {
        const char* key;
        TComboModel* box;
    } known[] = {{"VideoSize", &boxes.cmbVideoSize},
                 {"VideoEncoder", &boxes.cmbVideoEncoder},
                 {"VideoBitRate", &boxes.cmbVideoBitRate},
                 {"FrameRate", &boxes.cmbFrameRate},
                 {"Zoom", &boxes.cmbZoom},
                 {"SampleRate", &boxes.cmbSamplerate},
                 {"AudioEncoder", &boxes.cmbAudioEncoder},
                 {"Channel", &boxes.cmbChannel},
                 {"AudioBitRate", &boxes.cmbAudioBitRate},
                 {"Volume", &boxes.cmbVolume}};
    for (const auto& k : known) {
        if (!EqualsNoCase(key, k.key)) continue;
        // A known key with a missing or empty value is an error. An unknown key falls through to
        // the error after the loop.
        if (eq == std::string::npos || value.empty()) {
            error = "--set " + assignment + ": give a value (key=value)";
            return false;
        }
        // The boxes are loaded only once the key has matched, so an unknown key costs no profile
        // load.
        boxes.edt1Change();
        TComboModel& box = *k.box;
        const std::string storedKey = std::string("para") + k.key;
        const std::string section = FormatSection(boxes.CurrentFormatCode);
        // A case-insensitive match of an item is picked as the settings window picks it.
        for (size_t i = 0; i < box.Items.size(); ++i)
            if (EqualsNoCase(box.Items[i], value)) {
                boxes.PickItem(box, static_cast<int>(i));
                return true;
            }
        // A box that cannot be typed into takes any value unchecked. The encoder, channel and
        // volume values are first mapped to the stored form, and any other value is stored as
        // given.
        if (!box.Editable) {
            // An item another format offers is stored as the box would store it.
            std::optional<std::string> mapped;
            if (&box == &boxes.cmbVideoEncoder)
                mapped = MapVideoEncoder(value);
            else if (&box == &boxes.cmbAudioEncoder)
                mapped = MapAudioEncoder(value);
            else if (&box == &boxes.cmbChannel)
                mapped = MapChannel(value);
            else if (&box == &boxes.cmbVolume)
                mapped = MapVolume(value);
            // The value goes to the profile's section under "para" plus the key, for example
            // "paraVolume".
            SettingsIni().WriteString(section, storedKey, mapped.value_or(value));
            return true;
        }
        // A typed value goes through the box's handler, which stores it only if it accepts it.
        box.SetText(value);
        // The box's own warning becomes the reason of the one error line.
        ScriptedPrompts quiet;
        ScopedPrompts useQuiet(quiet);
        // The video size box checks on exit and the others on change. Any box not tested here goes
        // to the audio bitrate handler.
        if (&box == &boxes.cmbVideoSize)
            boxes.cmbVideoSizeExit();
        else if (&box == &boxes.cmbVideoBitRate)
            boxes.cmbVideoBitRateChange();
        else if (&box == &boxes.cmbSamplerate)
            boxes.cmbSamplerateChange();
        else
            boxes.cmbAudioBitRateChange();
        // Success is judged by reading the stored value back. If it is not exactly the value
        // given, the box refused or altered it, and the first line of the first prompt it showed
        // becomes the reason.
        if (SettingsIni().ReadString(section, storedKey, "") != value) {
            const auto shown = quiet.shown();
            error = "--set " + assignment + ": " +
                    (shown.empty() ? "the " + std::string(k.key) + " box does not take this value"
                                   : shown.front().text.substr(0, shown.front().text.find('\n')));
            return false;
        }
        return true;
    }
    // The message names all ten accepted keys.
    error = "--set " + assignment +
            ": unknown key (VideoSize, VideoEncoder, VideoBitRate, FrameRate, Zoom, "
            "SampleRate, AudioEncoder, Channel, AudioBitRate or Volume)";
    return false;
}

}  // namespace vexlo::cli
