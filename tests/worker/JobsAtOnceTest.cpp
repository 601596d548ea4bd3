// Which jobs may convert side by side, and the pictures workers send for the window.
#include <gtest/gtest.h>

#include "worker/JobsAtOnce.h"
#include "worker/PreviewPicture.h"

namespace vexlo {
namespace {

TEST(JobsAtOnce, AutomaticFillsTheCoresThatSingleThreadedEncodersLeaveIdle) {
    constexpr int kAll = 0;
    const struct {
        std::vector<int> running;
        int next, jobsAtOnce, cores;
        bool may;
    } cases[] = {
        {{}, kAll, kJobsAtOnceAutomatic, 2, true},  // the first job always starts
        {{1}, 1, kJobsAtOnceAutomatic, 2, true},    // two sound jobs on two cores
        {{1, 1}, 1, kJobsAtOnceAutomatic, 2, false},
        {{1}, kAll, kJobsAtOnceAutomatic, 2, false},  // x264 beside anything: no
        {{kAll}, 1, kJobsAtOnceAutomatic, 4, false},
        {{1, 1, 1}, 1, kJobsAtOnceAutomatic, 4, true},
        {{}, 1, kJobsAtOnceAutomatic, 1, true},
        {{1}, 1, kJobsAtOnceAutomatic, 1, false},  // one core: one job
        {{kAll}, kAll, 2, 2, true},                // a number is obeyed whatever the encoders
        {{kAll, kAll}, kAll, 2, 2, false},
        {{1}, 1, 1, 8, false},
        {{1, 1}, 1, 8, 2, false},  // never more than the cores
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayStartNext(c.running, c.next, c.jobsAtOnce, c.cores), c.may)
            << c.running.size() << " running, next " << c.next << ", jobs " << c.jobsAtOnce << ", cores " << c.cores;
}

TEST(JobsAtOnce, EncoderCoresKnowsTheSingleThreadedEncoders) {
    TOutputOptions out;
    const struct {
        const char* codec;
        bool video, disabled;
        int cores;
    } cases[] = {
        {"mpeg4", true, false, 1},    {"wmv2", true, false, 1},      {"libx264", true, false, 0},
        {"libx265", true, false, 0},  {"something", true, false, 0}, {"libx264", true, true, 1},
        {"libx264", false, false, 1},  // a sound file into a video profile
    };
    for (const auto& c : cases) {
        out.VideoCodec = c.codec;
        out.DisableVideo = c.disabled;
        EXPECT_EQ(EncoderCores(out, c.video), c.cores) << c.codec;
    }
}

TEST(PreviewPicture, ShrinksToFitWithItsShapeAndAveragesThePixels) {
    TBitmap wide(1280, 720), small(100, 50);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) wide.ScanLine(y)[x * 3 + 1] = (x + y) % 2 ? 200 : 100;
    const TBitmap fit = ShrinkToFit(wide, 389, 210);
    EXPECT_EQ(fit.Width(), 373);  // 720 -> 210 decides
    EXPECT_EQ(fit.Height(), 210);
    EXPECT_NEAR(fit.ScanLine(100)[100 * 3 + 1], 150, 2);  // a checkerboard averages out
    const TBitmap tall = ShrinkToFit(TBitmap(720, 1280), 389, 210);
    EXPECT_EQ(tall.Height(), 210);
    EXPECT_EQ(tall.Width(), 118);
    EXPECT_EQ(ShrinkToFit(small, 389, 210).Width(), 100);  // never enlarged
    EXPECT_TRUE(ShrinkToFit(TBitmap(), 389, 210).Empty());
}

}  // namespace
}  // namespace vexlo
