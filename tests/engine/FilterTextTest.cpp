// The job's filter chain without the pads that pad nothing, and the pictures through it.
#include <gtest/gtest.h>

#include "engine/FFmpeg.h"
#include "engine/FilterText.h"
#include "media/FFmpegLoader.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

using namespace vexlo;
using namespace vexlo::test;

// WithoutIdlePads drops a positional pad whose size equals the picture it receives (0 stands for
// that size) and whose offsets are 0 or left out. The size comes from w and h or from a preceding
// scale: 640x480 cropped and scaled to 320x240 meets pad=320:240:0:0, which goes. After a crop or
// hflip, or with size 0x0, the pad stays, and expressions, named options, labels and pad-free
// chains come back unchanged.
TEST(FilterText, IdlePadsAreLeftOut) {
    const struct {
        const char* chain;
        int w, h;
        const char* expected;
    } cases[] = {
        {"pad=720:480:0:0", 720, 480, ""},  // letterbox of the same shape
        {"pad=720:480:0:0:black", 720, 480, ""},
        {"pad=0:0", 720, 480, ""},  // 0 is the input's size
        {"pad=720:480", 720, 480, ""},
        {"crop=620:460:10:10,scale=320:240,pad=320:240:0:0", 640, 480, "crop=620:460:10:10,scale=320:240"},
        {"scale=320:180,pad=320:240:0:30", 640, 360, "scale=320:180,pad=320:240:0:30"},  // pads
        {"pad=720:480:0:60", 720, 360, "pad=720:480:0:60"},
        {"pad=720:480:2:0", 720, 480, "pad=720:480:2:0"},  // moves the picture
        {"pad=722:480:0:0", 720, 480, "pad=722:480:0:0"},
        {"pad=720:480:0:0", 0, 0, "pad=720:480:0:0"},                                        // size not known
        {"crop=720:480:0:0,pad=720:480:0:0", 720, 480, "crop=720:480:0:0,pad=720:480:0:0"},  // crop rounds
        {"hflip,pad=720:480:0:0", 720, 480, "hflip,pad=720:480:0:0"},
        {"pad=640:480:0:0,pad=640:480:0:0", 640, 480, ""},
        {"pad=iw:ih:0:0", 640, 480, "pad=iw:ih:0:0"},
        {"pad=w=640:h=480", 640, 480, "pad=w=640:h=480"},
        {"[in]pad=640:480:0:0[out]", 640, 480, "[in]pad=640:480:0:0[out]"},
        {"null", 640, 480, "null"},
        {"", 640, 480, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutIdlePads(c.chain, c.w, c.h), c.expected) << c.chain;
}

namespace {

// Hashes the decoded video of a file with ffmpeg's md5 output, so two files compare by their
// pictures rather than by their containers.
std::string DecodedMd5(const std::string& file) {
    return RunProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-f", "md5", "-"});
}

}  // namespace

// One source feeding several outputs: every output gets each picture, an idle pad changes
// nothing, a real one still pads.
TEST(FilterText, EveryOutputOfASourceGetsItsPictures) {
    ASSERT_TRUE(TFFmpegLoader::Instance().Load(kConverterLibraries));
    TempDir dir;
    const std::string input = StandardClip("mp4");
    // One task opens the input once and then each output in turn; the options set just before an
    // OpenOutputFile apply to that output, and raw yuv420p video with no audio keeps the hashes
    // exact.
    auto convert = [&](const std::vector<std::pair<std::string, std::string>>& outputs, bool hook) {
        TCustomFFmpeg task;
        task.SetVerbosity(0);
        EXPECT_TRUE(task.OpenInputFile(input)) << task.LastError();
        for (const auto& [file, filters] : outputs) {
            task.SetOptions("vcodec=rawvideo\npix_fmt=yuv420p\nan" + (filters.empty() ? "" : "\nvfilters=" + filters));
            EXPECT_GT(task.OpenOutputFile(file), 0) << task.LastError();
        }
        if (hook)  // the engine writes into the decoded picture, which the outputs then share
            task.SetOnHook([](TCustomFFmpeg&, THookInfo& h) { h.Bitmap->ScanLine(10)[30] ^= 0xFF; });
        task.Start(false);
        EXPECT_TRUE(task.Finished()) << task.ErrorMessage();
    };
    for (bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "with a hook" : "without a hook");
        const std::string single = dir.file("single.avi"), a = dir.file("a.avi"), b = dir.file("b.avi"),
                          padded = dir.file("padded.avi");
        convert({{single, ""}}, hook);
        // a carries an idle pad and b no filter, so both must hash like single; padded adds 16
        // columns on the left and must still keep every picture.
        convert({{a, "pad=320:240:0:0"}, {b, ""}, {padded, "pad=336:240:16:0"}}, hook);
        const std::string expected = DecodedMd5(single);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(DecodedMd5(a), expected);
        EXPECT_EQ(DecodedMd5(b), expected);
        EXPECT_EQ(FfprobeValue(padded, "stream=width", "v:0"), "336");
        // Equal frame counts show that the real pad drops no pictures.
        EXPECT_EQ(FfprobeValue(padded, "stream=nb_frames", "v:0"), FfprobeValue(single, "stream=nb_frames", "v:0"));
    }
}
