/*
 * Checks the format catalogue of each edition and the picker list built on it. Catalogue tests
 * cover category and format counts, code-to-name lookups and FillFormatTable, which files a code's
 * name under [category][position], so code 507 lands at [5][7]. Picker tests run on
 * ProfileFixture. FillFormatList builds the category rows, Expand and Collapse insert and remove a
 * category's format rows, and MouseDown and DoubleClick toggle a category or pick a format. A
 * picker made with true stores its pick under FormatCode and FormatName, and SaveCollapsedState
 * writes the lstformat entries that a later FillFormatList reads back.
 */
#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/FormatFile.h"
#include "profiles/FormatPicker.h"
#include "ProfileFixture.h"

using namespace vexlo;

TEST(Catalogue, EditionsHoldTheirCategoriesAndFormats) {
    struct Case {
        TEdition edition;
        size_t categories, formats;
    } cases[] = {{TEdition::Mobile, 9, 48}, {TEdition::General, 28, 121}};
    for (const auto& c : cases) {
        EXPECT_EQ(Catalogue(c.edition).size(), c.categories);
        EXPECT_EQ(CatalogueCodes(c.edition).size(), c.formats);
        for (const auto& cat : Catalogue(c.edition)) EXPECT_LE(cat.Formats.size(), 10u) << cat.Name;
    }
#if !defined(VEXLO_EDITION_GENERAL)
    EXPECT_EQ(RunningEdition(), TEdition::Mobile);
#endif
}

// Codes without a format, such as 8, 809, 900 and -1, give an empty name. The same code can name
// different formats in each edition, as 800 does.
TEST(Catalogue, CodesNameTheirFormats) {
    struct Case {
        TEdition edition;
        int code;
        const char* name;
    } cases[] = {
        {TEdition::Mobile, 0, "iPhone MPEG-4 Extra Video (*.mp4)"},
        {TEdition::Mobile, 205, "Nokia N Series MPEG-4 Video(*.mp4)"},
        {TEdition::Mobile, 400, "Nokia N Series MPEG-4 Video (*.mp4)"},
        {TEdition::Mobile, 507, "General Pocket PC Video (*.wmv)"},
        {TEdition::Mobile, 609, "DV - PAL -Digital Video Format (*.dv)"},
        {TEdition::Mobile, 706, "AC-3 Audio Codec (*.ac3)"},
        {TEdition::Mobile, 8, ""},
        {TEdition::Mobile, 800, "Phone and Tablet H.264 1080p (*.mp4)"},
        {TEdition::Mobile, 805, "Share: fits a size limit, H.264 (*.mp4)"},
        {TEdition::Mobile, 808, "Audio: FLAC lossless (*.flac)"},
        {TEdition::Mobile, 809, ""},
        {TEdition::Mobile, 900, ""},
        {TEdition::General, 800, "Archos H.264 Video (*.mp4)"},
        {TEdition::Mobile, -1, ""},
        {TEdition::General, 2, "iPod MPEG-4 Excellent (320 x 240)(*.mp4)"},
        {TEdition::General, 2201, "DVD - PAL MPEG-2 Moive (*.mpg)"},
        {TEdition::General, 1009, "iRiver PMP-120/140/IMP-1000/1100 Video (*.avi)"},
        {TEdition::General, 2706, "AC-3 Audio Codec (*.ac3)"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatNameOf(c.code, c.edition), c.name) << c.code;
    EXPECT_EQ(FormatSection(2201), "formatInfo2201");
}

// The table is indexed [category][position]. FillFormatTable empties every slot it has no name
// for, so the stale text at [9][9] is gone, and [1][1], which no Mobile format fills, stays empty.
TEST(Catalogue, FormatTableHoldsNamesAtCategoryAndPosition) {
    TFormatTable table;
    table[9][9] = "stale";
    FillFormatTable(table, TEdition::Mobile);
    EXPECT_EQ(table[5][7], "General Pocket PC Video (*.wmv)");
    EXPECT_EQ(table[9][9], "");
    EXPECT_EQ(table[1][1], "");
}

using PickerTest = vexlo::test::ProfileFixture;

// Each reader takes a code as text and reads that code's section. For code 200, the written
// section supplies Format and FileExt, and the stored parazoom gives the zoom. Codes 1 and 201
// have no written section and fall back to mp4, null and lbox.
TEST_F(PickerTest, FormatFileReadersFallBack) {
    struct Case {
        std::string (*read)(const std::string&);
        const char* code;
        const char* expected;
    } cases[] = {{ReadFileExt, "1", "mp4"},   {ReadFormatKeyword, "1", "null"},  {ReadZoomMode, "1", "lbox"},
                 {ReadFileExt, "200", "3gp"}, {ReadFormatKeyword, "200", "3g2"}, {ReadZoomMode, "200", "pan"},
                 {ReadFileExt, "201", "mp4"}};
    WriteFormatFile("[formatInfo200]\nFormat=3g2\nFileExt=3gp\n");
    Store("200", "parazoom", "pan");
    for (const auto& c : cases) EXPECT_EQ(c.read(c.code), c.expected) << c.code;
}

// ItemIndex -1 means no row is selected, and each category row's Code is its category number.
TEST_F(PickerTest, WithoutSettingsEveryCategoryIsCollapsedAndNoRowSelected) {
    TFormatPicker picker(true);
    EXPECT_EQ(picker.FillFormatList(), FormatNameOf(1));  // the name of the code conversions use
    ASSERT_EQ(picker.RowCount(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(picker.Rows[i].Info.IsCategory);
        EXPECT_TRUE(picker.Rows[i].Info.Collapsed);
        EXPECT_EQ(picker.Rows[i].Info.Code, i);
        EXPECT_EQ(picker.Rows[i].Text, picker.Rows[i].Info.Title);
    }
    EXPECT_EQ(picker.ItemIndex, -1);
}

// Category 5 holds codes 500 to 507. Expanding it puts them in rows 6 to 13, giving 9 + 8 = 17
// rows, and the category that was row 6 moves to row 14. Collapsing it brings that category back
// to row 6.
TEST_F(PickerTest, ExpandingAndCollapsingWindowsMobile) {
    TFormatPicker picker(true);
    picker.FillFormatList();
    picker.Expand(5);
    ASSERT_EQ(picker.RowCount(), 17);
    for (int p = 0; p < 8; ++p) {
        const auto& row = picker.Rows[6 + p];
        EXPECT_TRUE(row.Info.IsFormat);
        EXPECT_EQ(row.Info.Code, 500 + p);
        EXPECT_EQ(row.Text, FormatNameOf(500 + p));
    }
    EXPECT_EQ(picker.Rows[14].Text, "General Video formates");
    picker.Collapse(5);
    ASSERT_EQ(picker.RowCount(), 9);
    EXPECT_EQ(picker.Rows[6].Text, "General Video formates");
    EXPECT_TRUE(picker.Rows[5].Info.Collapsed);
}

// MouseDown takes a row and an x position. On a category row, only a press inside the glyph (x 5
// here, not x 40) toggles it, and the call returns nothing; row 2 opens to 15 rows, so it holds
// six formats. A press on a format row returns its code and name and, for a picker made with true,
// stores both in settings.
TEST_F(PickerTest, MousePressTogglesOnlyInsideTheGlyphAndPicksFormats) {
    TFormatPicker picker(true);
    picker.FillFormatList();
    EXPECT_FALSE(picker.MouseDown(2, 40));  // beside the glyph: nothing
    EXPECT_EQ(picker.RowCount(), 9);
    EXPECT_FALSE(picker.MouseDown(2, 5));
    EXPECT_EQ(picker.RowCount(), 15);
    picker.DoubleClick(2);
    EXPECT_EQ(picker.RowCount(), 9);

    picker.Expand(5);
    auto picked = picker.MouseDown(13, 60);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->Code, "507");
    EXPECT_EQ(picked->Name, "General Pocket PC Video (*.wmv)");
    EXPECT_EQ(settings::ReadString("FormatCode"), "507");
    EXPECT_EQ(settings::ReadString("FormatName"), "General Pocket PC Video (*.wmv)");
}

// A picker made with false returns the pick but leaves FormatCode at the value it held before, "1"
// here.
TEST_F(PickerTest, SettingsWindowPickStoresNothing) {
    TFormatPicker picker(false);
    picker.FillFormatList();
    picker.Expand(0);
    auto picked = picker.MouseDown(1, 30);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->Code, "0");
    EXPECT_EQ(settings::ReadString("FormatCode"), "1");
}

// The second picker sees none of the first one's expansions until SaveCollapsedState writes one
// lstformat entry per category, "0" for expanded and "1" for collapsed. After the refill,
// categories 0 (5 formats) and 6 (10 formats) are open. Row 0 is category 0, rows 1 to 5 are its
// formats, rows 6 to 11 are categories 1 to 6, and rows 12 and 13 are codes 600 and 601; 601's
// name is the one the trimmed stored name matches.
TEST_F(PickerTest, CollapsedStateSurvivesARefillOnlyWhenSaved) {
    TFormatPicker picker(true);
    picker.FillFormatList();
    picker.Expand(6);
    picker.Expand(0);
    TFormatPicker again(true);
    again.FillFormatList();
    EXPECT_EQ(again.RowCount(), 9);

    picker.SaveCollapsedState();
    EXPECT_EQ(Settings().ReadString("lstformat", "0", ""), "0");
    EXPECT_EQ(Settings().ReadString("lstformat", "1", ""), "1");
    settings::WriteString("FormatName", "  MPEG-2 Video (*.mpg) ");
    again.FillFormatList();
    ASSERT_EQ(again.RowCount(), 9 + 5 + 10);
    EXPECT_EQ(again.Rows[1].Info.Code, 0);
    EXPECT_EQ(again.Rows[13].Info.Code, 601);
    EXPECT_EQ(again.ItemIndex, 13);  // the stored name, blanks trimmed
}

// Writing false for category 7 marks it expanded, and MP3 is its first format, so it sits at row
// 8, just under its category row. Opening and closing category 0 shifts that row, yet ItemIndex
// follows it. Collapsing category 7 itself moves the selection onto the category row.
TEST_F(PickerTest, SelectionFollowsItsRowThroughExpandAndCollapse) {
    settings::WriteString("FormatName", "MP3 MPEG Layer-3 Audio (*.mp3)");
    Settings().WriteBool("lstformat", "7", false);
    TFormatPicker picker(true);
    picker.FillFormatList();
    ASSERT_EQ(picker.ItemIndex, 8);
    picker.Expand(0);
    EXPECT_EQ(picker.Rows[picker.ItemIndex].Text, "MP3 MPEG Layer-3 Audio (*.mp3)");
    picker.Collapse(0);
    EXPECT_EQ(picker.Rows[picker.ItemIndex].Text, "MP3 MPEG Layer-3 Audio (*.mp3)");
    picker.Collapse(7);
    EXPECT_EQ(picker.ItemIndex, 7);
}

// The height is (rows + 1) x 20 as long as rows x 20 fits under the cap; otherwise it is the cap.
// For example, 18 rows give 360 <= 362, so 380, while 19 rows give 380 > 362, so 362. With cap 386
// the same 19 rows give 400, which is above the cap.
TEST(Picker, HeightHasASpareRowUpToItsCap) {
    struct Case {
        int rows, cap, height;
    } cases[] = {{8, 362, 180},  {18, 362, 380}, {19, 362, 362}, {19, 386, 400},
                 {20, 386, 386}, {12, 247, 260}, {13, 247, 247}};
    for (const auto& c : cases) EXPECT_EQ(PickerHeight(c.rows, c.cap), c.height) << c.rows << " " << c.cap;
}

// Each case gets a fresh settings folder so nothing stored by one case leaks into the next. With
// nothing stored, the result is code 1's name. A stored name that no format has yields to the
// stored code's name, while a name that is a format stays even if the code disagrees. An unknown
// name with an unreadable code stays as stored.
TEST_F(PickerTest, AStoredNameOfNoFormatGivesWayToTheStoredCodesName) {
    struct Case {
        const char* name;  // nullptr: not stored
        const char* code;
        std::string expected;
    } cases[] = {{nullptr, nullptr, FormatNameOf(1)},
                 {"Apple iPod Video MPEG-4 Movie (*.mp4)", "205", FormatNameOf(205)},
                 {"iPhone MPEG-4 Movie (*.mp4)", "205", "iPhone MPEG-4 Movie (*.mp4)"},
                 {"Something else", "not a code", "Something else"}};
    for (const auto& c : cases) {
        test::TempDir fresh;
        test::UseSettingsIn(fresh);
        if (c.name) settings::WriteString("FormatName", c.name);
        if (c.code) settings::WriteString("FormatCode", c.code);
        EXPECT_EQ(StoredFormatName(), c.expected) << (c.name ? c.name : "(none)");
    }
}

// Today's formats come after every described category, so that a stored code keeps its format.
TEST_F(PickerTest, TheModernCategoryIsTheLastAndExpandsToItsNineFormats) {
    TFormatPicker picker(true);
    picker.FillFormatList();
    ASSERT_EQ(picker.RowCount(), 9);
    EXPECT_EQ(picker.Rows[8].Text, "Modern Devices and Web");
    EXPECT_EQ(picker.Rows[8].Info.Code, 8);
    // Category 8 holds codes 800 to 808 in rows 9 to 17, so the press on row 14 picks 805.
    picker.Expand(8);
    ASSERT_EQ(picker.RowCount(), 18);
    for (int p = 0; p < 9; ++p) EXPECT_EQ(picker.Rows[9 + p].Info.Code, 800 + p);
    EXPECT_EQ(picker.Rows[11].Text, "H.265/HEVC 1080p (*.mp4)");
    EXPECT_EQ(picker.Rows[17].Text, "Audio: FLAC lossless (*.flac)");
    auto picked = picker.MouseDown(14, 60);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->Code, "805");
    EXPECT_EQ(settings::ReadString("FormatCode"), "805");
}
