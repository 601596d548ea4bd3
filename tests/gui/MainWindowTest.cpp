/*
 * Tests drive the main window, the splash cover and the error reporter with Qt Test, on a GuiTest
 * fixture that records prompts, opened addresses and stored settings instead of showing dialogs or
 * launching programs. Each test opens a fresh TfrmMain with Open, acts on its widgets or menu
 * actions, then checks widget state and what was stored. Settings written before Open are the ones
 * the new window shows. Dialog hooks such as OpenFilesDialog and BrowseFolderDialog are replaced
 * with lambdas before the click that uses them. Each window is closed with CloseQuietly.
 */
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "GuiFixture.h"
#include "app/WinCover.h"
#include "app/WinMain.h"
#include "app/gui/Application.h"
#include "guikit/Skins.h"
#include "batch/gui/FilesList.h"
#include "settings/ErrorReporter.h"
#include "media/FFmpegException.h"
#include "platform/Paths.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/gui/ParameterGroups.h"
#include "profiles/gui/PickerList.h"

using namespace vexlo;
using namespace vexlo::gui;
using vexlo::test::GuiTest;

namespace {

class MainWindow : public GuiTest {
protected:
    // Shows the window so visibility and size checks hold; the unique_ptr deletes it at test end
    // even when an assertion returns early.
    std::unique_ptr<TfrmMain> Open() {
        auto frm = std::make_unique<TfrmMain>();
        frm->show();
        return frm;
    }
    // Sets ClosingForUpdate before closing, so the close takes that path rather than the plain
    // close that ExitQuestion shows stopping at a yes/no question.
    static void CloseQuietly(TfrmMain& frm) {
        frm.ClosingForUpdate = true;
        frm.close();
    }
    // Presses the mouse on row `row` of a picker, x pixels from its left edge.
    static void PressRow(TPickerList* list, int row, int x) {
        QRect r = list->RowRect(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, r.center().y()));
    }
    static int RowOf(const TFormatPicker& picker, const std::string& text) {
        for (int i = 0; i < picker.RowCount(); ++i)
            if (picker.Rows[static_cast<size_t>(i)].Text == text) return i;
        return -1;
    }
};

}  // namespace

// With no settings stored, every control shows its built-in default.
TEST_F(MainWindow, FirstRunWithoutSettingsFile) {
    auto frm = Open();
    EXPECT_EQ(frm->size(), QSize(786, 522));
    // The project's one version, with nothing after it.
    EXPECT_EQ(frm->windowTitle().toStdString(), GlobalObject().Title() + " " + VEXLO_VERSION);
    EXPECT_FALSE(frm->windowIcon().isNull());                     // the theme's, or the built-in one
    EXPECT_EQ(frm->edt1->text().toStdString(), FormatNameOf(1));  // the format conversions use
    // Nothing is selected in the picker, even though the current format code is "1".
    EXPECT_EQ(frm->FormatPicker.ItemIndex, -1);
    // One row per catalogue entry means no format group is expanded.
    EXPECT_EQ(frm->FormatPicker.RowCount(), int(Catalogue().size()));  // all collapsed
    EXPECT_EQ(frm->CurrentFormatCode, "1");
    // The volume slider runs 0..128 and starts at its top.
    EXPECT_EQ(frm->trcVolume->minimum(), 0);
    EXPECT_EQ(frm->trcVolume->maximum(), 128);
    EXPECT_EQ(frm->trcVolume->value(), 128);  // what the preview plays at
    EXPECT_FALSE(frm->ckMute->isChecked());
    EXPECT_EQ(frm->edDirectory->text().toStdString(), DefaultOutputFolder());
    EXPECT_EQ(CurrentSkin(), 0);
    // Preview controls in their stopped arrangement.
    EXPECT_TRUE(frm->imgbtnPlay->isEnabled());
    // Pause, stop, snapshot and the seek bar stay off until a clip plays; the object name in the
    // message says which control failed.
    for (QWidget* w : {static_cast<QWidget*>(frm->imgbtnPAuse), static_cast<QWidget*>(frm->imgbtnStop),
                       static_cast<QWidget*>(frm->imgbtnSnap), static_cast<QWidget*>(frm->trcPreview)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(frm->lblTime->text(), "00:00:00");
    EXPECT_EQ(frm->lblPTS->text(), "00:00:00");
    EXPECT_TRUE(frm->PlayerStopped);
    EXPECT_FALSE(frm->mmoLog->isVisible());
    CloseQuietly(*frm);
}

// Trace of the cases: a stored 77 shows 77, while 200 (above 0..128) and -5 (below it) both show
// 64, so an out-of-range volume is replaced by 64 rather than pulled to the nearest end. Mute
// shows checked only when the stored value is exactly 1.
TEST_F(MainWindow, StoredPreferencesAreShown) {
    struct Case {
        int volume, slider, mute;
    } cases[] = {{77, 77, 1}, {200, 64, 0}, {-5, 64, 0}};
    for (const auto& c : cases) {
        // Written before Open so the newly built window reads them.
        settings::WriteInteger("volume", c.volume);
        settings::WriteInteger("mute", c.mute);
        auto frm = Open();
        // The stored volume goes into the failure message to name the failing case.
        EXPECT_EQ(frm->trcVolume->value(), c.slider) << c.volume;
        EXPECT_EQ(frm->ckMute->isChecked(), c.mute == 1);
        CloseQuietly(*frm);
    }
}

// A mute click stores at once and toggles "1" then "0"; setValue alone stores no volume, so a drag
// writes the setting once, on release.
TEST_F(MainWindow, MuteAndVolumeAreStored) {
    auto frm = Open();
    QTest::mouseClick(frm->ckMute, Qt::LeftButton);
    EXPECT_EQ(Stored("settings", "mute"), "1");
    QTest::mouseClick(frm->ckMute, Qt::LeftButton);
    EXPECT_EQ(Stored("settings", "mute"), "0");
    frm->trcVolume->setValue(100);
    EXPECT_EQ(Stored("settings", "volume"), "<missing>");  // only releasing the mouse stores
    QTest::mouseRelease(frm->trcVolume, Qt::LeftButton);
    EXPECT_EQ(Stored("settings", "volume"), "100");
    CloseQuietly(*frm);
}

TEST_F(MainWindow, ExitQuestion) {
    {
        // No is queued before close, so close returns false, the window stays up and exactly one
        // question is recorded.
        prompts.Answer(PromptResult::No);
        auto frm = Open();
        EXPECT_FALSE(frm->close());
        EXPECT_TRUE(frm->isVisible());
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].title, "Warning");
        EXPECT_EQ(prompts.shown()[0].text, "Do you really want to exit?");
        EXPECT_EQ(prompts.shown()[0].buttons, PromptButtons::YesNo);
        EXPECT_EQ(prompts.shown()[0].icon, PromptIcon::Question);
        EXPECT_EQ(Stored("lstformat", "0"), "<missing>");  // nothing saved
        prompts.Answer(PromptResult::Yes);
        // Row 0 is expanded before the accepted close, so closing has picker state to save under
        // the "lstformat" keys.
        frm->FormatPicker.Expand(0);
        EXPECT_TRUE(frm->close());
        EXPECT_FALSE(frm->isVisible());
    }
    // Closing saved the picker's state.
    EXPECT_EQ(Stored("lstformat", "0"), "0");
    EXPECT_EQ(Stored("lstformat", "1"), "1");
}

// The stored index 3 is applied when the window opens. UpdateSkinMenu must run before the checks
// are read, and exactly one item is checked. Triggering item 5 stores it, applies it, keeps the
// window shown and moves the check.
TEST_F(MainWindow, SkinMenuMarksTheStoredSkinAndAChangeIsStored) {
    settings::WriteInteger("skinIndex", 3);
    auto frm = Open();
    EXPECT_EQ(CurrentSkin(), 3);
    frm->UpdateSkinMenu();
    for (int i = 0; i < kSkinCount; ++i) EXPECT_EQ(frm->SkinItems[i]->isChecked(), i == 3) << i;
    EXPECT_EQ(frm->SkinItems[3]->objectName(), "Skin41");
    EXPECT_EQ(frm->SkinItems[3]->text(), "Purple");

    frm->SkinItems[5]->trigger();
    EXPECT_EQ(Stored("settings", "skinIndex"), "5");
    EXPECT_EQ(CurrentSkin(), 5);
    EXPECT_TRUE(frm->isVisible());
    for (int i = 0; i < kSkinCount; ++i) EXPECT_EQ(frm->SkinItems[i]->isChecked(), i == 5) << i;

    // The marked skin again: the window is not hidden and redrawn.
    int hides = 0;
    // Counts Hide events on the window; returning false lets every event pass on unchanged.
    struct Counter : QObject {
        int& n;
        explicit Counter(int& c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide) ++n;
            return false;
        }
    } counter(hides);
    frm->installEventFilter(&counter);
    frm->SkinItems[5]->trigger();
    EXPECT_EQ(hides, 0);
    // Removed before CloseQuietly, so the hide caused by closing is never counted.
    frm->removeEventFilter(&counter);
    CloseQuietly(*frm);
    // The applied skin outlives the window, so it is set back to 0 for tests that expect the
    // default skin.
    ApplySkin(0);
}

// A stored index the skin list doesn't hold leaves skin 0 applied, yet no menu item is checked,
// not even item 0.
TEST_F(MainWindow, SkinOutOfRangeLeavesTheDefault) {
    settings::WriteInteger("skinIndex", 9);
    auto frm = Open();
    EXPECT_EQ(CurrentSkin(), 0);
    frm->UpdateSkinMenu();
    for (int i = 0; i < kSkinCount; ++i) EXPECT_FALSE(frm->SkinItems[i]->isChecked()) << i;
    CloseQuietly(*frm);
}

// Edit items and popup items stay off with an empty list and with an unselected row; they come on
// only after SelectRow(0). Add is on throughout. The Update calls are repeated after each change
// because the menus are only brought up to date when asked.
TEST_F(MainWindow, EditMenuAndPopupNeedASelectedRow) {
    auto frm = Open();
    auto editItems = {frm->Crop1,       frm->Trim1,         frm->VideoEffect1, frm->CheckAll1,
                      frm->UncheckAll1, frm->ReverseCheck1, frm->Check1,       frm->Uncheck1};
    auto popupItems = {frm->pmCrop,   frm->pmTrim,  frm->pmVideoEffect, frm->pmVideoInfo,
                       frm->pmRemove, frm->pmClear, frm->pmStart};
    frm->UpdateEditMenu();
    frm->UpdatePopupMenu();
    for (QAction* a : editItems) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : popupItems) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(frm->pmAdd->isEnabled());

    // AppendRow takes ownership of the record through the unique_ptr.
    frm->lvFiles->AppendRow(std::make_unique<TlvFilesRecord>(NewJobRecord("/v/a.avi", "full")), 1000000);
    frm->UpdateEditMenu();
    frm->UpdatePopupMenu();
    for (QAction* a : editItems) EXPECT_FALSE(a->isEnabled()) << "no selection";
    frm->lvFiles->SelectRow(0);
    frm->UpdateEditMenu();
    frm->UpdatePopupMenu();
    for (QAction* a : editItems) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : popupItems) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(frm->VideoEffect1->isVisible());
    CloseQuietly(*frm);
}

// In Qt action text a single "&" marks the mnemonic letter and "&&" shows one literal ampersand.
// Separators are skipped so only captions are compared, in menu order.
TEST_F(MainWindow, MenuCaptions) {
    auto frm = Open();
    QStringList menus;
    for (QAction* a : frm->suiMainMenu1->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&Tools", "&Help"}));
    QStringList popup;
    for (QAction* a : frm->suiPopupMenu1->actions())
        if (!a->isSeparator()) popup << a->text();
    EXPECT_EQ(popup, QStringList({"&Crop", "&Trim", "&Video Effect && Water Mark", "Add", "Remove", "Clear", "Start",
                                  "Video Infomation"}));
    CloseQuietly(*frm);
}

// keyClicks types one character at a time, and the stored value follows each one, ending at
// "/tmp/xy".
TEST_F(MainWindow, OutputFolderCommands) {
    auto frm = Open();
    frm->edDirectory->clear();
    QTest::keyClicks(frm->edDirectory, "/tmp/xy");
    EXPECT_EQ(Stored("settings", "OutPutDir"), "/tmp/xy");  // every keystroke is stored

    // Opens the folder through the shell recorder when the field holds a usable path.
    frm->btnOpenClick();
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0], "/tmp/xy");
    frm->edDirectory->setText("/t");
    frm->btnOpenClick();  // 2 characters: nothing opens
    EXPECT_EQ(shell.opened.size(), 1u);

    frm->edDirectory->setText("/tmp/xy");
    // The hook receives the current field text; its return value replaces the text and is stored
    // as the output folder.
    frm->BrowseFolderDialog = [](const QString& current) {
        EXPECT_EQ(current, "/tmp/xy");
        return QString("/tmp/chosen");
    };
    frm->btnBrowsClick();
    EXPECT_EQ(frm->edDirectory->text(), "/tmp/chosen");
    EXPECT_EQ(Stored("settings", "OutPutDir"), "/tmp/chosen");
    CloseQuietly(*frm);
}

// Each help item opens exactly one address, in trigger order.
TEST_F(MainWindow, HelpMenuOpensTheWebAddresses) {
    auto frm = Open();
    frm->Help1->trigger();
    frm->WebSite1->trigger();
    frm->Support1->trigger();
    EXPECT_EQ(shell.opened,
              (std::vector<std::string>{GlobalObject().HelpUrl(), GlobalObject().HomePageUrl(), kMakerSiteUrl}));
    CloseQuietly(*frm);
}

// On an empty list Play asks for files, with PlayOnAdd already set; the empty answer adds nothing.
// With one unselected row, Play selects row 0 instead of asking.
TEST_F(MainWindow, PlayOnAnEmptyListAsksForFiles) {
    auto frm = Open();
    int asked = 0;
    frm->OpenFilesDialog = [&] {
        ++asked;
        EXPECT_TRUE(frm->PlayOnAdd);
        return QStringList();
    };
    frm->imgbtnPlayClick();
    EXPECT_EQ(asked, 1);
    frm->lvFiles->AppendRow(std::make_unique<TlvFilesRecord>(NewJobRecord("/v/a.avi", "full")), 1000000);
    frm->lvFiles->clearSelection();
    frm->imgbtnPlayClick();
    EXPECT_EQ(frm->lvFiles->Selected(), 0);  // the first row is chosen
    CloseQuietly(*frm);
}

// Three exceptions are thrown from timer callbacks into the event loop; qWaitFor runs the loop for
// up to 5 s.
TEST_F(MainWindow, ErrorsReachingTheEventLoopAreReported) {
    auto frm = Open();  // installs the reporter
    ASSERT_TRUE(TApplication::ErrorReporterInstalled());
    QTimer::singleShot(0, [] { throw std::runtime_error("Something went wrong"); });
    QTimer::singleShot(0, [] { throw FFmpegException("Could not open x.avi"); });
    QTimer::singleShot(0, [] { throw AccessViolation("bad address"); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.shown().size() >= 2; }, 5000));
    auto shown = prompts.shown();
    // Exactly two prompts: the runtime_error as an Error under the program title and the
    // FFmpegException as a Warning, each with a period added; the AccessViolation is expected to
    // add none.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Something went wrong.");
    EXPECT_EQ(shown[0].icon, PromptIcon::Error);
    EXPECT_EQ(shown[0].title, GlobalObject().Title());
    EXPECT_EQ(shown[1].text, "Could not open x.avi.");
    EXPECT_EQ(shown[1].icon, PromptIcon::Warning);
    CloseQuietly(*frm);
}

// A plain TEST without the fixture. SetMainForm runs before ShowNow so the cover knows which
// window to watch. The cover is frameless and sized to its picture. It stays up for over a second
// while the main form is hidden, and is gone within 3 s once it shows.
TEST(Cover, ClosesOnceTheMainWindowShows) {
    TfrmCover cover;
    QWidget mainForm;
    cover.SetMainForm(&mainForm);
    cover.ShowNow();
    EXPECT_TRUE(cover.isVisible());
    EXPECT_FALSE(cover.Picture().isNull());
    EXPECT_EQ(cover.size(), cover.Picture().size());
    EXPECT_TRUE(cover.windowFlags() & Qt::FramelessWindowHint);
    QTest::qWait(1100);
    EXPECT_TRUE(cover.isVisible());  // main window not shown yet
    mainForm.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cover.isVisible(); }, 3000));
}
