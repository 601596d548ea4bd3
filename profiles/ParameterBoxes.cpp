/*
 * Models the profile window's ten parameter boxes and keeps the settings file's section for the
 * current format in step with them. FillLists loads each box's items from the format file,
 * edt1Change then restores the stored choices, and every change handler writes its box's index and
 * value back at once. btnDefaultClick selects the format file's default indexes and runs the
 * handlers so that all of them get stored. EnsureProfileDefaults does the same through a throwaway
 * instance for a format that has never stored a choice. TypeKey and PickItem replay user input:
 * the key filter, the new text, then the box's handler.
 */
#include "profiles/ParameterBoxes.h"

#include <stdexcept>
#include <utility>

#include "settings/ErrorReporter.h"
#include "settings/GlobalUnit.h"
#include "settings/Settings.h"
#include "platform/Prompts.h"
#include "platform/Text.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/FormatFile.h"
#include "profiles/ParameterMaps.h"

namespace vexlo {

// Two spellings of the same three modes. The constructor shows the first until edt1Change finds a
// stored zoom and switches to the second; positions, not texts, map to kZoomValues.
const char* const kZoomItemsInitial[3] = {"Full screen", "Letterbox", "Pan and Scan"};
const char* const kZoomItemsMain[3] = {"Full Screen", "Letter Box", "Pan and Scan"};

// New items drop the selection and the text, so a caller that wants one shown must Select or
// SetText afterwards.
void TComboModel::SetItems(std::vector<std::string> items) {
    Items = std::move(items);
    ItemIndex = -1;
    Text.clear();
}

void TComboModel::Select(int i) {
    if (i >= 0 && i < static_cast<int>(Items.size())) {
        ItemIndex = i;
        Text = Items[static_cast<size_t>(i)];
    } else {
        ItemIndex = -1;
        Text.clear();
    }
}

// Typed text that matches no item leaves ItemIndex at -1 while the text stays shown.
void TComboModel::SetText(const std::string& text) {
    Text = text;
    ItemIndex = IndexOf(text);
}

int TComboModel::IndexOf(const std::string& text) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i] == text) return static_cast<int>(i);
    return -1;
}

namespace {

std::vector<std::string> ZoomItems(const char* const (&items)[3]) { return {items[0], items[1], items[2]}; }

// Stored choice and index keys, as the Default button writes them.
const char* const kStoredChoiceKeys[] = {
    "paraVideoSize",    "paraVideoBitRate", "paraFrameRate",  "paraZoom",      "paraVideoEncoder",
    "paraAudioEncoder", "paraAudioBitRate", "paraSampleRate", "paraChannel",   "paraVolume",
    "iVideoSize",       "iVideoBitRate",    "iFrameRate",     "iVideoEncoder", "iSampleRate",
    "iAudioBitRate",    "iChannel",         "iVolume",        "iAudioEncoder",
};

}  // namespace

TParameterBoxes::TParameterBoxes() {
    // Only these four boxes accept typed text; their handlers check the text before storing it.
    for (TComboModel* box : {&cmbVideoSize, &cmbVideoBitRate, &cmbSamplerate, &cmbAudioBitRate}) box->Editable = true;
    cmbZoom.SetItems(ZoomItems(kZoomItemsInitial));
}

std::string TParameterBoxes::Section() const { return FormatSection(CurrentFormatCode); }

IniFile TParameterBoxes::Store() const { return SettingsIni(); }

void TParameterBoxes::ShowWarning(const std::string& text) const {
    CurrentPrompts().Show("Warning", text, PromptButtons::OK, PromptIcon::Warning);
}

void TParameterBoxes::FillLists() {
    IniFile format = FormatIni();
    const std::string section = Section();
    // A missing key reads as "null", which ParseChoiceList turns into no items. With emptyIsNull
    // an empty list also means no items, so a blank encoder entry in the format file disables its
    // whole group through ApplyGroupRule. The size, bitrate and frame rate lists are split as
    // written.
    auto fill = [&](TComboModel& box, const char* key, bool emptyIsNull) {
        std::string list = format.ReadString(section, key, kNull);
        if (emptyIsNull && list.empty()) list = kNull;
        box.SetItems(ParseChoiceList(list));
    };
    fill(cmbVideoSize, "VideoSize", false);
    fill(cmbVideoBitRate, "VideoBitRate", false);
    fill(cmbFrameRate, "FrameRate", false);
    fill(cmbVideoEncoder, "VideoEncoder", true);
    fill(cmbAudioBitRate, "AudioBitRate", true);
    fill(cmbSamplerate, "SampleRate", true);
    fill(cmbAudioEncoder, "AudioEncoder", true);
    fill(cmbChannel, "Channel", true);
    fill(cmbVolume, "Volume", true);
    ApplyGroupRule();
}

void TParameterBoxes::ApplyGroupRule() {
    // The encoder boxes decide each group: a format with no video encoder items disables all five
    // video boxes, zoom included, and the audio group follows the audio encoder box in the same
    // way.
    bool video = !cmbVideoEncoder.Items.empty();
    for (TComboModel* box : {&cmbVideoSize, &cmbVideoBitRate, &cmbFrameRate, &cmbVideoEncoder, &cmbZoom})
        box->Enabled = video;
    bool audio = !cmbAudioEncoder.Items.empty();
    for (TComboModel* box : {&cmbSamplerate, &cmbChannel, &cmbVolume, &cmbAudioEncoder, &cmbAudioBitRate})
        box->Enabled = audio;
}

void TParameterBoxes::edt1Change() {
    // Defaults are stored before anything is read, so a format seen for the first time shows its
    // Default button values rather than the fallbacks below.
    EnsureProfileDefaults(CurrentFormatCode);
    FillLists();
    IniFile store = Store();
    const std::string section = Section();

    std::string zoom = store.ReadString(section, "paraZoom", kDefaultZoom);
    // A stored zoom switches the box to the main spellings. "center" (position 3) or an unknown
    // value selects nothing, since the box has three items. A "null" or empty value leaves the
    // box's current items and selection untouched.
    if (zoom != kNull && !zoom.empty()) {
        cmbZoom.SetItems(ZoomItems(kZoomItemsMain));
        cmbZoom.Select(ZoomPositionOf(zoom));
    }

    struct Editable {
        TComboModel& box;
        const char* key;
        const char* fallback;
    } editables[] = {{cmbVideoSize, "paraVideoSize", "320x240"},
                     {cmbVideoBitRate, "paraVideoBitRate", "768"},
                     {cmbSamplerate, "paraSampleRate", "44100"},
                     {cmbAudioBitRate, "paraAudioBitRate", "96"}};
    // Editable boxes restore their text, so a typed value that is not in the list still shows.
    for (auto& e : editables) e.box.SetText(store.ReadString(section, e.key, e.fallback));

    struct Indexed {
        TComboModel& box;
        const char* key;
    } indexed[] = {{cmbFrameRate, "iFrameRate"},
                   {cmbVideoEncoder, "iVideoEncoder"},
                   {cmbChannel, "iChannel"},
                   {cmbVolume, "iVolume"},
                   {cmbAudioEncoder, "iAudioEncoder"}};
    // List-only boxes restore by stored index, with 0 (the first item) when none is stored; an
    // index beyond the list selects nothing.
    for (auto& e : indexed) e.box.Select(store.ReadInteger(section, e.key, 0));

    ApplyGroupRule();
}

void TParameterBoxes::StoreIndexAndText(const TComboModel& box, const char* indexKey, const char* valueKey) {
    IniFile store = Store();
    // The index is written even when it is -1 for typed text, and the text is written as shown.
    store.WriteInteger(Section(), indexKey, box.ItemIndex);
    store.WriteString(Section(), valueKey, box.Text);
}

void TParameterBoxes::StoreIndexAndMapped(const TComboModel& box, const char* indexKey, const char* valueKey,
                                          std::optional<std::string> (*map)(const std::string&)) {
    IniFile store = Store();
    store.WriteInteger(Section(), indexKey, box.ItemIndex);
    // With no selection only the index is written. An item the map does not know also leaves the
    // previously stored value in place.
    if (box.ItemIndex < 0) return;
    if (auto mapped = map(box.Items[static_cast<size_t>(box.ItemIndex)]))
        store.WriteString(Section(), valueKey, *mapped);
}

void TParameterBoxes::cmbVideoEncoderChange() {
    StoreIndexAndMapped(cmbVideoEncoder, "iVideoEncoder", "paraVideoEncoder", MapVideoEncoder);
    // Choosing the H.264 item also copies its tuning keys from the format file into the settings.
    if (cmbVideoEncoder.ItemIndex >= 0 &&
        IsH264EncoderItem(cmbVideoEncoder.Items[static_cast<size_t>(cmbVideoEncoder.ItemIndex)]))
        CopyH264Keys();
}

void TParameterBoxes::CopyH264Keys() {
    IniFile format = FormatIni();
    IniFile store = Store();
    const std::string section = Section();
    try {
        for (const char* key : kH264Keys) {
            std::string value = format.ReadString(section, key, "");
            bool take;
            // paraBitExact is copied only when it reads "true" in any case. paraCoder is copied
            // when its integer is 0 or more, and every other key when it is above 0; empty values
            // are skipped.
            if (EqualsNoCase(key, "paraBitExact")) {
                take = ToLowerAscii(value) == "true";
            } else {
                if (value.empty()) continue;
                int n;
                // A non-integer ends the loop: keys already written stay, and later ones are not
                // copied.
                if (!ParseInteger(value, n))
                    throw std::invalid_argument("'" + value + "' is not a valid integer value");
                take = EqualsNoCase(key, "paraCoder") ? n >= 0 : n > 0;
            }
            if (take) store.WriteString(section, key, value);
        }
    } catch (...) {
        // A hand-edited format file: shown like any conversion error, the copy ends here.
        ReportException(std::current_exception(), GlobalObject().Title());
    }
}

bool TParameterBoxes::CheckNumberBox(TComboModel& box, bool allowDecimal, const char* message) {
    const std::string& t = box.Text;
    // On failure the box falls back to its second item, but the handler returns without storing
    // it.
    if (t == kAsSource || IsIntegerText(t) || (allowDecimal && IsDecimalText(t))) return true;
    ShowWarning(message);
    if (box.Items.size() > 1) box.Select(1);
    return false;
}

void TParameterBoxes::cmbVideoBitRateChange() {
    if (!CheckNumberBox(cmbVideoBitRate, false, "Video BitRate is not a valid value!")) return;
    StoreIndexAndText(cmbVideoBitRate, "iVideoBitRate", "paraVideoBitRate");
}

void TParameterBoxes::cmbSamplerateChange() {
    if (!CheckNumberBox(cmbSamplerate, false, "Audio SampleRate is not a valid value!")) return;
    StoreIndexAndText(cmbSamplerate, "iSampleRate", "paraSampleRate");
}

void TParameterBoxes::cmbAudioBitRateChange() {
    if (!CheckNumberBox(cmbAudioBitRate, true, "Audio BitRate is not a valid value!")) return;
    StoreIndexAndText(cmbAudioBitRate, "iAudioBitRate", "paraAudioBitRate");
}

void TParameterBoxes::cmbFrameRateChange() { StoreIndexAndText(cmbFrameRate, "iFrameRate", "paraFrameRate"); }

void TParameterBoxes::cmbZoomChange() {
    int i = cmbZoom.ItemIndex;
    // Positions 0 to 2 store "full", "lbox" or "pan". No selection stores nothing, so the previous
    // mode remains.
    if (i >= 0 && i < 3) Store().WriteString(Section(), "paraZoom", kZoomValues[i]);
}

void TParameterBoxes::cmbVideoSizeSelect() { StoreIndexAndText(cmbVideoSize, "iVideoSize", "paraVideoSize"); }

bool TParameterBoxes::CheckVideoSize() {
    const std::string s = cmbVideoSize.Text;
    // Example: "321x241" is stored as "320x240" after a prompt. "1x0" becomes "2x2", since a side
    // that rounds to zero is raised to 2.
    auto fail = [&] {
        ShowWarning("Frame Size is not a valid value!");
        if (cmbVideoSize.Items.size() > 1) cmbVideoSize.Select(1);
        return false;
    };
    size_t x = s.rfind('x');
    int w, h;
    // Text without an "x", or with either side not an integer, fails. The last "x" is the split
    // point.
    if (x == std::string::npos || !ParseInteger(s.substr(0, x), w) || !ParseInteger(s.substr(x + 1), h)) return fail();
    if (w % 2 != 0 || h % 2 != 0 || w == 0 || h == 0) {
        int w2 = (w / 2) * 2, h2 = (h / 2) * 2;
        if (w2 == 0) w2 = 2;
        if (h2 == 0) h2 = 2;
        std::string corrected = std::to_string(w2) + "x" + std::to_string(h2);
        CurrentPrompts().Show("Input Error!", "Frame Size must be a multiple of 2.\nThe correct value:" + corrected,
                              PromptButtons::OK, PromptIcon::Warning);
        cmbVideoSize.SetText(corrected);
    }
    return true;
}

void TParameterBoxes::cmbVideoSizeExit() {
    // Typed text that matches no item is stored with index 0.
    int i = cmbVideoSize.IndexOf(cmbVideoSize.Text);
    if (i < 0) i = 0;
    // Any text containing "as source", in any case, is neither checked nor stored here;
    // btnDefaultClick stores it separately.
    if (ToLowerAscii(cmbVideoSize.Text).find(kAsSource) != std::string::npos) return;
    if (!CheckVideoSize()) return;
    IniFile store = Store();
    store.WriteInteger(Section(), "iVideoSize", i);
    store.WriteString(Section(), "paraVideoSize", cmbVideoSize.Text);
}

void TParameterBoxes::cmbAudioEncoderChange() {
    StoreIndexAndMapped(cmbAudioEncoder, "iAudioEncoder", "paraAudioEncoder", MapAudioEncoder);
}

void TParameterBoxes::cmbChannelChange() { StoreIndexAndMapped(cmbChannel, "iChannel", "paraChannel", MapChannel); }

void TParameterBoxes::cmbVolumeChange() { StoreIndexAndMapped(cmbVolume, "iVolume", "paraVolume", MapVolume); }

bool TParameterBoxes::cmbVideoSizeKeyPress(char key) {
    if (key == '\b' || (key >= '0' && key <= '9')) return true;
    // Only one "x" may be typed. A refused key only beeps, while NumericKeyPress also shows a
    // warning.
    if (key == 'x' && cmbVideoSize.Text.find('x') == std::string::npos) return true;
    if (OnBeep) OnBeep();
    return false;
}

bool TParameterBoxes::NumericKeyPress(char key) {
    if (key == '\b' || (key >= '0' && key <= '9')) return true;
    ShowWarning("Please enter numerical.");
    if (OnBeep) OnBeep();
    return false;
}

void TParameterBoxes::TypeKey(TComboModel& box, char key) {
    // The size box has its own filter and no handler per key. The three numeric boxes are checked
    // and stored after every accepted key.
    bool size = &box == &cmbVideoSize;
    if (!(size ? cmbVideoSizeKeyPress(key) : NumericKeyPress(key))) return;
    std::string text = box.Text;
    if (key == '\b') {
        if (!text.empty()) text.pop_back();
    } else {
        text += key;
    }
    box.SetText(text);
    if (&box == &cmbVideoBitRate)
        cmbVideoBitRateChange();
    else if (&box == &cmbSamplerate)
        cmbSamplerateChange();
    else if (&box == &cmbAudioBitRate)
        cmbAudioBitRateChange();
    // The size box is checked when it is left.
}

void TParameterBoxes::PickItem(TComboModel& box, int i) {
    box.Select(i);
    // Boxes are told apart by address, so only this instance's own boxes reach a handler; any
    // other box is only selected.
    if (&box == &cmbVideoSize)
        cmbVideoSizeSelect();
    else if (&box == &cmbVideoEncoder)
        cmbVideoEncoderChange();
    else if (&box == &cmbVideoBitRate)
        cmbVideoBitRateChange();
    else if (&box == &cmbFrameRate)
        cmbFrameRateChange();
    else if (&box == &cmbZoom)
        cmbZoomChange();
    else if (&box == &cmbSamplerate)
        cmbSamplerateChange();
    else if (&box == &cmbAudioEncoder)
        cmbAudioEncoderChange();
    else if (&box == &cmbChannel)
        cmbChannelChange();
    else if (&box == &cmbAudioBitRate)
        cmbAudioBitRateChange();
    else if (&box == &cmbVolume)
        cmbVolumeChange();
}

void TParameterBoxes::SelectFormatDefaults(const IniFile& format) {
    const std::string section = Section();
    struct Default {
        TComboModel& box;
        const char* key;
    } defaults[] = {{cmbVideoSize, "iVideoSize"},       {cmbVideoBitRate, "iVideoBitRate"},
                    {cmbFrameRate, "iFrameRate"},       {cmbVideoEncoder, "iVideoEncoder"},
                    {cmbAudioBitRate, "iAudioBitRate"}, {cmbSamplerate, "iSampleRate"},
                    {cmbChannel, "iChannel"},           {cmbVolume, "iVolume"},
                    {cmbAudioEncoder, "iAudioEncoder"}};
    // Default indexes come from the format file's own i-keys, with 0 when a key is absent; zoom
    // always goes to Letter Box.
    for (auto& d : defaults) d.box.Select(format.ReadInteger(section, d.key, 0));
    cmbZoom.Select(kDefaultZoomPosition);
}

void TParameterBoxes::btnDefaultClick() {
    IniFile format = FormatIni();
    const std::string section = Section();
    struct Reloaded {
        TComboModel& box;
        const char* key;
        bool emptyIsNull;
    } reloaded[] = {{cmbVideoSize, "VideoSize", false},
                    {cmbVideoBitRate, "VideoBitRate", false},
                    {cmbAudioBitRate, "AudioBitRate", true},
                    {cmbSamplerate, "SampleRate", true}};
    for (auto& r : reloaded) {
        std::string list = format.ReadString(section, r.key, kNull);
        r.box.SetItems(ParseChoiceList(list));
        // Unlike the group rule, these four boxes are enabled by their own lists. "null" disables
        // each of them, and an empty list disables only the two audio boxes.
        r.box.Enabled = list != kNull && !(r.emptyIsNull && list.empty());
    }
    // SelectFormatDefaults only selects. The handler calls below store the values, the video
    // encoder's first, so that an H.264 default also copies its tuning keys.
    SelectFormatDefaults(format);

    // A box the format does not offer (disabled) has nothing to check: checking its empty
    // text would only complain about a box the user cannot edit.
    cmbVideoEncoderChange();
    if (cmbVideoSize.Enabled) cmbVideoSizeExit();
    cmbFrameRateChange();
    if (cmbVideoBitRate.Enabled) cmbVideoBitRateChange();
    cmbZoomChange();
    cmbAudioEncoderChange();
    if (cmbAudioBitRate.Enabled) cmbAudioBitRateChange();
    if (cmbSamplerate.Enabled) cmbSamplerateChange();
    cmbChannelChange();
    cmbVolumeChange();
    // The checks let "as source" pass without storing it. As a format's default it must be
    // stored, or the builder would use its fallback instead: a question about a broken
    // frame size, or 512 kbit/s.
    IniFile store = Store();
    for (auto [box, key] : {std::pair{&cmbVideoSize, "paraVideoSize"}, std::pair{&cmbVideoBitRate, "paraVideoBitRate"}})
        if (box->Enabled && box->Text == kAsSource) store.WriteString(section, key, kAsSource);
}

bool HasStoredChoices(const std::string& code) {
    // Key names match in any case. A single stored choice or H.264 tuning key is enough to count
    // the format as set up.
    for (const std::string& key : SettingsIni().ReadSection(FormatSection(code))) {
        for (const char* k : kStoredChoiceKeys)
            if (EqualsNoCase(key, k)) return true;
        for (const char* k : kH264Keys)
            if (EqualsNoCase(key, k)) return true;
    }
    return false;
}

bool EnsureProfileDefaults(const std::string& code) {
    // Without a format-file section there is nothing to default to, and existing choices are never
    // overwritten.
    if (!FormatIni().SectionExists(FormatSection(code)) || HasStoredChoices(code)) return false;
    // A fresh instance has no window, yet its handlers write to the settings file as the window's
    // would, and any prompt they raise is still shown.
    TParameterBoxes boxes;
    boxes.CurrentFormatCode = code;
    boxes.FillLists();
    boxes.btnDefaultClick();
    return true;
}

}  // namespace vexlo
