/*
 * Checks the short text forms shown for a file: shortened source names, duration in seconds, the
 * audio codec taken from an info text, frame rate with frame count, and resolution with rotation.
 * Each test feeds fixed inputs and compares the result with an exact string.
 */
#include <gtest/gtest.h>

#include "probe/FileInfoTexts.h"

using namespace vexlo;

TEST(FileInfoTexts, LongSourceNamesKeep40CharactersAndTheExtension) {
    // A slash, 55 'v's and ".avi" make 60 characters, well past the 45-character limit that the
    // later cases pin down.
    const std::string sixty = "/" + std::string(55, 'v') + ".avi";
    ASSERT_EQ(sixty.size(), 60u);
    // A long name keeps its first 40 characters, then "..", then the extension with its dot, then
    // two spaces.
    EXPECT_EQ(ShortSourceName(sixty), sixty.substr(0, 40) + "...avi  ");
    const std::string fortyFive(45, 'a');
    EXPECT_EQ(ShortSourceName(fortyFive), fortyFive);
    // At 46 characters shortening starts; a name without an extension gets only ".." and the two
    // spaces.
    EXPECT_EQ(ShortSourceName(std::string(46, 'b')), std::string(40, 'b') + "..  ");
}

TEST(FileInfoTexts, DurationShowsSecondsAndMilliseconds) {
    struct Case {
        int64_t us;
        const char* text;
    } cases[] = {
        {65'432'100, "65.432 Second"}, {2'000'000, "2.000 Second"}, {1'005'999, "1.005 Second"}, {0, "0.000 Second"}};
    // Milliseconds are cut off, not rounded: 1,005,999 us shows as 1.005.
    for (const auto& c : cases) EXPECT_EQ(DurationText(c.us), c.text);
}

TEST(FileInfoTexts, AudioFormatIsTheCodecBeforeTheFirstComma) {
    struct Case {
        const char* text;
        const char* format;
    } cases[] = {
        {"Audio: mp3, 44100 Hz, stereo, s16, 128 kb/s", "mp3"},
        {"Stream #0, 1/90000: Video: h264\r\nStream #1, 1/44100: Audio: aac (LC), 44100 Hz\r\n", "aac (LC)"},
        {"Audio: pcm_s16le\r\nnext", "pcm_s16le"},
        {"Video: mpeg4, 320x240", ""},
    };
    // The format runs from after "Audio: " up to the first comma or CR LF, so "(LC)" stays; a text
    // with no audio part gives an empty string.
    for (const auto& c : cases) EXPECT_EQ(AudioFormatFromInfoText(c.text), c.format) << c.text;
}

TEST(FileInfoTexts, FrameRateAndFrameCount) {
    struct Case {
        int num, den;
        int64_t us;
        const char* rate;
        const char* frames;
    } cases[] = {{25, 1, 2'000'000, "25", "50"},
                 {30000, 1001, 10'010'000, "29.97", "300"},
                 {24000, 1001, 1'000'000, "23.976", "24"},
                 {-1, -1, 2'000'000, "", ""},
                 {25, 1, -1, "25", ""}};
    // 10,010,000 us at 30000/1001 fps gives 10.01 × 29.97 = 300 frames, and 1 s at 23.976 rounds
    // to 24; a -1/-1 rate empties both texts, while a -1 duration empties only the count.
    for (const auto& c : cases) {
        EXPECT_EQ(FrameRateText(c.num, c.den), c.rate) << c.num << "/" << c.den;
        EXPECT_EQ(TotalFramesText(c.us, c.num, c.den), c.frames) << c.num << "/" << c.den;
    }
}

TEST(FileInfoTexts, ResolutionShowsTheTurnOfARotatedPicture) {
    // Width and height print as given; only a non-zero rotation adds the degrees suffix.
    EXPECT_EQ(ResolutionText(320, 240, 0), "320x240");
    EXPECT_EQ(ResolutionText(568, 320, 90), "568x320 (rotated 90\u00b0)");
    EXPECT_EQ(ResolutionText(568, 320, 270), "568x320 (rotated 270\u00b0)");
}
