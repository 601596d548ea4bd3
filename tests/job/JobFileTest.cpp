// Job files: every field written comes back unchanged, unknown keys are passed over, and every
// value that cannot be used is refused with the job and the field named.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "job/JobFile.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;
using nlohmann::json;

namespace {

// Builds a list entry with every field set, including edge values: a negative text offset,
// exposure -255, brightness 300, quotes and a newline in the watermark text, and an unchecked row
// whose Result holds quotes. Tests compare against a fresh call rather than a stored copy, so each
// call must give an equal value.
TJobListEntry EveryFieldSet() {
    TJobListEntry e;
    TJob& j = e.Job;
    TlvFilesRecord& r = j.Record;
    r.SourceFile = "/videos/clip.mp4";
    r.TrimStart = 1'500'000;
    r.TrimLength = 2'250'000;
    r.ZoomMode = "pan";
    r.CropTop = 4, r.CropLeft = 6, r.CropBottom = 8, r.CropRight = 10;
    r.CropUpView = 1, r.CropLeftView = 2, r.CropDownView = 3, r.CropRightView = 4;
    // The quote and the newline have to survive JSON escaping and come back byte for byte.
    r.WatermarkText = "Holiday \"2026\"\n";
    r.WatermarkFont = {"DejaVu Serif", 14, RGBColor(0x12, 0xAB, 0xEF), true, false, true, false};
    r.TextLeft = -3, r.TextTop = 40, r.TextLeftPercent = 10, r.TextTopPercent = 90;
    r.WatermarkImage = "/pictures/logo.bmp";
    r.ImageLeft = 7, r.ImageTop = 9, r.ImageLeftPercent = 100, r.ImageTopPercent = 0;
    r.ImageAlpha = 200, r.ImageBlend = 2;
    r.Brightness = 300, r.Contrast = -40, r.Saturation = 0, r.Exposure = -255;
    r.ProcessText = true, r.ProcessImage = true;
    TProfile& p = j.Profile;
    p.FormatCode = 603;
    p.FormatKeyword = "mp4";
    p.FileExt = "mp4";
    p.ZoomMode = "pan";
    p.VideoSize = "640x480", p.VideoEncoder = "libx264", p.VideoBitRate = "as source", p.FrameRate = "29.97";
    // Profile choices are kept as text, even numeric-looking ones such as "12.2" or "as source".
    // The "choice as number" case below shows that a JSON number in their place is refused.
    p.SampleRate = "48000", p.AudioEncoder = "libfaac", p.Channel = "2", p.AudioBitRate = "12.2", p.Volume = "512";
    j.OutputFolder = "/out/converted/";
    j.PlaceTextByPercent = true;
    // Row state outside the job (tick, last result text, source length) is written too and must
    // round trip.
    e.Checked = false;
    e.Result = "Failed: Cannot open \"x\"";
    e.SourceLength = 9'000'000;
    return e;
}

// Each case changes a fresh full entry. It is then written ahead of an untouched second entry, so
// the parser must also keep entries apart and in order.
TEST(JobFile, EveryFieldRoundTripsUnchanged) {
    struct Case {
        const char* name;
        std::function<void(TJobListEntry&)> change;
    } cases[] = {
        {"every field set", [](TJobListEntry&) {}},
        {"the record as added",
         [](TJobListEntry& e) {
             // Replaces the whole entry with what adding a file gives: a default profile, folder
             // "/o/" and the record from NewJobRecord, so default values round trip as well.
             e = {MakeJob({TProfile{}, "/o/"}, NewJobRecord("/a.avi", "lbox"))};
         }},
        {"non-ASCII paths",
         [](TJobListEntry& e) {
             // Non-ASCII characters in paths and text must come back as the same UTF-8 bytes.
             e.Job.Record.SourceFile = "/média/Ünïcode 映画 ☃.mkv";
             e.Job.Record.WatermarkImage = "/bilder/Größe.bmp";
             e.Job.OutputFolder = "/sortie/été/";
             e.Job.Record.WatermarkText = "Grüße aus Köln";
         }},
        {"a font with every style flag",
         [](TJobListEntry& e) {
             e.Job.Record.WatermarkFont = {"DejaVu Sans Mono", 72, RGBColor(255, 255, 255), true, true, true, true};
         }},
        {"trim at 0 to the end", [](TJobListEntry& e) { e.Job.Record.TrimStart = 0, e.Job.Record.TrimLength = 0; }},
        {"trim at the end", [](TJobListEntry& e) { e.Job.Record.TrimStart = 8'999'999, e.Job.Record.TrimLength = 1; }},
        {"no stored choices",
         [](TJobListEntry& e) {
             TProfile& p = e.Job.Profile;
             // Every optional choice is empty. Each must come back as nullopt, not as an empty
             // string.
             p.VideoSize = p.VideoEncoder = p.VideoBitRate = p.FrameRate = p.SampleRate = p.AudioEncoder = p.Channel =
                 p.AudioBitRate = p.Volume = std::nullopt;
         }},
        {"zoom center", [](TJobListEntry& e) { e.Job.Record.ZoomMode = e.Job.Profile.ZoomMode = "center"; }},
    };
    for (const Case& c : cases) {
        TJobListEntry e = EveryFieldSet();
        c.change(e);
        std::vector<TJobListEntry> read;
        std::string error;
        // ParseJobFile returns false and fills error on refusal; the message is printed with the
        // case name.
        ASSERT_TRUE(ParseJobFile(JobFileText({e, EveryFieldSet()}), read, error)) << c.name << ": " << error;
        ASSERT_EQ(read.size(), 2u) << c.name;
        // On a mismatch both entries are printed as job-file text, so the differing field can be
        // read off.
        EXPECT_TRUE(read[0] == e) << c.name << "\n" << JobFileText({read[0]}) << "\nexpected\n" << JobFileText({e});
        EXPECT_TRUE(read[1] == EveryFieldSet()) << c.name;
    }
}

// Goes through a real file. The written JSON carries "version": 1, a missing file gives "<path>:
// cannot be read", and writing into a folder that does not exist fails with a message containing
// "Cannot write".
TEST(JobFile, WrittenAndReadBackThroughAFile) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(WriteJobFile(dir.file("jobs.json"), {EveryFieldSet()}, error)) << error;
    std::vector<TJobListEntry> read;
    ASSERT_TRUE(ReadJobFile(dir.file("jobs.json"), read, error)) << error;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0] == EveryFieldSet());
    EXPECT_EQ(json::parse(ReadFile(dir.file("jobs.json")))["version"], 1);

    EXPECT_FALSE(ReadJobFile(dir.file("none.json"), read, error));
    EXPECT_EQ(error, dir.file("none.json") + ": cannot be read");
    EXPECT_FALSE(WriteJobFile(dir.file("no/such/folder/jobs.json"), {}, error));
    EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;
}

// Unknown keys are added at the top level, in a job, in a group and in a nested group. None of
// them may cause a refusal or change a read field.
TEST(JobFile, UnknownKeysAreIgnored) {
    json file = json::parse(JobFileText({EveryFieldSet()}));
    file["written_by"] = "a later program";
    file["jobs"][0]["priority_hint"] = 3;
    file["jobs"][0]["trim"]["frames"] = json::array({1, 2});
    file["jobs"][0]["text"]["font"]["weight"] = "heavy";
    std::vector<TJobListEntry> read;
    std::string error;
    ASSERT_TRUE(ParseJobFile(file.dump(), read, error)) << error;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0] == EveryFieldSet());
}

// Each case breaks one thing in a three-job file. The error names the job by its 1-based position,
// so jobs[2] is "job 3", and names the field by a readable label, not its JSON key.
TEST(JobFile, BadFilesAreRefusedWithTheJobAndTheField) {
    const std::string good = JobFileText({EveryFieldSet(), EveryFieldSet(), EveryFieldSet()});
    // The good text is parsed again for each case, so changes never add up across cases.
    auto with = [&](const std::function<void(json&)>& change) {
        json f = json::parse(good);
        change(f);
        return f.dump();
    };
    struct Case {
        const char* name;
        std::string text;
        std::string error;
        // Only the "newer version" case expects the newer-version flag to be raised.
        bool newer = false;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), "not a job list (the JSON text is cut short or broken)"},
        {"empty", "", "not a job list (the JSON text is cut short or broken)"},
        {"a list, not a file", "[1,2]", "not a job list (no \"version\" and \"jobs\")"},
        {"no version", with([](json& f) { f.erase("version"); }), "not a job list (no version number)"},
        {"version as text", with([](json& f) { f["version"] = "1"; }), "not a job list (no version number)"},
        {"newer version", with([](json& f) { f["version"] = 2; }),
         "written by a newer version of the program (job list version 2; this one reads version 1)", true},
        {"no jobs", with([](json& f) { f["jobs"] = json::object(); }), "not a job list (no \"jobs\" list)"},
        {"negative trim", with([](json& f) { f["jobs"][2]["trim"]["start_us"] = -5; }),
         "job 3: trim start -5 is not a time"},
        {"trim as text", with([](json& f) { f["jobs"][0]["trim"]["length_us"] = "5s"; }),
         "job 1: trim length \"5s\" is not a time"},
        {"trim as fraction", with([](json& f) { f["jobs"][0]["trim"]["start_us"] = 1.5; }),
         "job 1: trim start 1.5 is not a time"},
        {"unknown profile code", with([](json& f) { f["jobs"][1]["profile"]["code"] = 9999; }),
         "job 2: profile code 9999 is not a profile of this program"},
        {"no profile code", with([](json& f) { f["jobs"][1]["profile"].erase("code"); }),
         "job 2: profile code is missing"},
        {"source as number", with([](json& f) { f["jobs"][0]["source"] = 7; }), "job 1: source 7 is not a text"},
        {"no source", with([](json& f) { f["jobs"][0].erase("source"); }), "job 1: source is missing"},
        {"no output folder", with([](json& f) { f["jobs"][0]["output_folder"] = ""; }),
         "job 1: output folder is missing"},
        {"brightness too high", with([](json& f) { f["jobs"][0]["adjust"]["brightness"] = 600; }),
         "job 1: brightness 600 is not from 0 to 512"},
        {"huge number", with([](json& f) { f["jobs"][0]["crop"]["top"] = 18446744073709551615ull; }),
         "job 1: crop top 18446744073709551615 is not a margin in pixels"},
        {"negative crop", with([](json& f) { f["jobs"][0]["crop"]["left"] = -1; }),
         "job 1: crop left -1 is not a margin in pixels"},
        {"bad colour", with([](json& f) { f["jobs"][0]["text"]["font"]["color"] = "red"; }),
         "job 1: font colour \"red\" is not #RRGGBB"},
        {"flag as number", with([](json& f) { f["jobs"][0]["text"]["font"]["bold"] = 1; }),
         "job 1: font bold 1 is not true or false"},
        {"bad zoom", with([](json& f) { f["jobs"][0]["zoom"] = "stretch"; }),
         "job 1: zoom \"stretch\" is not full, lbox, pan or center"},
        {"bad blend", with([](json& f) { f["jobs"][0]["image"]["blend"] = 3; }), "job 1: image blend 3 is not 1 or 2"},
        {"job not a group", with([](json& f) { f["jobs"][1] = "clip.mp4"; }),
         "job 2: not a group of fields but \"clip.mp4\""},
        {"part not a group", with([](json& f) { f["jobs"][0]["trim"] = 5; }), "job 1: trim 5 is not a group of fields"},
        {"choice as number", with([](json& f) { f["jobs"][0]["profile"]["video_bitrate"] = 512; }),
         "job 1: video bit rate 512 is not a text"},
        {"unknown destination rule", with([](json& f) { f["jobs"][0]["destination"] = "replace"; }),
         "job 1: destination \"replace\" is not a destination rule (new-name)"},
        {"extension with a folder", with([](json& f) { f["jobs"][0]["profile"]["extension"] = "../x"; }),
         "job 1: profile extension \"../x\" is not a file extension"},
    };
    // read starts non-empty to prove that a refusal empties it. newer starts opposite to the
    // expected value, so the check only passes if the parser really writes it.
    for (const Case& c : cases) {
        std::vector<TJobListEntry> read = {EveryFieldSet()};
        std::string error;
        bool newer = !c.newer;
        EXPECT_FALSE(ParseJobFile(c.text, read, error, &newer)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(newer, c.newer) << c.name;
        EXPECT_TRUE(read.empty()) << c.name << ": a refused file gives no job at all";
    }
}

}  // namespace
