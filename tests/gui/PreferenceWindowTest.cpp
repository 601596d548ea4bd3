/*
 * Tests the preference dialog, the About box and the output-folder picker on the GuiTest fixture's
 * settings, prompt recorder, shell recorder and temporary folder. Each preference test owns one
 * TfrmPreference and opens it with Open, which may be called again after Ok or Cancel hide it. Ok
 * stores the controls and hides the dialog. Cancel hides without storing. Default resets the
 * controls and stores nothing by itself. Folder choice and CD-ROM detection are replaced through
 * the BrowseFolder and IsCdRom hooks.
 */
#include <gtest/gtest.h>

#include "GuiFixture.h"
#include "app/WinAbout.h"
#include "app/WinDirectory.h"
#include "app/WinPreference.h"
#include "notice/UpdateNotice.h"
#include "platform/Paths.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

class PreferenceWindowTest : public test::GuiTest {
protected:
    // Pending events are processed after show so the dialog is laid out and settled before checks.
    void Open() {
        frm.show();
        QApplication::processEvents();
    }
    // One dialog per test, kept across reopenings, so its controls keep their state between Open
    // calls.
    TfrmPreference frm;
};

class SmallWindowsTest : public test::GuiTest {};

}  // namespace

// Without settings, all four boxes are checked, quality is 30 in both controls, priority is Normal
// and snapshots go to the default output folder.
TEST_F(PreferenceWindowTest, FirstOpeningWithoutSettingsChecksAllFourBoxes) {
    Open();
    for (QCheckBox* b : {frm.ckFullSize, frm.ckSmallSize, frm.ckBmp, frm.ckJpg}) EXPECT_TRUE(b->isChecked());
    EXPECT_EQ(frm.spedCmp->value(), 30);
    EXPECT_EQ(frm.trcCmp->value(), 30);
    EXPECT_TRUE(frm.spedCmp->isEnabled());
    EXPECT_EQ(frm.PriorityItems->checkedButton()->text(), "Normal");
    EXPECT_EQ(frm.edtSnapDirectory->text().toStdString(), DefaultOutputFolder());
    EXPECT_EQ(frm.windowTitle(), "Preference");
    EXPECT_EQ(frm.size(), QSize(480, 420));
    EXPECT_EQ(frm.ckCheckUpdates->isChecked(), settings::DefaultOf("checkUpdates") == "1");
}

// The stored snapshot folder and priority 3 are replaced on Ok. Default's values differ from a
// first opening: JPG and small size end up off and quality 20, where a first opening has all boxes
// on and 30.
TEST_F(PreferenceWindowTest, DefaultThenOkStoresTheDefaults) {
    settings::WriteString("SnapOutPutDir", dir.path() + "snaps");
    settings::WriteInteger("priority", 3);
    Open();
    frm.btnDefault->click();
    EXPECT_EQ(SettingsText().find("snapBmp"), std::string::npos);  // Default writes nothing
    frm.btnOk->click();
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(settings::ReadString("SnapOutPutDir"), DefaultOutputFolder());
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {{"snapBmp", "1"},       {"snapJpg", "0"}, {"snapFullSize", "1"},
                 {"snapSmallSize", "0"}, {"jpgCmp", "20"}, {"priority", "1"}};
    for (const auto& c : cases) EXPECT_EQ(Stored("settings", c.key), c.value) << c.key;
    EXPECT_EQ(Stored("settings", "checkUpdates"), settings::DefaultOf("checkUpdates"));
}

// Ok stores the toggled box as "1", which UpdateCheckAtStart then reports; toggling again and
// cancelling leaves it true.
TEST_F(PreferenceWindowTest, UpdateCheckAtStartIsStored) {
    settings::WriteBool("checkUpdates", false);
    Open();
    EXPECT_FALSE(frm.ckCheckUpdates->isChecked());
    frm.ckCheckUpdates->click();
    frm.btnOk->click();
    EXPECT_EQ(Stored("settings", "checkUpdates"), "1");
    EXPECT_TRUE(UpdateCheckAtStart());
    Open();
    frm.ckCheckUpdates->click();
    frm.btnCancel->click();
    EXPECT_TRUE(UpdateCheckAtStart());  // Cancel writes nothing
}

// The box starts checked. Ok stores "0", showing again keeps it unchecked, and Default checks it
// again.
TEST_F(PreferenceWindowTest, KeepingTheJobListIsOnUntilTurnedOff) {
    Open();
    EXPECT_TRUE(frm.ckKeepJobList->isChecked());
    EXPECT_EQ(frm.ckKeepJobList->text(), "Keep the job list between runs");
    EXPECT_TRUE(frm.rect().contains(frm.ckKeepJobList->geometry())) << "the box fits the window";
    frm.ckKeepJobList->setChecked(false);
    frm.btnOk->click();
    EXPECT_EQ(Stored("settings", "keepJobList"), "0");
    frm.show();
    QApplication::processEvents();
    EXPECT_FALSE(frm.ckKeepJobList->isChecked());
    frm.btnDefault->click();
    EXPECT_TRUE(frm.ckKeepJobList->isChecked());
}

// Each pair is tried in both orders. With both on, clicking b turns b off. Clicking a would then
// leave neither on, so a stays checked.
TEST_F(PreferenceWindowTest, PairedBoxesAlwaysKeepOneChecked) {
    Open();
    struct Pair {
        QCheckBox *a, *b;
    } pairs[] = {{frm.ckFullSize, frm.ckSmallSize},
                 {frm.ckSmallSize, frm.ckFullSize},
                 {frm.ckBmp, frm.ckJpg},
                 {frm.ckJpg, frm.ckBmp}};
    for (const auto& p : pairs) {
        p.a->setChecked(true);
        p.b->setChecked(true);
        p.b->click();  // off: the other is still on
        EXPECT_FALSE(p.b->isChecked());
        p.a->click();  // would leave both off: stays on
        EXPECT_TRUE(p.a->isChecked()) << p.a->objectName().toStdString();
        EXPECT_FALSE(p.b->isChecked());
    }
}

TEST_F(PreferenceWindowTest, JpgBoxEnablesQualityAndTheTwoQualityControlsMirror) {
    Open();
    // BMP is turned on first so the pair rule lets JPG go off.
    frm.ckBmp->setChecked(true);
    frm.ckJpg->click();
    EXPECT_FALSE(frm.spedCmp->isEnabled());
    EXPECT_FALSE(frm.trcCmp->isEnabled());
    frm.ckJpg->click();
    EXPECT_TRUE(frm.trcCmp->isEnabled());
    // The slider and the spin box copy each other's value in both directions.
    frm.trcCmp->setValue(77);
    EXPECT_EQ(frm.spedCmp->value(), 77);
    frm.spedCmp->setValue(5);
    EXPECT_EQ(frm.trcCmp->value(), 5);
    frm.spedCmp->setValue(500);  // outside 1..100: both stop at the end
    EXPECT_EQ(frm.trcCmp->value(), 100);
}

// Brows stores its choice at once, so Cancel does not undo it. An empty choice leaves the field
// unchanged, and Open opens the folder the field holds.
TEST_F(PreferenceWindowTest, BrowsWritesAtOnceAndCancelKeepsIt) {
    Open();
    const std::string chosen = dir.path() + "pictures";
    frm.BrowseFolder = [&](const std::string&) { return chosen; };
    frm.btnBrows->click();
    EXPECT_EQ(Stored("settings", "SnapOutPutDir"), chosen);
    EXPECT_EQ(frm.edtSnapDirectory->text().toStdString(), chosen);
    frm.btnCancel->click();
    EXPECT_EQ(settings::ReadString("SnapOutPutDir"), chosen);
    frm.BrowseFolder = [](const std::string&) { return std::string(); };  // nothing chosen
    Open();
    frm.btnBrows->click();
    EXPECT_EQ(frm.edtSnapDirectory->text().toStdString(), chosen);
    frm.btnOpen->click();
    EXPECT_EQ(shell.opened, std::vector<std::string>{chosen});
}

TEST_F(PreferenceWindowTest, BoxesStoredOffKeepTheirLastStateAtTheNextOpening) {
    Open();
    frm.ckJpg->click();  // user unchecks JPG ...
    frm.btnOk->click();  // ... stored as 0
    // Written straight to the settings while the dialog is hidden, with no Ok.
    settings::WriteInteger("snapSmallSize", 0);
    Open();
    // JPG stays off and the quality controls stay disabled, while small size shows the state its
    // box had when the dialog hid rather than the stored 0.
    EXPECT_FALSE(frm.ckJpg->isChecked());
    EXPECT_TRUE(frm.ckSmallSize->isChecked());  // key 0, but the box was checked when it closed
    EXPECT_FALSE(frm.spedCmp->isEnabled());
}

// The title label is Title and VersionText joined with nothing between them. The link text passed
// in is ignored: activating "x" still opens the home page.
TEST_F(SmallWindowsTest, AboutShowsTitleVersionAndOpensTheHomePage) {
    TfrmAbout about;
    about.show();
    QApplication::processEvents();
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(360, 190));
    EXPECT_EQ(about.lblTitle->text().toStdString(), GlobalObject().Title() + GlobalObject().VersionText());
    EXPECT_TRUE(about.lblHomePage->text().contains(QString::fromStdString(GlobalObject().HomePageUrl())));
    emit about.lblHomePage->linkActivated("x");
    EXPECT_EQ(shell.opened, std::vector<std::string>{GlobalObject().HomePageUrl()});
    about.btnOk->click();
    EXPECT_FALSE(about.isVisible());
}

TEST_F(SmallWindowsTest, FolderPickerRefusesCdRomsAndCancelForgetsTheChoice) {
    TfmDirectory picker;
    EXPECT_EQ(picker.windowTitle(), "Brows");
    EXPECT_EQ(picker.lblCaption->text(), "Please select an output directory:");
    picker.show();
    // Events are processed after SelectFolder so the selection reaches SelectedFolder and the Ok
    // button.
    picker.SelectFolder(dir.path());
    QApplication::processEvents();
    // dir.path() ends in a separator, as the concatenations elsewhere show; the picker reports the
    // folder without it, so one character is cut.
    const std::string folder = dir.path().substr(0, dir.path().size() - 1);
    EXPECT_EQ(picker.SelectedFolder(), folder);
    EXPECT_TRUE(picker.btnOk->isEnabled());

    // With IsCdRom answering true, Ok refuses: the picker stays up, Chosen stays empty and one
    // information prompt is shown.
    picker.IsCdRom = [](const std::string&) { return true; };
    picker.btnOk->click();
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.Chosen, "");
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].text, "Output folder cannot be located in CD-ROM.Please select another folder.");
    EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Information);

    picker.IsCdRom = [](const std::string&) { return false; };
    picker.btnOk->click();
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(picker.Chosen, folder);

    picker.show();
    // Cancel empties Chosen even after an earlier Ok filled it.
    picker.btnCancel->click();
    EXPECT_EQ(picker.Chosen, "");
    EXPECT_FALSE(IsOnOpticalDisc(dir.path()));
}
