/*
 * Checks what StorePreferences writes to the settings file: the default values stored as they are,
 * and how an empty snap folder and a zero quality are handled.
 */
#include <gtest/gtest.h>

#include "settings/Preferences.h"
#include "settings/Settings.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace vexlo;
using vexlo::test::TempDir;

TEST(Preferences, DefaultsStoredAsOkWritesThem) {
    TempDir dir;
    // Each test points the settings at its own temporary folder before anything is written.
    test::UseSettingsIn(dir);
    StorePreferences(DefaultPreferences());
    EXPECT_EQ(settings::ReadString("SnapOutPutDir"), DefaultOutputFolder());
    struct Case {
        const char* key;
        int value;
    } cases[] = {{"snapBmp", 1},       {"snapJpg", 0}, {"snapFullSize", 1},
                 {"snapSmallSize", 0}, {"jpgCmp", 20}, {"priority", 1}};
    for (const auto& c : cases) EXPECT_EQ(settings::ReadInteger(c.key), c.value) << c.key;
}

TEST(Preferences, EmptyFolderStoresTheDefaultAndQualityZeroKeepsTheStoredOne) {
    TempDir dir;
    test::UseSettingsIn(dir);
    // A stored quality of 77 is set first, so that the zero quality below can be seen to leave it
    // as it was.
    settings::WriteInteger("jpgCmp", 77);
    TPreferenceValues v;
    v.SnapFolder = "";
    v.Quality = 0;
    v.Priority = 3;
    StorePreferences(v);
    EXPECT_EQ(settings::ReadString("SnapOutPutDir"), DefaultOutputFolder());
    EXPECT_EQ(settings::ReadInteger("jpgCmp"), 77);
    EXPECT_EQ(settings::ReadInteger("priority"), 3);
}
