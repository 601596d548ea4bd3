/*
 * Holds the settings window's edits for one format in a TParameterBoxes model and moves them
 * between the settings store, the format file and the boxes. Open and SwitchFormat run the same
 * steps: set the current code and name, refill the lists for that code, then pick stored choices
 * or the format file's defaults, then apply the group rule. The exit checks only validate and may
 * rewrite a box's text. Store writes indices, texts and mapped values to the format's section and
 * only then records the format as the current one.
 */
#include "profiles/ProfileSettings.h"

#include "settings/Settings.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/FormatFile.h"
#include "profiles/FormatPicker.h"
#include "platform/Text.h"
#include "profiles/ParameterMaps.h"

namespace vexlo {

TProfileSettings::TProfileSettings() {
    // The zoom list is set here at construction, apart from any format; the other boxes get their
    // lists per format through LoadLists.
    Boxes.cmbZoom.SetItems({kZoomItemsInitial[0], kZoomItemsInitial[1], kZoomItemsInitial[2]});
}

void TProfileSettings::Open() {
    // The current format is the one recorded under FormatCode, which Store writes last; lists must
    // be loaded for it before anything is selected.
    CurrentFormatCode = settings::ReadString("FormatCode");
    CurrentFormatName = StoredFormatName();
    LoadLists();
    // With false, a stored negative index can bring back the text that was typed into that box.
    SelectStoredOrDefaults(false);
    Boxes.ApplyGroupRule();
}

void TProfileSettings::SwitchFormat(const std::string& code, const std::string& name) {
    CurrentFormatCode = code;
    CurrentFormatName = name;
    LoadLists();
    // With true, only indices are restored, so a box whose stored index is negative gets
    // Select(-1) instead of its stored text.
    SelectStoredOrDefaults(true);
    Boxes.ApplyGroupRule();
}

void TProfileSettings::LoadLists() {
    // The model's own code is updated before FillLists runs, so the fill sees the new format and
    // not the previous one.
    Boxes.CurrentFormatCode = CurrentFormatCode;
    Boxes.FillLists();
}

// A format never stored shows the format file's defaults, not position 0 of every list
// (which would offer mono, the lowest rates and a quarter of the volume).
void TProfileSettings::SelectStoredOrDefaults(bool indicesOnly) {
    // HasStoredChoices decides per format code; the defaults path also resets zoom, as
    // btnDefaultClick does.
    if (HasStoredChoices(CurrentFormatCode))
        SelectStored(indicesOnly);
    else
        btnDefaultClick();
}

void TProfileSettings::SelectStored(bool indicesOnly) {
    IniFile store = SettingsIni();
    const std::string section = FormatSection(CurrentFormatCode);
    // Each row pairs a box with its stored index key and, for editable boxes, the key of its typed
    // text and a fallback for when that key is missing.
    struct Box {
        TComboModel& box;
        const char* indexKey;
        const char* textKey;  // nullptr: the index alone
        const char* fallback;
    } boxes[] = {{Boxes.cmbVideoSize, "iVideoSize", "paraVideoSize", "320x240"},
                 {Boxes.cmbVideoBitRate, "iVideoBitRate", "paraVideoBitRate", "800"},
                 {Boxes.cmbFrameRate, "iFrameRate", "paraFrameRate", "25"},
                 {Boxes.cmbSamplerate, "iSampleRate", "paraSampleRate", "44100"},
                 {Boxes.cmbAudioBitRate, "iAudioBitRate", "paraAudioBitRate", "96"},
                 {Boxes.cmbVideoEncoder, "iVideoEncoder", nullptr, nullptr},
                 {Boxes.cmbChannel, "iChannel", nullptr, nullptr},
                 {Boxes.cmbVolume, "iVolume", nullptr, nullptr},
                 {Boxes.cmbAudioEncoder, "iAudioEncoder", nullptr, nullptr}};
    for (auto& b : boxes) {
        int i = store.ReadInteger(section, b.indexKey, 0);
        // A negative stored index stands for text typed into an editable box: iVideoBitRate -1
        // with paraVideoBitRate "1500" restores the text 1500. Otherwise the index is selected as
        // stored, negative included, and a missing index key selects position 0.
        if (i < 0 && b.textKey && !indicesOnly)
            b.box.SetText(store.ReadString(section, b.textKey, b.fallback));
        else
            b.box.Select(i);
    }
    // Zoom is stored only as text, so its position is recovered through ZoomPositionOf, using
    // kDefaultZoom when the key is absent.
    Boxes.cmbZoom.Select(ZoomPositionOf(store.ReadString(section, "paraZoom", kDefaultZoom)));
}

void TProfileSettings::btnDefaultClick() {
    IniFile format = FormatIni();
    const std::string section = FormatSection(CurrentFormatCode);
    struct Box {
        TComboModel& box;
        const char* key;
    } boxes[] = {{Boxes.cmbVideoSize, "iVideoSize"},
                 {Boxes.cmbFrameRate, "iFrameRate"},
                 {Boxes.cmbVideoBitRate, "iVideoBitRate"},
                 {Boxes.cmbVideoEncoder, "iVideoEncoder"},
                 {Boxes.cmbAudioBitRate, "iAudioBitRate"},
                 {Boxes.cmbChannel, "iChannel"},
                 {Boxes.cmbVolume, "iVolume"},
                 {Boxes.cmbSamplerate, "iSampleRate"},
                 {Boxes.cmbAudioEncoder, "iAudioEncoder"}};
    // Keys missing from the format file select position 0.
    for (auto& b : boxes) b.box.Select(format.ReadInteger(section, b.key, 0));
    // Zoom has no key in the format file; defaults always return it to kDefaultZoomPosition.
    Boxes.cmbZoom.Select(kDefaultZoomPosition);
}

bool TProfileSettings::cmbVideoSizeExit() {
    // A size containing kAsSource, in any ASCII case, passes unchecked.
    if (ToLowerAscii(Boxes.cmbVideoSize.Text).find(kAsSource) != std::string::npos) return true;
    std::string before = Boxes.cmbVideoSize.Text;
    bool ok = Boxes.CheckVideoSize();
    // CheckVideoSize may rewrite the text, and a rewrite also returns false, so the focus stays
    // and the user sees the changed value.
    return ok && Boxes.cmbVideoSize.Text == before;
}

bool TProfileSettings::cmbVideoBitRateExit() {
    return Boxes.CheckNumberBox(Boxes.cmbVideoBitRate, false, "Video BitRate is not a valid value!");
}

bool TProfileSettings::cmbAudioBitRateExit() {
    return Boxes.CheckNumberBox(Boxes.cmbAudioBitRate, true, "Audio BitRate is not a valid value!");
}

bool TProfileSettings::cmbSamplerateExit() {
    return Boxes.CheckNumberBox(Boxes.cmbSamplerate, false, "Audio SampleRate is not a valid value!");
}

void TProfileSettings::Store() {
    IniFile store = SettingsIni();
    const std::string section = FormatSection(CurrentFormatCode);
    auto& b = Boxes;
    // The section carries the format's name next to its values.
    store.WriteString(section, "Description", CurrentFormatName);
    struct Index {
        const char* key;
        const TComboModel& box;
    } indices[] = {{"iVideoSize", b.cmbVideoSize},       {"iVideoBitRate", b.cmbVideoBitRate},
                   {"iVideoEncoder", b.cmbVideoEncoder}, {"iFrameRate", b.cmbFrameRate},
                   {"iSampleRate", b.cmbSamplerate},     {"iAudioBitRate", b.cmbAudioBitRate},
                   {"iChannel", b.cmbChannel},           {"iVolume", b.cmbVolume},
                   {"iAudioEncoder", b.cmbAudioEncoder}};
    // ItemIndex is written as it is, -1 for typed text; SelectStored reads that -1 back as the
    // sign to restore the para text.
    for (const auto& i : indices) store.WriteInteger(section, i.key, i.box.ItemIndex);
    store.WriteString(section, "paraVideoSize", b.cmbVideoSize.Text);
    store.WriteString(section, "paraVideoBitRate", b.cmbVideoBitRate.Text);
    store.WriteString(section, "paraFrameRate", b.cmbFrameRate.Text);
    int zoom = b.cmbZoom.ItemIndex;
    // Only positions 0 to 3 have a zoom value; with no selection, paraZoom keeps whatever was
    // stored before.
    if (zoom >= 0 && zoom < 4) store.WriteString(section, "paraZoom", kZoomValues[zoom]);
    // The encoder's own change handler maps it and copies the H.264 tuning keys.
    b.CurrentFormatCode = CurrentFormatCode;
    b.cmbVideoEncoderChange();
    store.WriteString(section, "paraSampleRate", b.cmbSamplerate.Text);
    store.WriteString(section, "paraAudioBitRate", b.cmbAudioBitRate.Text);
    auto item = [](const TComboModel& box) {
        return box.ItemIndex >= 0 ? box.Items[static_cast<size_t>(box.ItemIndex)] : std::string();
    };
    // No selection gives an empty string. When a Map function returns nothing, that para key is
    // not written.
    if (auto v = MapChannel(item(b.cmbChannel))) store.WriteString(section, "paraChannel", *v);
    if (auto v = MapVolume(item(b.cmbVolume))) store.WriteString(section, "paraVolume", *v);
    if (auto v = MapAudioEncoder(item(b.cmbAudioEncoder))) store.WriteString(section, "paraAudioEncoder", *v);
    // Recorded last, so the next Open reads this format back through FormatCode.
    settings::WriteString("FormatName", CurrentFormatName);
    settings::WriteString("FormatCode", CurrentFormatCode);
}

}  // namespace vexlo
