/*
 * Exercises the format picker and parameter boxes of the main window and of the settings dialog
 * through mouse, key and direct calls, and checks what lands in the stored settings. The main
 * window stores each pick and box change at once. The settings dialog stores nothing until Ok, and
 * the main window picks up that profile only through TakeOverStoredProfile. RowOf and PressRow
 * find and press picker rows, with the press position choosing between the expand glyph and the
 * row itself. Items and FormatList let tests compare a box's entries with the format file's lists.
 * MeanVolume runs ffmpeg to compare loudness of a source and its conversion.
 */
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "GuiFixture.h"
#include "guikit/Icons.h"
#include "app/WinMain.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/FormatFile.h"
#include "profiles/ParameterMaps.h"
#include "profiles/WinSettings.h"
#include "profiles/gui/ParameterGroups.h"
#include "profiles/gui/PickerList.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;
using vexlo::test::GuiTest;

namespace {

// Returns the first row whose text matches exactly, or -1 when none does, so callers assert the
// result before using it.
int RowOf(const TFormatPicker& picker, const std::string& text) {
    for (int i = 0; i < picker.RowCount(); ++i)
        if (picker.Rows[static_cast<size_t>(i)].Text == text) return i;
    return -1;
}

void PressRow(TPickerList* list, int row, int x, bool twice = false) {
    // The row's vertical centre is used; the caller's x decides what is hit. In these tests 10
    // lands on the expand glyph, 30 beside it and 60 on the row.
    QPoint at(x, list->RowRect(row).center().y());
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

QStringList FormatList(const std::string& code, const char* key) {
    QStringList items;
    // Reads the key from the format's own section of the format file and splits it into the box
    // entries; "null" is passed when the key is absent.
    for (const auto& s : ParseChoiceList(FormatIni().ReadString(FormatSection(code), key, "null")))
        items << QString::fromStdString(s);
    return items;
}

class ProfileWindows : public GuiTest {
protected:
    // The window is built in the constructor and closed in the destructor, so each test gets a new
    // one.
    ProfileWindows() {
        frm = std::make_unique<TfrmMain>();
        frm->show();
    }
    ~ProfileWindows() override {
        frm->ClosingForUpdate = true;
        frm->close();
    }
    // Opens the main window's picker, expands a category with a press on its glyph and
    // picks a format with a press on its row.
    void PickInMain(const std::string& category, const std::string& format) {
        frm->TogglePicker();
        ASSERT_TRUE(frm->lst1->isVisible());
        int cat = RowOf(frm->FormatPicker, category);
        ASSERT_GE(cat, 0);
        // Only a collapsed category is pressed, since a press on the glyph toggles it and would
        // close an open one.
        if (frm->FormatPicker.Rows[size_t(cat)].Info.Collapsed) PressRow(frm->lst1, cat, 10);
        int row = RowOf(frm->FormatPicker, format);
        ASSERT_GE(row, 0);
        // The list is scrolled to the top and then to the selection. If the target row still ends
        // below the viewport, it is scrolled further by the row's bottom so the press lands on a
        // visible row.
        frm->lst1->verticalScrollBar()->setValue(0);
        frm->lst1->ScrollToSelected();
        QRect r = frm->lst1->RowRect(row);
        if (r.bottom() > frm->lst1->viewport()->height())
            frm->lst1->verticalScrollBar()->setValue(frm->lst1->verticalScrollBar()->value() + r.bottom());
        PressRow(frm->lst1, row, 60);
    }
    std::unique_ptr<TfrmMain> frm;
};

}  // namespace

TEST_F(ProfileWindows, ExpandingAndCollapsingACategoryWithTheMouse) {
    frm->TogglePicker();
    int cat = RowOf(frm->FormatPicker, "Windows Mobile");
    // With every category collapsed, "Windows Mobile" is the sixth row.
    ASSERT_EQ(cat, 5);
    int before = frm->FormatPicker.RowCount();
    // A press at x = 30 misses the glyph, so the row count must not change.
    PressRow(frm->lst1, cat, 30);  // beside the glyph: nothing
    EXPECT_EQ(frm->FormatPicker.RowCount(), before);
    PressRow(frm->lst1, cat, 10);
    ASSERT_EQ(frm->FormatPicker.RowCount(), before + 8);
    for (int p = 0; p < 8; ++p) {
        const auto& info = frm->FormatPicker.Rows[size_t(cat + 1 + p)].Info;
        EXPECT_TRUE(info.IsFormat);
        // The eight formats under this category have consecutive codes from 500; the Pocket PC
        // format picked later is 507.
        EXPECT_EQ(info.Code, 500 + p);
    }
    // The list height follows the new row count, one more than the rows, at 20 each.
    EXPECT_EQ(frm->lst1->height(), (before + 8 + 1) * 20);  // resized after the click
    // A double click toggles wherever it lands, here x = 200, well clear of the glyph.
    PressRow(frm->lst1, cat, 200, true);                    // a double click anywhere toggles
    EXPECT_EQ(frm->FormatPicker.RowCount(), before);
    // Once collapsed, the next category again follows directly.
    EXPECT_EQ(frm->FormatPicker.Rows[size_t(cat + 1)].Text, "General Video formates");
}

TEST_F(ProfileWindows, PickingAFormatStoresItAtOnceAndReloadsTheBoxes) {
    PickInMain("Windows Mobile", "General Pocket PC Video (*.wmv)");
    EXPECT_FALSE(frm->lst1->isVisible());
    // The main window stores the code and name at the moment of the pick, with no Ok step.
    EXPECT_EQ(Stored("settings", "FormatCode"), "507");
    EXPECT_EQ(Stored("settings", "FormatName"), "General Pocket PC Video (*.wmv)");
    EXPECT_EQ(frm->edt1->text(), "General Pocket PC Video (*.wmv)");
    EXPECT_EQ(frm->CurrentFormatCode, "507");
    // The boxes are refilled from the picked format's lists in the format file.
    EXPECT_EQ(Items(frm->Boxes->cmbVideoEncoder), FormatList("507", "VideoEncoder"));
    EXPECT_EQ(Items(frm->Boxes->cmbSamplerate), FormatList("507", "SampleRate"));
    EXPECT_EQ(Items(frm->Boxes->cmbZoom), QStringList({"Full Screen", "Letter Box", "Pan and Scan"}));
    EXPECT_TRUE(frm->Boxes->grpbxVideo->isEnabled());
}

TEST_F(ProfileWindows, EveryBoxChangeIsStoredAtOnce) {
    PickInMain("Windows Mobile", "General Pocket PC Video (*.wmv)");
    const std::string section = "formatInfo507";
    auto* rate = frm->Boxes->cmbFrameRate;
    ASSERT_GT(rate->count(), 1);
    rate->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the test
    // emits it to run the store.
    emit rate->activated(1);
    // Both the index and the item text are stored under the format's section.
    EXPECT_EQ(Stored(section, "iFrameRate"), "1");
    EXPECT_EQ(Stored(section, "paraFrameRate"), rate->itemText(1).toStdString());

    auto* zoom = frm->Boxes->cmbZoom;
    zoom->setCurrentIndex(2);
    emit zoom->activated(2);
    // The third zoom entry, "Pan and Scan", is stored as the value "pan".
    EXPECT_EQ(Stored(section, "paraZoom"), "pan");

    auto* bitRate = frm->Boxes->cmbVideoBitRate;
    bitRate->lineEdit()->clear();
    QTest::keyClicks(bitRate->lineEdit(), "15");
    // Each keystroke is stored. A typed value has no list index, so its index is stored as -1.
    EXPECT_EQ(Stored(section, "paraVideoBitRate"), "15");
    EXPECT_EQ(Stored(section, "iVideoBitRate"), "-1");

    // A letter is refused with its message and changes nothing.
    QTest::keyClicks(bitRate->lineEdit(), "a");
    // The refused letter leaves the text at "15" and brings up the message through the fixture's
    // prompt recorder.
    EXPECT_EQ(bitRate->currentText(), "15");
    ASSERT_FALSE(prompts.shown().empty());
    EXPECT_EQ(prompts.shown().back().text, "Please enter numerical.");
    EXPECT_EQ(Stored(section, "paraVideoBitRate"), "15");
}

TEST_F(ProfileWindows, ThePickerStateIsSavedWhenTheSettingsWindowOpens) {
    frm->TogglePicker();
    PressRow(frm->lst1, RowOf(frm->FormatPicker, "Nokia"), 10);
    EXPECT_EQ(Stored("lstformat", "4"), "<missing>");  // rows only, until saved
    frm->lst1->hide();
    QTimer::singleShot(0, [&] { frm->SettingsWindow()->btnCancelClick(); });
    frm->btnSettingsClick();
    EXPECT_EQ(Stored("lstformat", "4"), "0");
    EXPECT_EQ(Stored("lstformat", "5"), "1");
}

TEST_F(ProfileWindows, SettingsWindowStoresNothingOnCancel) {
    settings::WriteString("FormatCode", "0");
    settings::WriteString("FormatName", "iPhone MPEG-4 Extra Video (*.mp4)");
    // The whole settings text is captured so any write during the dialog would show as a
    // difference.
    std::string before = SettingsText();
    TfrmSettings dlg(frm.get());
    dlg.show();
    EXPECT_EQ(dlg.size(), QSize(475, 370));
    EXPECT_EQ(dlg.windowTitle(), "Settings");
    EXPECT_EQ(dlg.edt1->text(), "iPhone MPEG-4 Extra Video (*.mp4)");
    EXPECT_EQ(dlg.Profile.CurrentFormatCode, "0");
    EXPECT_EQ(Items(dlg.Boxes->cmbZoom), QStringList({"Full screen", "Letterbox", "Pan and Scan"}));
    // Defaults and an encoder change are made in the dialog, then dropped by Cancel.
    dlg.btnDefaultClick();
    dlg.Boxes->cmbVideoEncoder->setCurrentIndex(1);
    emit dlg.Boxes->cmbVideoEncoder->activated(1);
    dlg.btnCancelClick();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(SettingsText(), before);
}

TEST_F(ProfileWindows, SettingsWindowStoresTheWholeProfileOnOk) {
    TfrmSettings dlg(frm.get());
    dlg.show();
    dlg.TogglePicker();
    int cat = RowOf(dlg.FormatPicker, "General Audio formates");
    PressRow(dlg.lst1, cat, 10);
    int row = RowOf(dlg.FormatPicker, "MP3 MPEG Layer-3 Audio (*.mp3)");
    ASSERT_GE(row, 0);
    PressRow(dlg.lst1, row, 60);
    EXPECT_EQ(dlg.edt1->text(), "MP3 MPEG Layer-3 Audio (*.mp3)");
    // In the dialog a pick only changes the boxes; "<missing>" here means the settings still lack
    // FormatCode.
    EXPECT_EQ(Stored("settings", "FormatCode"), "<missing>");  // a pick stores nothing here
    // An audio format disables the video boxes and keeps the audio ones on.
    EXPECT_FALSE(dlg.Boxes->cmbVideoSize->isEnabled());        // an audio format
    EXPECT_TRUE(dlg.Boxes->cmbAudioEncoder->isEnabled());

    dlg.btnOkClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const std::string section = "formatInfo700";
    EXPECT_EQ(Stored(section, "Description"), "MP3 MPEG Layer-3 Audio (*.mp3)");
    // Ok writes every index and value key of the profile, not just the ones changed.
    for (const char* key :
         {"iVideoSize", "iVideoBitRate", "iVideoEncoder", "iFrameRate", "iSampleRate", "iAudioBitRate", "iChannel",
          "iVolume", "iAudioEncoder", "paraVideoSize", "paraVideoBitRate", "paraFrameRate", "paraZoom",
          "paraSampleRate", "paraAudioBitRate", "paraAudioEncoder"})
        EXPECT_NE(Stored(section, key), "<missing>") << key;
    EXPECT_EQ(Stored(section, "paraAudioEncoder"), "libmp3lame");
    EXPECT_EQ(Stored("settings", "FormatCode"), "700");
    EXPECT_EQ(Stored("settings", "FormatName"), "MP3 MPEG Layer-3 Audio (*.mp3)");
    // Ok also saves the dialog's picker state, including the category it expanded.
    EXPECT_EQ(Stored("lstformat", "7"), "0");  // the window's picker state

    // The main window shows the dialog's profile only after this call.
    frm->TakeOverStoredProfile();
    EXPECT_EQ(frm->edt1->text(), "MP3 MPEG Layer-3 Audio (*.mp3)");
    EXPECT_EQ(frm->CurrentFormatCode, "700");
    EXPECT_EQ(Items(frm->Boxes->cmbAudioEncoder), FormatList("700", "AudioEncoder"));
}

TEST_F(ProfileWindows, SettingsWindowShowsATypedBitRateOnlyUntilTheFormatChanges) {
    const std::string section = "formatInfo0";
    settings::WriteString("FormatCode", "0");
    settings::WriteString("FormatName", "iPhone MPEG-4 Extra Video (*.mp4)");
    // A typed bit rate is stored as index -1 with its text in the para key, which the dialog shows
    // on opening.
    SettingsIni().WriteString(section, "iVideoBitRate", "-1");
    SettingsIni().WriteString(section, "paraVideoBitRate", "1500");
    TfrmSettings dlg(frm.get());
    dlg.show();
    EXPECT_EQ(dlg.Boxes->cmbVideoBitRate->currentText(), "1500");
    // Switching to another format and back drops the typed rate. The box then has no index and
    // empty text.
    dlg.Profile.SwitchFormat("1", "iPhone MPEG-4 Wide Screen (*.mp4)");
    dlg.Profile.SwitchFormat("0", "iPhone MPEG-4 Extra Video (*.mp4)");
    // Show refreshes the boxes from the profile after the switches.
    dlg.Boxes->Show();
    EXPECT_EQ(dlg.Boxes->cmbVideoBitRate->currentIndex(), -1);
    EXPECT_EQ(dlg.Boxes->cmbVideoBitRate->currentText(), "");
    dlg.btnCancelClick();
}

TEST_F(ProfileWindows, SettingsWindowChecksABoxWhenItIsLeft) {
    settings::WriteString("FormatCode", "0");
    TfrmSettings dlg(frm.get());
    dlg.show();
    std::string before = SettingsText();
    struct Case {
        QComboBox* box;
        const char* text;
        const char* message;  // nullptr: accepted
    } cases[] = {{dlg.Boxes->cmbVideoSize, "321x241", "Frame Size must be a multiple of 2.\nThe correct value:320x240"},
                 {dlg.Boxes->cmbVideoSize, "abc", "Frame Size is not a valid value!"},
                 {dlg.Boxes->cmbVideoSize, "640x480", nullptr},
                 {dlg.Boxes->cmbVideoBitRate, "12.5", "Video BitRate is not a valid value!"},
                 {dlg.Boxes->cmbAudioBitRate, "12.5", nullptr},
                 {dlg.Boxes->cmbSamplerate, "as source", nullptr},
                 {dlg.Boxes->cmbSamplerate, "", "Audio SampleRate is not a valid value!"}};
    for (const auto& c : cases) {
        size_t shown = prompts.shown().size();
        // SetText changes the box's text without keystrokes, so only the exit checks below can
        // raise a message.
        dlg.Boxes->ModelOf(c.box).SetText(c.text);
        // The video size check runs for every case and is replaced by the matching box's check.
        // Its box is left at "640x480" before the other boxes' cases, so that check passes then
        // and adds no message.
        bool ok = dlg.Profile.cmbVideoSizeExit();
        if (c.box == dlg.Boxes->cmbVideoBitRate) ok = dlg.Profile.cmbVideoBitRateExit();
        if (c.box == dlg.Boxes->cmbAudioBitRate) ok = dlg.Profile.cmbAudioBitRateExit();
        if (c.box == dlg.Boxes->cmbSamplerate) ok = dlg.Profile.cmbSamplerateExit();
        EXPECT_EQ(ok, c.message == nullptr) << c.text;
        if (c.message) {
            // A refused value raises exactly one new message.
            ASSERT_EQ(prompts.shown().size(), shown + 1) << c.text;
            EXPECT_EQ(prompts.shown().back().text, c.message);
        }
    }
    EXPECT_EQ(SettingsText(), before);  // checks store nothing
    dlg.btnCancelClick();
}

namespace {

// Mean volume in dB of a file's sound, as ffmpeg's volumedetect measures it.
double MeanVolume(const std::string& file) {
    std::string errors;
    test::RunProgram({"ffmpeg", "-hide_banner", "-nostats", "-i", file, "-af", "volumedetect", "-f", "null", "-"},
                     nullptr, &errors);
    size_t at = errors.find("mean_volume: ");
    EXPECT_NE(at, std::string::npos) << errors;
    // 13 is the length of "mean_volume: ", so stod reads the number that follows. A missing line
    // fails the expectation above and gives 0.
    return at == std::string::npos ? 0 : std::stod(errors.substr(at + 13));
}

}  // namespace

// A format never stored shows (and on Ok stores) the format file's defaults, not the first
// item of every list, so its files keep the source's loudness and channels.
TEST_F(ProfileWindows, SettingsWindowOffersTheFormatFilesDefaultsForAFormatNeverStored) {
    UseOutputFolder();
    const std::string format = "Nokia N Series MPEG-4 Video(*.mp4)";
    TfrmSettings dlg(frm.get());
    dlg.show();
    dlg.TogglePicker();
    int cat = RowOf(dlg.FormatPicker, "Mobile Phone");
    ASSERT_GE(cat, 0);
    if (dlg.FormatPicker.Rows[size_t(cat)].Info.Collapsed) PressRow(dlg.lst1, cat, 10);
    int row = RowOf(dlg.FormatPicker, format);
    ASSERT_GE(row, 0);
    dlg.lst1->ScrollToSelected();
    QRect r = dlg.lst1->RowRect(row);
    if (r.bottom() > dlg.lst1->viewport()->height())
        dlg.lst1->verticalScrollBar()->setValue(dlg.lst1->verticalScrollBar()->value() + r.bottom());
    PressRow(dlg.lst1, row, 60);
    ASSERT_EQ(dlg.edt1->text().toStdString(), format);
    const std::string code = dlg.Profile.CurrentFormatCode;
    const std::string section = FormatSection(code);
    EXPECT_EQ(dlg.Boxes->cmbChannel->currentText(), "stereo 2 channels");
    EXPECT_EQ(dlg.Boxes->cmbVolume->currentText(), "100%");
    // A never-stored format shows the format file's own indices; -1 when the file has none.
    EXPECT_EQ(dlg.Boxes->cmbAudioBitRate->currentIndex(), FormatIni().ReadInteger(section, "iAudioBitRate", -1));
    EXPECT_EQ(dlg.Boxes->cmbVideoBitRate->currentIndex(), FormatIni().ReadInteger(section, "iVideoBitRate", -1));
    // "<missing>" shows that the defaults are only displayed until Ok.
    EXPECT_EQ(Stored(section, "iVolume"), "<missing>");  // shown, not stored yet

    dlg.btnOkClick();
    EXPECT_EQ(Stored(section, "paraChannel"), "2");
    // On Ok the stored volume index equals the format file's default.
    EXPECT_EQ(Stored(section, "iVolume"), FormatIni().ReadString(section, "iVolume", ""));
    frm->TakeOverStoredProfile();

    const std::string source = test::MediaFixture(
        "gui_defaults_tone.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    frm->OpenFilesDialog = [source] { return QStringList{QString::fromStdString(source)}; };
    frm->btnAddClick();
    // The output is probed right after the click, so the test relies on the conversion being
    // complete when click returns.
    frm->btnStart->click();
    const std::string out = dir.path() + "out/gui_defaults_tone_(new).mp4";
    ASSERT_EQ(test::FfprobeValue(out, "stream=channels", "a:0"), "2");
    // The conversion's mean volume is within 1 dB of the source's, so the default volume leaves
    // loudness as it was.
    EXPECT_NEAR(MeanVolume(out), MeanVolume(source), 1.0);
}

TEST_F(ProfileWindows, ThePickerAnswersEscAndEnter) {
    frm->TogglePicker();
    ASSERT_TRUE(frm->lst1->isVisible());
    // Esc hides the picker without picking anything.
    QTest::keyClick(frm->lst1, Qt::Key_Escape);
    EXPECT_FALSE(frm->lst1->isVisible());

    frm->TogglePicker();
    // The selection is set directly instead of by mouse.
    frm->FormatPicker.ItemIndex = RowOf(frm->FormatPicker, "GPhone");
    QTest::keyClick(frm->lst1, Qt::Key_Return);  // a category opens and the list stays
    ASSERT_TRUE(frm->lst1->isVisible());
    QTest::keyClick(frm->lst1, Qt::Key_Down);
    // Down moves from the category to its first format.
    EXPECT_EQ(frm->FormatPicker.ItemIndex, RowOf(frm->FormatPicker, "GPhone MPEG-4 Movie (*.mp4)"));
    // Enter on a format row picks and stores it, then hides the picker, unlike Return on a
    // category.
    QTest::keyClick(frm->lst1, Qt::Key_Enter);
    EXPECT_FALSE(frm->lst1->isVisible());
    EXPECT_EQ(frm->edt1->text(), "GPhone MPEG-4 Movie (*.mp4)");
    EXPECT_EQ(Stored("settings", "FormatName"), "GPhone MPEG-4 Movie (*.mp4)");
}

// The share format's video bit-rate box holds the size the file must fit, and says so.
TEST_F(ProfileWindows, TheShareFormatsRateBoxOffersFileSizes) {
    QLabel* label = frm->Boxes->lblVideoBitRate;
    ASSERT_NE(label, nullptr);
    PickInMain("Modern Devices and Web", "Share: fits a size limit, H.264 (*.mp4)");
    EXPECT_EQ(frm->CurrentFormatCode, "805");
    EXPECT_EQ(label->text(), "File Size (MB):");
    // For the share format the rate box lists file sizes in MB and starts at the smallest, "8".
    EXPECT_EQ(Items(frm->Boxes->cmbVideoBitRate), QStringList({"8", "10", "25", "50", "100"}));
    EXPECT_EQ(frm->Boxes->cmbVideoBitRate->currentText(), "8");
    PickInMain("Modern Devices and Web", "Phone and Tablet H.264 1080p (*.mp4)");
    // Picking an ordinary format puts the bit-rate label back.
    EXPECT_EQ(label->text(), "BitRate (Kbps):");
}

TEST(CategoryIcons, TheModernCategoryHasAnIconOfItsOwn) {
    using vexlo::gui::CategoryIcon;
    // The ninth category's icon is 20x20 and must differ from each of the eight icons before it.
    const QImage modern = CategoryIcon(8).toImage();
    EXPECT_EQ(modern.size(), QSize(20, 20));
    for (int i = 0; i < 8; ++i) EXPECT_NE(modern, CategoryIcon(i).toImage()) << i;
}
