// Picture adjustments and watermarks given to vexlo-cli convert reach the output's frames.
#include <gtest/gtest.h>

#include <cstdlib>

#include "CliSupport.h"

using namespace vexlo;
using namespace vexlo::test;

namespace {

// Mean luma of a rectangle of the middle frame.
double RegionLuma(const std::string& file, int x, int y, int w, int h) {
    // ffprobe opens the file through the lavfi movie source, keeps only frame number 10 (the comma
    // is escaped so the filter chain does not split there), crops the w x h rectangle at (x,y) and
    // lets signalstats report its mean luma as YAVG. nw=1:nk=1 prints the bare number. In the 10
    // fps grey clip, frame 10 is the first frame of the second second.
    std::string out =
        RunProgram({"ffprobe", "-v", "error", "-f", "lavfi", "-i",
                    "movie=" + file + ",select=eq(n\\,10),crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" +
                        std::to_string(x) + ":" + std::to_string(y) + ",signalstats",
                    "-show_entries", "frame_tags=lavfi.signalstats.YAVG", "-of", "default=nw=1:nk=1"});
    // An empty reply becomes -1, a value no real mean luma takes, instead of being parsed.
    return out.empty() ? -1 : std::atof(out.c_str());
}

// Each test gets its own TempDir. Convert builds the grey source and runs one conversion into that
// folder.
class ConvertEffects : public testing::Test {
protected:
    // 2 s of flat mid-grey 320x240, converted with the 320x240 profile, so source pixels
    // are output pixels.
    std::string Convert(std::vector<std::string> edits) {
        // 0x808080 grey comes out close to luma 128 in yuv420p, which is the value the near-128
        // checks compare against. A rate of 10 over 2 s gives 20 frames, so frame 10 exists.
        const std::string clip =
            MediaFixture("cli-grey-2s.mp4", {"-f", "lavfi", "-i", "color=c=0x808080:s=320x240:r=10:d=2", "-f", "lavfi",
                                             "-i", "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                                             "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
        std::vector<std::string> args = {"convert", "--profile", "2", "--out", dir.path()};
        // The edits go after the fixed options and before the source, which must stay the last
        // argument.
        args.insert(args.end(), edits.begin(), edits.end());
        args.push_back(clip);
        TCliRun run = RunCli(dir, args);
        // EXPECT rather than ASSERT, because gtest's ASSERT can only be used in functions
        // returning void. A failed run is still recorded, and the function then returns "".
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> out = Destinations(run.out);
        // Returns the last destination reported, or "" when there is none. Probing that path
        // yields -1 in RegionLuma.
        return out.empty() ? "" : out.back();
    }
    TempDir dir;
};

TEST_F(ConvertEffects, NeutralJobKeepsThePicture) { EXPECT_NEAR(RegionLuma(Convert({}), 0, 0, 320, 240), 128, 12); }

TEST_F(ConvertEffects, BrightnessDarkensEveryFrame) {
    // The whole-frame mean must fall below 30, far under the source's grey of about 128.
    EXPECT_LT(RegionLuma(Convert({"--brightness", "0"}), 0, 0, 320, 240), 30);
}

TEST_F(ConvertEffects, TextWatermarkIsDrawnAtItsPosition) {
    const std::string out =
        Convert({"--text", "MMMM", "--text-pos", "50%,50%", "--font-size", "28", "--font-color", "#FFFFFF"});
    // 50%,50% of 320x240 is (160,120). The 60x30 rectangle starting there lies under four 28-pixel
    // white letters, so its mean rises above 150.
    EXPECT_GT(RegionLuma(out, 160, 120, 60, 30), 150) << "white text right of and below the centre";
    // This rectangle ends 10 pixels short of the centre on both axes, where the text begins.
    EXPECT_NEAR(RegionLuma(out, 0, 0, 150, 110), 128, 12) << "the rest stays grey";
}

TEST_F(ConvertEffects, ImageWatermarkIsBlendedAtItsPosition) {
    const std::string image = dir.file("white.bmp");
    int status = -1;
    // Writes one 40x40 white frame as a bgr24 BMP. The exit code lands in status.
    RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=white:s=40x40", "-frames:v", "1", "-pix_fmt",
                "bgr24", image},
               &status);
    // The conversion below needs the image, so the test stops here if ffmpeg failed.
    ASSERT_EQ(status, 0);
    const std::string out =
        Convert({"--image", image, "--image-pos", "25%,25%", "--image-alpha", "255", "--image-blend", "1"});
    // 25% of 320x240 is (80,60), so the 40x40 image spans (80,60)-(120,100). The 32x32 probe sits
    // 4 pixels inside every edge, keeping clear of the blurred borders.
    EXPECT_GT(RegionLuma(out, 84, 64, 32, 32), 200) << "the image covers (80,60)-(120,100)";
    // The rectangle (200,150)-(300,230) lies well clear of the image.
    EXPECT_NEAR(RegionLuma(out, 200, 150, 100, 80), 128, 12);
}

// A PNG logo is drawn with its transparency: white at half coverage over grey, nothing
// where the picture is transparent.
TEST_F(ConvertEffects, PngImageWatermarkKeepsItsTransparency) {
    // A 40x40 square of white at alpha 0.5, padded with a 20-pixel fully transparent border to
    // 80x80.
    const std::string logo = MediaFixture(
        "cli-logo-white-half.png",
        {"-f", "lavfi", "-i", "color=c=white@0.5:s=40x40,format=rgba,pad=80:80:20:20:color=black@0", "-frames:v", "1"});
    const std::string out =
        Convert({"--image", logo, "--image-pos", "25%,25%", "--image-alpha", "255", "--image-blend", "1"});
    // At (80,60) the 80x80 logo puts its half-white core at (100,80)-(140,120). The 24x24 probe
    // lies 8 pixels inside it. Half of grey 126 and white 235 is about 180.
    EXPECT_NEAR(RegionLuma(out, 108, 88, 24, 24), 180, 20) << "half white over grey at (100,80)-(140,120)";
    // (82,62)-(96,76) lies inside the transparent border, which spans 20 pixels from (80,60).
    EXPECT_NEAR(RegionLuma(out, 82, 62, 14, 14), 128, 12) << "the transparent border leaves the frame";
}

// A watermark image that cannot be read stops the job before it starts, naming the file.
TEST_F(ConvertEffects, UnreadableImageFailsTheJobByName) {
    const std::string broken = dir.file("broken.png");
    // The eight-byte PNG signature followed by 100 bytes of 'x': the file looks like a PNG but
    // holds no decodable image.
    WriteFile(broken, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x'));
    TCliRun run = RunCli(dir, {"convert", "--out", dir.path(), "--image", broken, ProfileClip()});
    EXPECT_NE(run.status, 0);
    // The error must name the path in double quotes, followed by ": ".
    EXPECT_NE(run.err.find("\"" + broken + "\": "), std::string::npos) << run.err;
    EXPECT_TRUE(Destinations(run.out).empty()) << run.out;
}

}  // namespace
