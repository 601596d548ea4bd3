#include <gtest/gtest.h>

#include "platform/Paths.h"

using namespace vexlo;

// The one shortener every window's source label uses: characters counted, never cut inside
// one, the file's own extension kept.
TEST(ShortPath, KeepsTheExtensionAndWholeCharacters) {
    const std::string fifty = "/v/" + std::string(43, 'a') + ".mp4";
    const std::string wide = "/home/" + std::string(50, 'x') + "\xC3\xA9.mp4";
    const std::string han = [] {
        std::string s;
        for (int i = 0; i < 60; ++i) s += "\xE4\xB8\xAD";
        return s + ".avi";
    }();
    struct Case {
        std::string path;
        size_t longest, head;
        std::string shown;
    } cases[] = {
        {fifty, 50, 44, fifty},
        {"/media/" + std::string(60, 'b') + ".mkv", 50, 44, "/media/" + std::string(37, 'b') + "...mkv  "},
        {wide, 50, 44, wide.substr(0, 44) + "...mp4  "},
        // 60 letters of three bytes each: cut after the 50th letter, not inside one.
        {han, 55, 50, han.substr(0, 150) + "...avi  "},
        // A dot in a folder's name is no extension.
        {"/my.videos/" + std::string(50, 'c'), 45, 40, "/my.videos/" + std::string(29, 'c') + "..  "},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortPath(c.path, c.longest, c.head), c.shown) << c.path;
}
