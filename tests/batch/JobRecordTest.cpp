/*
 * Checks job records and the output names given to them. A new record carries the source, the zoom
 * mode and neutral edits, and turns into default effects. Edits made later pass through to the
 * effects and to the crop margins. Destination names are built in the folder stored as OutPutDir
 * from the source's base name, a _(new) marker and a suffix. They are numbered past existing files
 * and folders and past names already handed out in the batch, and shortened to fit the file
 * system's name limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "settings/Settings.h"
#include "batch/DestinationName.h"
#include "edit/JobRecord.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::TempDir;

// Every position, crop and colour offset starts at zero, while alpha, blend, brightness and
// saturation start at the fixed non-zero values checked below.
TEST(JobRecord, NewRecordHasNeutralEdits) {
    TlvFilesRecord r = NewJobRecord("/videos/a.avi", "pan");
    EXPECT_EQ(r.SourceFile, "/videos/a.avi");
    EXPECT_EQ(r.ZoomMode, "pan");
    EXPECT_EQ(r.TrimStart, 0);
    EXPECT_EQ(r.TrimLength, 0);
    for (int v : {r.CropTop, r.CropLeft, r.CropBottom, r.CropRight, r.CropUpView, r.CropLeftView, r.CropDownView,
                  r.CropRightView, r.TextLeft, r.TextTop, r.TextLeftPercent, r.TextTopPercent, r.ImageLeft, r.ImageTop,
                  r.ImageLeftPercent, r.ImageTopPercent, r.Contrast, r.Exposure})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(r.ImageAlpha, 168);
    EXPECT_EQ(r.ImageBlend, 1);
    EXPECT_EQ(r.Brightness, 255);
    EXPECT_EQ(r.Saturation, 255);
    EXPECT_EQ(r.WatermarkText, "");
    EXPECT_EQ(r.WatermarkImage, "");
    EXPECT_EQ(r.WatermarkFont.Name, "MS Sans Serif");
    EXPECT_EQ(r.WatermarkFont.Size, 8);
    EXPECT_EQ(r.WatermarkFont.Color, 0u);
    EXPECT_FALSE(r.ProcessText);
    EXPECT_FALSE(r.ProcessImage);
}

TEST(JobRecord, ANewRecordDrawsNothing) {
    TlvFilesRecord r = NewJobRecord("/videos/a.avi", "lbox");
    // A new record's effects equal a default TJobEffects, which EffectsNeutral accepts. Crop edits
    // are read through CropMarginsOf, not through the effects.
    EXPECT_TRUE(EffectsNeutral(JobEffectsOf(r)));
    EXPECT_EQ(JobEffectsOf(r), TJobEffects{});
    r.CropLeft = 4;
    r.Exposure = 9;
    r.WatermarkFont.Bold = true;
    TJobEffects e = JobEffectsOf(r);
    EXPECT_EQ(e.Exposure, 9);
    EXPECT_TRUE(e.WatermarkFont.Bold);
    EXPECT_EQ(CropMarginsOf(r).CropLeft, 4);
}

class DestinationNameTest : public ::testing::Test {
protected:
    // Settings live in a fresh folder and OutPutDir points at another one, so every name below is
    // built in out.
    void SetUp() override {
        test::UseSettingsIn(settingsDir);
        settings::WriteString("OutPutDir", out.path());
    }
    void Touch(const std::string& name) { test::WriteFile(out.file(name), "x"); }
    TempDir settingsDir, out;
};

// Only the last extension is dropped and the suffix is added whole: b.c.avi gives b.c_(new).3gp,
// and _ipod.mp4 follows the marker. With a_(new) and a_(new_1) present, numbering goes on to
// a_(new_2).
TEST_F(DestinationNameTest, NumbersPastExistingFiles) {
    EXPECT_EQ(MakeDestinationName("/videos/a.avi", ".mp4"), out.file("a_(new).mp4"));
    Touch("a_(new).mp4");
    Touch("a_(new_1).mp4");
    EXPECT_EQ(MakeDestinationName("/videos/a.avi", ".mp4"), out.file("a_(new_2).mp4"));
    EXPECT_EQ(MakeDestinationName("/videos/a.avi", "_ipod.mp4"), out.file("a_(new)_ipod.mp4"));
    EXPECT_EQ(MakeDestinationName("/videos/b.c.avi", ".3gp"), out.file("b.c_(new).3gp"));
    EXPECT_EQ(MakeDestinationName("/videos/clip", ".mp4"), out.file("clip_(new).mp4"));
}

TEST_F(DestinationNameTest, AFolderOfThatNameIsTaken) {
    // A folder holding the plain name counts as taken, just like a file.
    ASSERT_EQ(::mkdir(out.file("a_(new).mp4").c_str(), 0755), 0);
    EXPECT_EQ(MakeDestinationName("/videos/a.avi", ".mp4"), out.file("a_(new_1).mp4"));
}

TEST_F(DestinationNameTest, RowsOfOneBatchSharingABaseNameGetDifferentNames) {
    std::set<std::string> handedOut;
    for (const char* source : {"/one/clip.avi", "/two/clip.mkv", "/three/clip.mp4"})
        handedOut.insert(MakeDestinationName(source, ".mp4", handedOut));
    EXPECT_EQ(handedOut, (std::set<std::string>{out.file("clip_(new).mp4"), out.file("clip_(new_1).mp4"),
                                                out.file("clip_(new_2).mp4")}));
}

TEST_F(DestinationNameTest, NonAsciiNamesStayAsTheyAre) {
    EXPECT_EQ(MakeDestinationName("/videos/Überfahrt 東京.avi", ".mp4"), out.file("Überfahrt 東京_(new).mp4"));
}

// Both bases fill the whole name. The shortened base keeps its beginning, at least 240 bytes, and
// ends on a whole three-byte character. Each name is created on disk, so the second call moves on
// to _(new_1).
TEST_F(DestinationNameTest, ANameTooLongForTheFileSystemShortensTheBaseName) {
    const std::string ascii(251, 'a');  // "<251 x a>.mp4" is as long as a name may be
    std::string wide;
    for (int i = 0; i < 83; ++i) wide += "東";  // 249 bytes, cut at a whole character
    for (const std::string& base : {ascii, wide}) {
        std::string previous;
        for (const char* marker : {"_(new).mp4", "_(new_1).mp4"}) {
            const std::string name = MakeDestinationName("/videos/" + base + ".mp4", ".mp4");
            const std::string file = ExtractFileName(name);
            EXPECT_LE(file.size(), 255u) << file;
            ASSERT_GT(file.size(), std::strlen(marker));
            EXPECT_EQ(file.substr(file.size() - std::strlen(marker)), marker);
            const std::string kept = file.substr(0, file.size() - std::strlen(marker));
            EXPECT_EQ(base.compare(0, kept.size(), kept), 0) << "the base name's beginning is kept";
            EXPECT_GE(kept.size(), 240u);
            EXPECT_EQ(kept.size() % (base == wide ? 3 : 1), 0u) << "no character is cut in half";
            test::WriteFile(name, "x");
            ASSERT_TRUE(FileExists(name)) << "the file system takes the name";
            EXPECT_NE(name, previous);
            previous = name;
        }
    }
}
