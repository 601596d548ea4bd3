/*
 * Writes a list of job entries as an ordered JSON document with a version and a "jobs" array, and
 * reads such text back. Reading checks the version, then reads each entry through TEntryReader.
 * The first bad field throws TRefusal, which ParseJobFile turns into the error text. Fields absent
 * or null keep the entry's defaults, and an entry's list is delivered only when every job is read.
 * ReadJobFile and WriteJobFile add the file side, prefixing read errors with the path.
 */
#include "job/JobFile.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/IniFile.h"
#include "profiles/FormatCatalogue.h"

namespace vexlo {
namespace {

using nlohmann::json;

// Thrown inside the reader with the whole message; never leaves this file.
struct TRefusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Eight bytes hold '#', six hex digits and the terminator. For example, red 255, green 0 and blue
// 16 give "#FF0010", the form ParseColorText reads back.
std::string ColorText(TColor c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", ColorRed(c), ColorGreen(c), ColorBlue(c));
    return text;
}

// Needs exactly '#' plus six hex digits of either case, and leaves `out` untouched on failure. For
// example, "#0a0B0c" gives v = 0x0A0B0C, so red 10, green 11, blue 12.
bool ParseColorText(const std::string& text, TColor& out) {
    if (text.size() != 7 || text[0] != '#') return false;
    unsigned v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = text[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    out = RGBColor(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    return true;
}

// There is one policy, so the text is always "new-name"; ReadEntry compares against this same
// text.
const char* PolicyText(TDestinationPolicy) { return "new-name"; }

// Written in this order, the source first, so that a person reading the file finds it.
using ordered = nlohmann::ordered_json;

// Keys appear in the order ReadEntry reads them. The profile keeps only the choices it stores, and
// times are in µs.
ordered EntryJson(const TJobListEntry& e) {
    const TJob& j = e.Job;
    const TlvFilesRecord& r = j.Record;
    const TProfile& p = j.Profile;
    ordered profile = {{"code", p.FormatCode}, {"format", p.FormatKeyword}, {"extension", p.FileExt}};
    // References bind to the profile's optionals, so only present ones are written, under the key
    // ReadEntry's Choice reads.
    const struct {
        const char* key;
        const std::optional<std::string>& value;
    } choices[] = {{"video_size", p.VideoSize}, {"video_encoder", p.VideoEncoder}, {"video_bitrate", p.VideoBitRate},
                   {"frame_rate", p.FrameRate}, {"sample_rate", p.SampleRate},     {"audio_encoder", p.AudioEncoder},
                   {"channels", p.Channel},     {"audio_bitrate", p.AudioBitRate}, {"volume", p.Volume}};
    // A choice the profile does not store is left out: the builder's fallback applies.
    for (const auto& c : choices)
        if (c.value) profile[c.key] = *c.value;
    const TWatermarkFont& f = r.WatermarkFont;
    return {
        {"source", r.SourceFile},
        {"output_folder", j.OutputFolder},
        {"destination", PolicyText(j.Destination)},
        {"zoom", r.ZoomMode},
        {"profile", profile},
        {"trim", {{"start_us", r.TrimStart}, {"length_us", r.TrimLength}}},
        {"crop", {{"top", r.CropTop}, {"left", r.CropLeft}, {"bottom", r.CropBottom}, {"right", r.CropRight}}},
        {"crop_window",
         {{"top", r.CropUpView}, {"left", r.CropLeftView}, {"bottom", r.CropDownView}, {"right", r.CropRightView}}},
        {"adjust",
         {{"brightness", r.Brightness},
          {"contrast", r.Contrast},
          {"saturation", r.Saturation},
          {"exposure", r.Exposure}}},
        {"text",
         {{"text", r.WatermarkText},
          {"font",
           {{"family", f.Name},
            {"size", f.Size},
            {"color", ColorText(f.Color)},
            {"bold", f.Bold},
            {"italic", f.Italic},
            {"underline", f.Underline},
            {"strike_out", f.StrikeOut}}},
          {"left", r.TextLeft},
          {"top", r.TextTop},
          {"left_percent", r.TextLeftPercent},
          {"top_percent", r.TextTopPercent},
          {"place_by_percent", j.PlaceTextByPercent},
          {"before_adjustments", r.ProcessText}}},
        {"image",
         {{"path", r.WatermarkImage},
          {"left", r.ImageLeft},
          {"top", r.ImageTop},
          {"left_percent", r.ImageLeftPercent},
          {"top_percent", r.ImageTopPercent},
          {"place_by_percent", j.PlaceImageByPercent},
          {"alpha", r.ImageAlpha},
          {"blend", r.ImageBlend},
          {"before_adjustments", r.ProcessImage}}},
        {"list", {{"checked", e.Checked}, {"result", e.Result}, {"source_length_us", e.SourceLength}}},
    };
}

// Reads the fields of one job; every refusal names the job (1-based) and the field.
class TEntryReader {
public:
    // Every refusal message starts with the job's number, for example "job 3: ".
    explicit TEntryReader(size_t number) : prefix_("job " + std::to_string(number) + ": ") {}

    [[noreturn]] void Refuse(const std::string& what) const { throw TRefusal(prefix_ + what); }

    // A null value counts as absent, so the caller keeps its default.
    static const json* Member(const json& object, const char* key) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return nullptr;
        return &*it;
    }
    // A part of the job that holds fields; absent is the same as empty.
    const json& Part(const json& job, const char* key, const char* field) const {
        // A static empty object, so the reference returned for an absent part stays valid after
        // the call.
        static const json empty = json::object();
        const json* v = Member(job, key);
        if (!v) return empty;
        // Refuse throws, so a non-object part never reaches the field readers.
        if (!v->is_object()) Refuse(std::string(field) + " " + v->dump() + " is not a group of fields");
        return *v;
    }
    template <class T>
    void Integer(const json& object, const char* key, const char* field, int64_t lo, int64_t hi, const char* what,
                 T& out) const {
        const json* v = Member(object, key);
        if (!v) return;
        // JSON's non-negative numbers come unsigned, and may be beyond every signed value.
        bool fits = false;
        // Compared in uint64 so values beyond int64 are refused instead of wrapping. A lower bound
        // of 0 or less admits every unsigned value. Example: 3000000000 against kInt32Max gives
        // "crop top 3000000000 is not a margin in pixels".
        if (v->is_number_unsigned()) {
            const uint64_t u = v->get<uint64_t>();
            fits = u <= static_cast<uint64_t>(hi) && (lo <= 0 || u >= static_cast<uint64_t>(lo));
        } else if (v->is_number_integer()) {
            const int64_t i = v->get<int64_t>();
            fits = i >= lo && i <= hi;
        }
        if (!fits) Refuse(std::string(field) + " " + v->dump() + " is not " + what);
        // The value is within lo..hi here, so the cast to T keeps it whenever that range fits T.
        out = static_cast<T>(v->get<int64_t>());
    }
    // An empty text is accepted here; the callers that need a value check for it themselves.
    void Text(const json& object, const char* key, const char* field, std::string& out) const {
        const json* v = Member(object, key);
        if (!v) return;
        if (!v->is_string()) Refuse(std::string(field) + " " + v->dump() + " is not a text");
        out = v->get<std::string>();
    }
    // Unlike Text, a present value makes the optional hold something even when empty, while an
    // absent one leaves it unset for the builder's fallback.
    void Choice(const json& object, const char* key, const char* field, std::optional<std::string>& out) const {
        const json* v = Member(object, key);
        if (!v) return;
        if (!v->is_string()) Refuse(std::string(field) + " " + v->dump() + " is not a text");
        out = v->get<std::string>();
    }
    // Only JSON true or false is taken; 0 and 1 are refused.
    void Flag(const json& object, const char* key, const char* field, bool& out) const {
        const json* v = Member(object, key);
        if (!v) return;
        if (!v->is_boolean()) Refuse(std::string(field) + " " + v->dump() + " is not true or false");
        out = v->get<bool>();
    }

private:
    std::string prefix_;
};

constexpr int64_t kInt32Max = 2147483647;
// The largest time accepted in the µs fields; it lies below INT64_MAX.
constexpr int64_t kTimeMax = INT64_C(9000000000000000000);

// Fields are read in a fixed order, and the first bad one throws, so later fields are not looked
// at.
TJobListEntry ReadEntry(const json& j, size_t number) {
    TEntryReader in(number);
    if (!j.is_object()) in.Refuse("not a group of fields but " + j.dump());
    TJobListEntry e;
    TJob& job = e.Job;
    TlvFilesRecord& r = job.Record;
    in.Text(j, "source", "source", r.SourceFile);
    // Text leaves the default empty string when the key is absent, so this catches absent, null
    // and "" alike.
    if (r.SourceFile.empty()) in.Refuse("source is missing");
    in.Text(j, "output_folder", "output folder", job.OutputFolder);
    if (job.OutputFolder.empty()) in.Refuse("output folder is missing");
    // Same normalising as MakeJob: "/out" becomes "/out/". The empty check above keeps back()
    // defined.
    if (job.OutputFolder.back() != '/') job.OutputFolder += '/';
    // Preset to the only policy's text, so an absent destination passes.
    std::string policy = PolicyText(job.Destination);
    in.Text(j, "destination", "destination", policy);
    if (policy != PolicyText(TDestinationPolicy::NewName))
        in.Refuse("destination \"" + policy + "\" is not a destination rule (new-name)");

    const json& profile = in.Part(j, "profile", "profile");
    TProfile& p = job.Profile;
    // Needed because Integer returns silently on an absent key, which would leave the default
    // code.
    if (!profile.contains("code")) in.Refuse("profile code is missing");
    in.Integer(profile, "code", "profile code", 0, kInt32Max, "a profile code", p.FormatCode);
    if (FormatNameOf(p.FormatCode).empty())
        in.Refuse("profile code " + std::to_string(p.FormatCode) + " is not a profile of this program");
    in.Text(profile, "format", "profile format", p.FormatKeyword);
    in.Text(profile, "extension", "profile extension", p.FileExt);
    // Needs an extension that is non-empty and holds no '/'.
    if (p.FileExt.empty() || p.FileExt.find('/') != std::string::npos)
        in.Refuse("profile extension \"" + p.FileExt + "\" is not a file extension");
    in.Choice(profile, "video_size", "video size", p.VideoSize);
    in.Choice(profile, "video_encoder", "video encoder", p.VideoEncoder);
    in.Choice(profile, "video_bitrate", "video bit rate", p.VideoBitRate);
    in.Choice(profile, "frame_rate", "frame rate", p.FrameRate);
    in.Choice(profile, "sample_rate", "sample rate", p.SampleRate);
    in.Choice(profile, "audio_encoder", "audio encoder", p.AudioEncoder);
    in.Choice(profile, "channels", "channels", p.Channel);
    in.Choice(profile, "audio_bitrate", "audio bit rate", p.AudioBitRate);
    in.Choice(profile, "volume", "volume", p.Volume);

    // Preset so an absent zoom means lbox, and copied to the record so both agree, as MakeJob
    // does.
    p.ZoomMode = "lbox";
    in.Text(j, "zoom", "zoom", p.ZoomMode);
    if (p.ZoomMode != "full" && p.ZoomMode != "lbox" && p.ZoomMode != "pan" && p.ZoomMode != "center")
        in.Refuse("zoom \"" + p.ZoomMode + "\" is not full, lbox, pan or center");
    r.ZoomMode = p.ZoomMode;

    const json& trim = in.Part(j, "trim", "trim");
    in.Integer(trim, "start_us", "trim start", 0, kTimeMax, "a time", r.TrimStart);
    in.Integer(trim, "length_us", "trim length", 0, kTimeMax, "a time", r.TrimLength);

    // The side names line up with both pointer arrays, index by index.
    const char* const sides[] = {"top", "left", "bottom", "right"};
    const json& crop = in.Part(j, "crop", "crop");
    int32_t* cropFields[] = {&r.CropTop, &r.CropLeft, &r.CropBottom, &r.CropRight};
    for (int i = 0; i < 4; ++i)
        in.Integer(crop, sides[i], (std::string("crop ") + sides[i]).c_str(), 0, kInt32Max, "a margin in pixels",
                   *cropFields[i]);
    const json& view = in.Part(j, "crop_window", "crop window");
    int32_t* viewFields[] = {&r.CropUpView, &r.CropLeftView, &r.CropDownView, &r.CropRightView};
    for (int i = 0; i < 4; ++i)
        in.Integer(view, sides[i], (std::string("crop window ") + sides[i]).c_str(), 0, kInt32Max, "a margin in pixels",
                   *viewFields[i]);

    const json& adjust = in.Part(j, "adjust", "adjust");
    // Contrast and exposure may be negative. Brightness and saturation may not.
    in.Integer(adjust, "brightness", "brightness", 0, 512, "from 0 to 512", r.Brightness);
    in.Integer(adjust, "contrast", "contrast", -100, 100, "from -100 to 100", r.Contrast);
    in.Integer(adjust, "saturation", "saturation", 0, 512, "from 0 to 512", r.Saturation);
    in.Integer(adjust, "exposure", "exposure", -255, 512, "from -255 to 512", r.Exposure);

    const json& text = in.Part(j, "text", "text");
    in.Text(text, "text", "text", r.WatermarkText);
    const json& font = in.Part(text, "font", "font");
    TWatermarkFont& f = r.WatermarkFont;
    in.Text(font, "family", "font family", f.Name);
    in.Integer(font, "size", "font size", 1, 1000, "a size from 1 to 1000 points", f.Size);
    // Preset with the default colour's text, so an absent colour parses back to the same value.
    std::string color = ColorText(f.Color);
    in.Text(font, "color", "font colour", color);
    if (!ParseColorText(color, f.Color)) in.Refuse("font colour \"" + color + "\" is not #RRGGBB");
    in.Flag(font, "bold", "font bold", f.Bold);
    in.Flag(font, "italic", "font italic", f.Italic);
    in.Flag(font, "underline", "font underline", f.Underline);
    in.Flag(font, "strike_out", "font strike-out", f.StrikeOut);
    // Pixel positions may be negative, down to -kInt32Max.
    in.Integer(text, "left", "text left", -kInt32Max, kInt32Max, "a position in pixels", r.TextLeft);
    in.Integer(text, "top", "text top", -kInt32Max, kInt32Max, "a position in pixels", r.TextTop);
    in.Integer(text, "left_percent", "text left percent", 0, 100, "from 0 to 100", r.TextLeftPercent);
    in.Integer(text, "top_percent", "text top percent", 0, 100, "from 0 to 100", r.TextTopPercent);
    in.Flag(text, "place_by_percent", "text place by percent", job.PlaceTextByPercent);
    in.Flag(text, "before_adjustments", "text before adjustments", r.ProcessText);

    const json& image = in.Part(j, "image", "image");
    in.Text(image, "path", "image path", r.WatermarkImage);
    in.Integer(image, "left", "image left", -kInt32Max, kInt32Max, "a position in pixels", r.ImageLeft);
    in.Integer(image, "top", "image top", -kInt32Max, kInt32Max, "a position in pixels", r.ImageTop);
    in.Integer(image, "left_percent", "image left percent", 0, 100, "from 0 to 100", r.ImageLeftPercent);
    in.Integer(image, "top_percent", "image top percent", 0, 100, "from 0 to 100", r.ImageTopPercent);
    in.Flag(image, "place_by_percent", "image place by percent", job.PlaceImageByPercent);
    in.Integer(image, "alpha", "image alpha", 0, 255, "from 0 to 255", r.ImageAlpha);
    in.Integer(image, "blend", "image blend", 1, 2, "1 or 2", r.ImageBlend);
    in.Flag(image, "before_adjustments", "image before adjustments", r.ProcessImage);

    // The row's list state: the checkbox, the result text and the source's length in µs.
    const json& list = in.Part(j, "list", "list");
    in.Flag(list, "checked", "checked", e.Checked);
    in.Text(list, "result", "result", e.Result);
    in.Integer(list, "source_length_us", "source length", 0, kTimeMax, "a time", e.SourceLength);
    return e;
}

}  // namespace

// The version is written first, then one object per entry in list order.
std::string JobFileText(const std::vector<TJobListEntry>& entries) {
    ordered jobs = ordered::array();
    for (const TJobListEntry& e : entries) jobs.push_back(EntryJson(e));
    const ordered file = {{"version", kJobFileVersion}, {"jobs", std::move(jobs)}};
    // Paths are kept as they are: invalid UTF-8 bytes become U+FFFD rather than an exception.
    return file.dump(2, ' ', false, ordered::error_handler_t::replace) + "\n";
}

// Clears `entries` and `newer` first, so every failure leaves an empty list. The JSON is parsed
// with exceptions off; broken text comes back as a discarded value.
bool ParseJobFile(const std::string& text, std::vector<TJobListEntry>& entries, std::string& error, bool* newer) {
    entries.clear();
    if (newer) *newer = false;
    const json file = json::parse(text, nullptr, false);
    if (file.is_discarded()) {
        error = "not a job list (the JSON text is cut short or broken)";
        return false;
    }
    if (!file.is_object()) {
        error = "not a job list (no \"version\" and \"jobs\")";
        return false;
    }
    auto version = file.find("version");
    // A negative, fractional or zero version counts as no version at all.
    if (version == file.end() || !version->is_number_unsigned() || version->get<uint64_t>() < 1) {
        error = "not a job list (no version number)";
        return false;
    }
    // Only a version above kJobFileVersion sets `newer`, so the caller can tell "too new" from
    // "not a job list".
    if (version->get<uint64_t>() > static_cast<uint64_t>(kJobFileVersion)) {
        error = "written by a newer version of the program (job list version " + version->dump() +
                "; this one reads version " + std::to_string(kJobFileVersion) + ")";
        if (newer) *newer = true;
        return false;
    }
    auto jobs = file.find("jobs");
    if (jobs == file.end() || !jobs->is_array()) {
        error = "not a job list (no \"jobs\" list)";
        return false;
    }
    // Entries go into a local vector first, so a refusal in any job leaves `entries` empty instead
    // of partly filled.
    std::vector<TJobListEntry> read;
    try {
        // Numbered from 1 so that refusals read "job 1: ...".
        for (size_t i = 0; i < jobs->size(); ++i) read.push_back(ReadEntry((*jobs)[i], i + 1));
    } catch (const TRefusal& r) {
        error = r.what();
        return false;
    }
    entries = std::move(read);
    return true;
}

bool ReadJobFile(const std::string& path, std::vector<TJobListEntry>& entries, std::string& error, bool* newer) {
    entries.clear();
    if (newer) *newer = false;
    // Binary mode keeps the bytes exactly as written.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    // Inserting an empty buffer fails the stringstream while the file itself stays good. The peek
    // below tells that case from a real read failure.
    if (!file || !(text << file.rdbuf())) {
        // An empty file reads as nothing at all, which is not a job list either.
        if (file && file.peek() == std::ifstream::traits_type::eof()) {
            error = path + ": not a job list (the file is empty)";
        } else {
            error = path + ": cannot be read";
        }
        return false;
    }
    // The path is prefixed to every parse error, for example "jobs.json: job 2: zoom \"x\" is not
    // full, lbox, pan or center".
    if (!ParseJobFile(text.str(), entries, error, newer)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

// Any std::exception from building the text or writing the file becomes `error`, and false is
// returned.
bool WriteJobFile(const std::string& path, const std::vector<TJobListEntry>& entries, std::string& error) {
    try {
        WriteFileAtomically(path, JobFileText(entries));
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

}  // namespace vexlo
