/*
 * Checks the writing of snapshot pictures: a full and a small bitmap saved as BMP, JPEG or both,
 * according to TSnapshotChoices. Those choices hold the full, small, BMP and JPEG switches and the
 * JPEG quality. Files are named Snapshot_full or Snapshot_small with a number shared by all files
 * of one snapshot, and an existing file is never replaced. SaveSnapshot reads its folder, switches
 * and quality from settings, and results are checked with ffprobe and ffmpeg through the test
 * helpers.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "settings/Settings.h"
#include "batch/JpegFile.h"
#include "batch/Snapshot.h"
#include "platform/Paths.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::TempDir;

namespace {

// A picture with a gradient, so that JPEG quality makes a difference in size.
TBitmap Picture(int w, int h) {
    // Three bytes per pixel, each value wrapping to a byte, give a picture that varies across its
    // whole area.
    TBitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.ScanLine(y) + x * 3;
            p[0] = static_cast<uint8_t>(x * 7 + y);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>((x ^ y) * 3);
        }
    return b;
}

// Listed in the order the writer returns them: full BMP, small BMP, full JPEG, small JPEG.
const char* const kAll[] = {"Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"};

class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { test::UseSettingsIn(settingsDir); }
    std::vector<std::string> Present() const {
        std::vector<std::string> names;
        for (const char* n : kAll)
            if (FileExists(out.file(n))) names.push_back(n);
        return names;
    }
    TempDir settingsDir, out;
    TBitmap full = Picture(64, 48), small = Picture(39, 21);
};

}  // namespace

TEST_F(SnapshotTest, WritesExactlyTheFilesWhoseTwoSwitchesAreOn) {
    struct Case {
        bool fullSize, smallSize, bmp, jpg;
        std::vector<std::string> files;
    } cases[] = {
        {true, true, true, true, {kAll[0], kAll[1], kAll[2], kAll[3]}},
        {true, true, false, true, {kAll[2], kAll[3]}},
        {true, false, true, true, {kAll[0], kAll[2]}},
        {false, true, true, false, {kAll[1]}},
        {false, false, true, true, {}},
    };
    for (const auto& c : cases) {
        TempDir folder;
        // A file is written only when both its size switch and its format switch are on. The
        // returned list holds just those files, in kAll's order.
        const TSnapshotChoices choices{c.fullSize, c.smallSize, c.bmp, c.jpg, 30};
        std::vector<std::string> expected;
        for (const auto& f : c.files) expected.push_back(folder.file(f));
        EXPECT_EQ(WriteSnapshotFiles(full, small, folder.path(), choices), expected);
        int present = 0;
        for (const char* n : kAll) present += FileExists(folder.file(n));
        EXPECT_EQ(present, static_cast<int>(c.files.size()));
    }
}

TEST_F(SnapshotTest, FilesAreReadableAtTheirPicturesSizes) {
    // The default choices write all four files.
    WriteSnapshotFiles(full, small, out.path(), TSnapshotChoices{});
    struct Case {
        const char* name;
        const char* codec;
        const char* size;
    } cases[] = {
        {kAll[0], "bmp", "64x48"}, {kAll[1], "bmp", "39x21"}, {kAll[2], "mjpeg", "64x48"}, {kAll[3], "mjpeg", "39x21"}};
    for (const auto& c : cases) {
        const std::string f = out.file(c.name);
        // ffprobe names a JPEG stream's codec mjpeg.
        EXPECT_EQ(test::FfprobeValue(f, "stream=codec_name"), c.codec) << c.name;
        EXPECT_EQ(test::FfprobeValue(f, "stream=width") + "x" + test::FfprobeValue(f, "stream=height"), c.size)
            << c.name;
    }
}

TEST_F(SnapshotTest, ThreeSnapshotsGiveThreeFilesOfEachKindAndNoneIsReplaced) {
    const int widths[] = {64, 128, 32};
    std::vector<std::vector<std::string>> written;
    // Three snapshots with different full widths, each writing all four files.
    for (int w : widths) written.push_back(WriteSnapshotFiles(Picture(w, 48), small, out.path(), TSnapshotChoices{}));
    // The first keeps the plain names; the next ones are numbered, all four files alike.
    const std::vector<std::vector<std::string>> expected = {
        {out.file("Snapshot_full.bmp"), out.file("Snapshot_small.bmp"), out.file("Snapshot_full.jpg"),
         out.file("Snapshot_small.jpg")},
        {out.file("Snapshot_full_2.bmp"), out.file("Snapshot_small_2.bmp"), out.file("Snapshot_full_2.jpg"),
         out.file("Snapshot_small_2.jpg")},
        {out.file("Snapshot_full_3.bmp"), out.file("Snapshot_small_3.bmp"), out.file("Snapshot_full_3.jpg"),
         out.file("Snapshot_small_3.jpg")}};
    // The second snapshot is numbered 2, not 1, and all four files of one snapshot share a number.
    EXPECT_EQ(written, expected);
    for (size_t i = 0; i < 3; ++i) {
        // A BMP is a 54-byte header plus 3 bytes per pixel. Each of these widths times three is a
        // multiple of four, so the rows need no padding.
        EXPECT_EQ(FileSize(written[i][0]), 54 + widths[i] * 48 * 3) << i;
        EXPECT_EQ(test::FfprobeValue(written[i][2], "stream=width"), std::to_string(widths[i])) << i;
    }
}

TEST_F(SnapshotTest, ANumberIsTakenWhenAnyOfItsFilesExists) {
    // Left from an earlier snapshot with other switches, or put there by hand.
    test::WriteFile(out.file("Snapshot_small_2.jpg"), "not ours");
    const TSnapshotChoices bmpOnly{true, true, true, false, 30};
    // A number is free only when none of its four names exists. The stray small_2 JPEG leaves 1
    // free but makes the number after 1 be 3, even with JPEG switched off.
    EXPECT_EQ(FreeSnapshotNumber(out.path()), 1);
    EXPECT_EQ(WriteSnapshotFiles(full, small, out.path(), bmpOnly).front(), out.file("Snapshot_full.bmp"));
    EXPECT_EQ(FreeSnapshotNumber(out.path()), 3);
    EXPECT_EQ(WriteSnapshotFiles(full, small, out.path(), bmpOnly),
              (std::vector<std::string>{out.file("Snapshot_full_3.bmp"), out.file("Snapshot_small_3.bmp")}));
    EXPECT_EQ(test::ReadFile(out.file("Snapshot_small_2.jpg")), "not ours");
    EXPECT_FALSE(FileExists(out.file("Snapshot_full_2.bmp")));
}

TEST(SnapshotText, SaysWhereTheFilesWent) {
    EXPECT_EQ(SnapshotSavedText({"/s/Snapshot_full_2.bmp", "/s/Snapshot_small_2.jpg"}),
              "Snapshot saved in /s/: Snapshot_full_2.bmp, Snapshot_small_2.jpg");
    EXPECT_EQ(SnapshotSavedText({}), "No snapshot saved: no picture size or format is chosen in the preferences.");
    // Number 1 adds no suffix.
    EXPECT_EQ(SnapshotFileName("small", ".jpg", 1), "Snapshot_small.jpg");
    EXPECT_EQ(SnapshotFileName("full", ".bmp", 12), "Snapshot_full_12.bmp");
}

TEST_F(SnapshotTest, EmptyPictureWritesNoneOfItsFiles) {
    // An empty full picture writes none of its files, while the small ones are still written, two
    // in all.
    EXPECT_EQ(WriteSnapshotFiles(TBitmap(), small, out.path(), TSnapshotChoices{}).size(), 2u);
    EXPECT_EQ(Present(), (std::vector<std::string>{kAll[1], kAll[3]}));
}

TEST_F(SnapshotTest, StoredSwitchesAndQualityAreUsed) {
    // The snaps folder does not exist yet, so saving must create it.
    settings::WriteString("SnapOutPutDir", out.path() + "snaps");
    settings::WriteInteger("snapBmp", 0);
    settings::WriteInteger("snapSmallSize", 2);  // only exactly 1 means on
    settings::WriteInteger("jpgCmp", 95);
    // snapBmp 0 turns BMP off, and the 2 stored for the small size does not count as on, so only
    // the full JPEG is left.
    const auto written = SaveSnapshot(full, small);
    ASSERT_EQ(written, std::vector<std::string>{out.path() + "snaps/Snapshot_full.jpg"});
    EXPECT_GT(FileSize(written[0]), static_cast<long long>(EncodeJpeg(full, 10).size()));
    // The file's size equals a quality-95 encoding of the picture and exceeds a quality-10 one,
    // which shows the stored quality is used.
    EXPECT_EQ(static_cast<long long>(EncodeJpeg(full, 95).size()), FileSize(written[0]));
}

TEST_F(SnapshotTest, UnwritableFolderThrowsAndKeepsWhatWasWritten) {
    // root ignores the read-only mode, so the throw could not happen.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    WriteSnapshotFiles(full, small, out.path(), TSnapshotChoices{});
    ::chmod(out.path().c_str(), 0500);
    EXPECT_THROW(WriteSnapshotFiles(full, small, out.path(), TSnapshotChoices{}), std::exception);
    ::chmod(out.path().c_str(), 0700);
    // Write permission is restored before checking so the folder can be cleaned up, and the first
    // snapshot's four files must still be there.
    EXPECT_EQ(Present().size(), 4u);
}

TEST_F(SnapshotTest, ColoursKeepTheirChannels) {
    TBitmap red(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) red.ScanLine(y)[x * 3 + 2] = 255;  // B, G, R order
    WriteSnapshotFiles(red, red, out.path(), TSnapshotChoices{true, false, true, true, 90});
    // Each file, decoded to RGB, must keep red in the first channel at the centre pixel, within a
    // tolerance for JPEG's loss.
    for (const char* name : {kAll[0], kAll[2]}) {
        const std::string rgb = test::RunProgram(
            {"ffmpeg", "-v", "error", "-i", out.file(name), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(rgb.size(), 16u * 16u * 3u) << name;
        // This is the offset of pixel (8, 8): row 8 of 16 pixels, three bytes each.
        const auto px = reinterpret_cast<const unsigned char*>(rgb.data()) + (8 * 16 + 8) * 3;
        EXPECT_GT(px[0], 230) << name;
        EXPECT_LT(px[1], 30) << name;
        EXPECT_LT(px[2], 30) << name;
    }
}
