/*
 * Turns the command's edit options into a record like the one the editing windows store, and makes
 * one job per file from it. StartJobCommand sets the order: parse the words, load the libraries
 * only when a watermark image must be checked, parse the edits, check the run choices, read the
 * job settings, then make the jobs. Each parser returns false with a message that names the option
 * and what it expects, and the caller shows that message with the usage.
 */
#include "cli/JobArguments.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "cli/Libraries.h"
#include "cli/RunSettings.h"
#include "edit/WatermarkImage.h"
#include "edit/EffectHooks.h"
#include "platform/Numbers.h"
#include "platform/Text.h"
#include "job/JobSettings.h"

namespace vexlo::cli {

// save-jobs and jobs are here because convert reads them in the same pass as the edits; every name
// here takes a value.
const std::set<std::string> kJobOptionNames = {
    "profile",    "out",        "set",       "trim",        "crop",        "zoom",      "brightness",
    "contrast",   "saturation", "exposure",  "text",        "text-pos",    "font",      "font-size",
    "font-color", "image",      "image-pos", "image-alpha", "image-blend", "save-jobs", "jobs"};

// Each colon part multiplies the total so far by 60: "1:02:03.5" gives (1*60+2)*60+3.5 = 3723.5 s,
// stored as 3723500000 us.
bool ParseTimeText(const std::string& text, int64_t& us) {
    std::vector<std::string> parts = Split(text, ':');
    if (parts.empty() || parts.size() > 3) return false;
    double total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        double v;
        // Unsigned; only the seconds have a fraction.
        if (p.empty() || (!std::isdigit(static_cast<unsigned char>(p[0])) && p[0] != '.')) return false;
        if (!ParseDecimal(p, v) || (i + 1 < parts.size() && p.find('.') != std::string::npos)) return false;
        total = total * 60 + v;
    }
    // Keeps total*1e6 within int64 for llround: 9e12 s is 9e18 us, just below the limit of about
    // 9.22e18.
    if (total > 9e12) return false;
    us = std::llround(total * 1e6);
    return true;
}

namespace {

// The trailing % is optional on each part, so "25%,75%" and "25,75" both give 25 and 75.
bool ParsePercentPair(const std::string& text, int& x, int& y) {
    std::vector<std::string> p = Split(text, ',');
    if (p.size() != 2) return false;
    for (auto& s : p)
        if (!s.empty() && s.back() == '%') s.pop_back();
    return ParseIntegerIn(p[0], 0, 100, x) && ParseIntegerIn(p[1], 0, 100, y);
}

// "#RRGGBB" as the record's 0x00BBGGRR.
bool ParseColor(const std::string& text, uint32_t& color) {
    if (text.size() != 7 || text[0] != '#' || text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return false;
    // The digits are checked before strtoul. The low and high bytes are then swapped: "#112233"
    // gives 0x112233, stored as 0x332211.
    unsigned long rgb = std::strtoul(text.c_str() + 1, nullptr, 16);
    color = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    return true;
}

}  // namespace

bool ParseJobEdits(const TArguments& args, TJobEdits& out, std::string& error) {
    TlvFilesRecord& r = out.Edits;
    // The message quotes the option's last value, as Value returns it.
    auto fail = [&](const std::string& option, const char* expected) {
        error = "--" + option + " " + args.Value(option) + ": expected " + expected;
        return false;
    };
    if (args.Has("trim")) {
        std::vector<std::string> p = Split(args.Value("trim"), ',');
        // "--trim 10" sets only the start; "--trim 1:00,30" starts at 60 s and keeps 30 s. A
        // length of 0 is refused.
        if (p.empty() || p.size() > 2 || !ParseTimeText(p[0], r.TrimStart) ||
            (p.size() == 2 && (!ParseTimeText(p[1], r.TrimLength) || r.TrimLength <= 0)))
            return fail("trim", "START[,LENGTH] in seconds or [hh:]mm:ss, with a LENGTH above 0");
    }
    if (args.Has("crop")) {
        std::vector<std::string> p = Split(args.Value("crop"), ',');
        // Each side may be from 0 to 1<<20, which is 1048576 pixels.
        if (p.size() != 4 || !ParseIntegerIn(p[0], 0, 1 << 20, r.CropTop) ||
            !ParseIntegerIn(p[1], 0, 1 << 20, r.CropLeft) || !ParseIntegerIn(p[2], 0, 1 << 20, r.CropBottom) ||
            !ParseIntegerIn(p[3], 0, 1 << 20, r.CropRight))
            return fail("crop", "TOP,LEFT,BOTTOM,RIGHT in source pixels");
    }
    if (args.Has("zoom")) {
        out.Zoom = args.Value("zoom");
        if (out.Zoom != "full" && out.Zoom != "lbox" && out.Zoom != "pan") return fail("zoom", "full, lbox or pan");
    }
    // The plain whole-number options with their inclusive ranges. ParseIntegerIn writes a field
    // only on success, so an absent option keeps the record's value, and the first bad value ends
    // parsing.
    const struct {
        const char* name;
        int lo, hi;
        int32_t* field;
    } numbers[] = {{"brightness", 0, 512, &r.Brightness},        {"contrast", -100, 100, &r.Contrast},
                   {"saturation", 0, 512, &r.Saturation},        {"exposure", -255, 512, &r.Exposure},
                   {"font-size", 1, 500, &r.WatermarkFont.Size}, {"image-alpha", 0, 255, &r.ImageAlpha},
                   {"image-blend", 1, 2, &r.ImageBlend}};
    for (const auto& n : numbers)
        if (args.Has(n.name) && !ParseIntegerIn(args.Value(n.name), n.lo, n.hi, *n.field))
            return fail(n.name,
                        ("a whole number from " + std::to_string(n.lo) + " to " + std::to_string(n.hi)).c_str());
    // Value gives an empty text when the option is absent, so both fields are set on every call.
    r.WatermarkText = args.Value("text");
    r.WatermarkImage = args.Value("image");
    if (!r.WatermarkImage.empty()) {
        // Found out now, not after a whole conversion without the watermark asked for.
        try {
            // The decoded image is thrown away; this call only checks that the file decodes, and
            // any std::exception becomes the error.
            LoadWatermarkImage(r.WatermarkImage);
        } catch (const std::exception& e) {
            error = "--image " + r.WatermarkImage + ": " + e.what();
            return false;
        }
    }
    if (args.Has("font")) r.WatermarkFont.Name = args.Value("font");
    if (args.Has("font-color") && !ParseColor(args.Value("font-color"), r.WatermarkFont.Color))
        return fail("font-color", "#RRGGBB");
    if (args.Has("text-pos")) {
        if (!ParsePercentPair(args.Value("text-pos"), r.TextLeftPercent, r.TextTopPercent))
            return fail("text-pos", "X%,Y% from 0 to 100");
        // Set only after both percents parsed; the job uses it to place the text by percent.
        out.TextPosition = true;
    }
    if (args.Has("image-pos")) {
        if (!ParsePercentPair(args.Value("image-pos"), r.ImageLeftPercent, r.ImageTopPercent))
            return fail("image-pos", "X%,Y% from 0 to 100");
        out.ImagePosition = true;
    }
    return true;
}

TlvFilesRecord MakeJobRecord(const std::string& file, const TJobEdits& edits, const std::string& zoomMode) {
    // The edits are copied, and only the two per-file fields are added.
    TlvFilesRecord r = edits.Edits;
    r.SourceFile = file;
    r.ZoomMode = zoomMode;
    return r;
}

int StartJobCommand(const char* command, const char* usage, const std::vector<std::string>& words, TJobCommand& job) {
    job.Args = ParseArguments(words, kJobOptionNames);
    if (!job.Args.Error.empty()) return UsageError(command, job.Args.Error, usage);
    if (job.Args.Files.empty()) return UsageError(command, "no file given", usage);
    TJobEdits edits;
    std::string error;
    // The libraries first when they decode a PNG, JPEG or WebP watermark image to check it;
    // otherwise only the workers load them.
    if (job.Args.Has("image") && !LoadConverterLibraries()) return 1;
    // Runs after the library load, so a watermark image can be decoded while the edits are
    // checked.
    if (!ParseJobEdits(job.Args, edits, error)) return UsageError(command, error, usage);
    TJobSettings settings;
    {
        // The choices of the command checked as the settings window checks them, in memory
        // only; from the jobs on, nothing reads them.
        TRunSettings run;
        if (!run.Apply(job.Args, edits.Zoom, error)) return UsageError(command, error, usage);
        // Read inside the block, while run still exists and after Apply has accepted the command's
        // choices.
        settings = ReadJobSettings();
    }
    // Done once before any job is made, so every file's job carries the same settings.
    AskFrameSizeIfNeeded(settings);
    for (const std::string& file : job.Args.Files) {
        // The zoom comes from the settings' profile, not from edits.Zoom; --zoom reaches the jobs
        // through run.Apply.
        TJob j = MakeJob(settings, MakeJobRecord(file, edits, settings.Profile.ZoomMode));
        j.PlaceTextByPercent = edits.TextPosition;
        j.PlaceImageByPercent = edits.ImagePosition;
        job.Jobs.push_back(std::move(j));
    }
    return 0;
}

}  // namespace vexlo::cli
