/*
 * Exercises the main window's job list: its columns, Add and drop, Remove, Clear, the check
 * commands, mouse and keys, row colours, lengths and destination names. The JobList fixture writes
 * the output folder setting, then builds and shows a TfrmMain, and sets ClosingForUpdate before
 * closing it on teardown. Add swaps OpenFilesDialog for a lambda returning fixed paths, so
 * btnAddClick runs without a real dialog. AddRows appends made-up records straight through
 * AppendRow, without opening any file. Warnings are read back from the scripted prompts of the
 * GuiTest base.
 */
#include <QSignalSpy>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTest>
#include <QTimer>
#include <QFileDialog>
#include <QMimeData>
#include <QDropEvent>
#include <filesystem>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "batch/gui/FilesList.h"
#include "platform/Paths.h"
#include "support/MediaFixtures.h"

using namespace vexlo;
using namespace vexlo::gui;
using vexlo::test::GuiTest;

namespace {

class JobList : public GuiTest {
protected:
    JobList() {
        UseOutputFolder();
        frm = std::make_unique<TfrmMain>();
        frm->show();
    }
    ~JobList() override {
        frm->ClosingForUpdate = true;
        frm->close();
    }
    void Add(const QStringList& files) {
        // The lambda captures the list by value, so it stays valid after Add returns for as long
        // as the window keeps the function.
        frm->OpenFilesDialog = [files] { return files; };
        frm->btnAddClick();
    }
    // Rows with made-up records, added straight to the list.
    void AddRows(int n) {
        for (int i = 0; i < n; ++i) {
            // These paths need not exist, because the rows are built from NewJobRecord with zoom
            // mode "lbox" and never opened.
            std::string path = "/videos/clip" + std::to_string(i) + ".avi";
            // The duration 1000000 is in the same units as the length test below, where 2999999
            // shows as 2, so each of these rows shows a length of 1.
            frm->lvFiles->AppendRow(std::make_unique<TlvFilesRecord>(NewJobRecord(path, "lbox")), 1000000);
        }
    }
    std::vector<bool> Checks() const {
        std::vector<bool> v;
        for (int i = 0; i < frm->lvFiles->Count(); ++i) v.push_back(frm->lvFiles->Row(i)->Checked());
        return v;
    }
    std::unique_ptr<TfrmMain> frm;
};

}  // namespace

TEST_F(JobList, HasFiveColumnsWithTheirCaptionsAndWidths) {
    auto* header = frm->lvFiles->headerItem();
    const char* captions[] = {"Source", "Length", "Trimmed Length", "Destination File", "Progress"};
    const int widths[] = {140, 65, 90, 120, 60};
    ASSERT_EQ(frm->lvFiles->columnCount(), 5);
    // The widths are measured with the header's own font, because that is the font the captions
    // are drawn in.
    const QFontMetrics metrics(frm->lvFiles->header()->font());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(header->text(i), captions[i]);
        const int width = frm->lvFiles->columnWidth(i);
        const int caption = metrics.horizontalAdvance(captions[i]);
        EXPECT_GE(width, widths[i]) << captions[i];
        // Each width must be at least the design width and at least the caption plus 8 px. When
        // the caption plus 20 px fits under the design width, the width must equal it exactly: a
        // 50 px caption in the 140 column gives 70 < 140, so the width must be 140.
        EXPECT_GE(width, caption + 8) << captions[i] << " is not clipped";
        if (caption + 20 < widths[i]) {
            EXPECT_EQ(width, widths[i]) << captions[i] << " keeps its width when it fits";
        }
    }
}

TEST_F(JobList, AddFillsRowsAndLeavesOutDuplicatesFoldersAndNonMedia) {
    std::string mp4 = test::StandardClip("mp4");
    std::string avi = test::StandardClip("avi");
    ASSERT_FALSE(mp4.empty());
    std::string fake = dir.file("notes.avi");
    test::WriteFile(fake, "this is not a video\n");
    // Profile 400 is the one whose rows the checks below expect to end in .mp4 with zoom mode
    // "lbox".
    settings::WriteString("FormatCode", "400");

    // Five paths: the mp4, a text file named .avi, the avi, the mp4 again and a folder. Only the
    // two real clips should become rows, in that order.
    Add({QString::fromStdString(mp4), QString::fromStdString(fake), QString::fromStdString(avi),
         QString::fromStdString(mp4), QString::fromStdString(dir.path())});

    ASSERT_EQ(frm->lvFiles->Count(), 2);
    const std::string sources[] = {mp4, avi};
    for (int i = 0; i < 2; ++i) {
        TJobItem* row = frm->lvFiles->Row(i);
        EXPECT_EQ(row->text(0).toStdString(), sources[i]);
        EXPECT_EQ(row->text(1), "2");  // 2 s clips, whole seconds
        EXPECT_EQ(row->text(2), "2");
        // Both sources are named "standard": the second takes the next name, as at Start.
        EXPECT_EQ(row->text(3).toStdString(), ExtractBaseName(sources[i]) + (i ? "_(new_1).mp4" : "_(new).mp4"));
        // The destination column holds a bare file name; the full path is in the row's tooltip, as
        // the destination test below reads it.
        EXPECT_FALSE(row->text(3).contains('/'));
        EXPECT_EQ(row->text(4), "");
        EXPECT_TRUE(row->Checked());
        EXPECT_EQ(row->Record().SourceFile, sources[i]);
        EXPECT_EQ(row->Record().ZoomMode, "lbox");  // the profile stores no parazoom
        EXPECT_EQ(row->Record().Brightness, 255);
    }
    // After Add, the first row is selected, and Start, Remove and Clear are enabled.
    EXPECT_EQ(frm->lvFiles->Selected(), 0);
    EXPECT_TRUE(frm->btnStart->isEnabled());
    EXPECT_TRUE(frm->btnRemove->isEnabled());
    EXPECT_TRUE(frm->btnClear->isEnabled());
    // One message names each file that could not be opened, once, with the engine's reason;
    // duplicates and folders are left out without a word.
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].title, "Warning");
    EXPECT_EQ(prompts.shown()[0].text,
              "This file was not added:\n" + fake + ": Invalid data found when processing input");

    // The same file again adds nothing; a path differing in letter case is another file.
    Add({QString::fromStdString(mp4)});
    EXPECT_EQ(frm->lvFiles->Count(), 2);
}

TEST_F(JobList, AddedRowTakesTheProfilesZoomModeAndExtension) {
    std::string mp4 = test::StandardClip("mp4");
    settings::WriteString("FormatCode", "507");
    // The zoom mode is read from the profile's own section, formatInfo507, key "parazoom"; the
    // same profile gives the .wmv extension.
    SettingsIni().WriteString("formatInfo507", "parazoom", "pan");
    Add({QString::fromStdString(mp4)});
    ASSERT_EQ(frm->lvFiles->Count(), 1);
    EXPECT_EQ(frm->lvFiles->Row(0)->Record().ZoomMode, "pan");
    EXPECT_TRUE(frm->lvFiles->Row(0)->text(3).endsWith("_(new).wmv")) << frm->lvFiles->Row(0)->text(3).toStdString();
}

TEST_F(JobList, CancelledDialogAddsNothing) {
    // An empty list is what a cancelled dialog returns; with no rows, Start stays disabled.
    Add({});
    EXPECT_EQ(frm->lvFiles->Count(), 0);
    EXPECT_FALSE(frm->btnStart->isEnabled());
}

TEST_F(JobList, RemoveSelectsTheRowAtTheRemovedPlace) {
    // Each case rebuilds the rows, selects one, removes it, and gives the sources left and the new
    // selection. With 3 rows, removing index 2 leaves clip0 and clip1 and selects 1, the new last
    // row. Removing the only row leaves nothing selected, -1.
    struct Case {
        int rows, selected;
        std::vector<std::string> left;
        int selectedAfter;
    } cases[] = {{3, 0, {"/videos/clip1.avi", "/videos/clip2.avi"}, 0},
                 {3, 2, {"/videos/clip0.avi", "/videos/clip1.avi"}, 1},
                 {3, 1, {"/videos/clip0.avi", "/videos/clip2.avi"}, 1},
                 {1, 0, {}, -1}};
    for (const auto& c : cases) {
        // ClearRows between cases makes each case start from exactly c.rows rows.
        frm->lvFiles->ClearRows();
        AddRows(c.rows);
        frm->lvFiles->SelectRow(c.selected);
        frm->btnRemoveClick();
        std::vector<std::string> left;
        for (int i = 0; i < frm->lvFiles->Count(); ++i) left.push_back(frm->lvFiles->Row(i)->Record().SourceFile);
        EXPECT_EQ(left, c.left) << c.rows << " rows, removing " << c.selected;
        EXPECT_EQ(frm->lvFiles->Selected(), c.selectedAfter) << c.rows << " rows, removing " << c.selected;
    }
    // Removing rows also stops the preview player.
    EXPECT_TRUE(frm->PlayerStopped);
}

TEST_F(JobList, RemoveWithoutSelectionDoesNothing) {
    AddRows(2);
    frm->lvFiles->clearSelection();
    frm->btnRemoveClick();
    EXPECT_EQ(frm->lvFiles->Count(), 2);
}

TEST_F(JobList, ClearEmptiesTheList) {
    AddRows(3);
    frm->btnClearClick();
    EXPECT_EQ(frm->lvFiles->Count(), 0);
    // Clearing an already empty list is allowed and leaves it empty.
    frm->btnClearClick();  // nothing to do
    EXPECT_EQ(frm->lvFiles->Count(), 0);
}

TEST_F(JobList, CheckCommands) {
    AddRows(4);
    using V = std::vector<bool>;
    // The trace: UncheckAll gives all false; checking rows 1 and 3 gives F,T,F,T; Reverse flips
    // each to T,F,T,F; Check1 checks selected row 1; Uncheck1 clears selected row 0; CheckAll sets
    // all four.
    frm->UncheckAll1Click();
    EXPECT_EQ(Checks(), V({false, false, false, false}));
    frm->lvFiles->Row(1)->SetChecked(true);
    frm->lvFiles->Row(3)->SetChecked(true);
    frm->ReverseCheck1Click();
    EXPECT_EQ(Checks(), V({true, false, true, false}));
    frm->lvFiles->SelectRow(1);
    frm->Check1Click();
    EXPECT_EQ(Checks(), V({true, true, true, false}));
    frm->lvFiles->SelectRow(0);
    frm->Uncheck1Click();
    EXPECT_EQ(Checks(), V({false, true, true, false}));
    frm->CheckAll1Click();
    EXPECT_EQ(Checks(), V({true, true, true, true}));
}

TEST_F(JobList, ClickOnTheCheckBoxTogglesIt) {
    AddRows(2);
    QRect r = frm->lvFiles->visualItemRect(frm->lvFiles->Row(1));
    // A point 8 px in from the row's left edge lands on the check box. Rows start checked, so one
    // click clears it.
    QTest::mouseClick(frm->lvFiles->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 8, r.center().y()));
    EXPECT_FALSE(frm->lvFiles->Row(1)->Checked());
    // At 80 px the click lands on the row's text, so it only selects the row.
    QTest::mouseClick(frm->lvFiles->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 80, r.center().y()));
    EXPECT_FALSE(frm->lvFiles->Row(1)->Checked());  // elsewhere on the row: only selects
    EXPECT_EQ(frm->lvFiles->Selected(), 1);
}

TEST_F(JobList, RightButtonAsksForThePopupAndSelectsTheRow) {
    AddRows(2);
    QSignalSpy spy(frm->lvFiles, &TlvFiles::PopupRequested);
    QRect r = frm->lvFiles->visualItemRect(frm->lvFiles->Row(1));
    QTest::mousePress(frm->lvFiles->viewport(), Qt::RightButton, {}, r.center());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(frm->lvFiles->Selected(), 1);
    frm->suiPopupMenu1->hide();
    // QTest keeps pressed buttons for the whole program: a press left down spoils later drags.
    QTest::mouseRelease(frm->lvFiles->viewport(), Qt::RightButton, {}, r.center());
}

TEST_F(JobList, RowsAreDrawnWithTheSkinsTintAndTheSelectionColours) {
    AddRows(3);
    frm->lvFiles->SelectRow(2);
    // Focus is taken away so that selected row 2 is painted in the colour for a selection without
    // focus.
    frm->lvFiles->clearFocus();
    QImage shot = frm->lvFiles->viewport()->grab().toImage();
    auto colourAt = [&](int row) {
        QRect r = frm->lvFiles->visualItemRect(frm->lvFiles->Row(row));
        // Each row's colour is sampled 200 px in and 2 px below its top, away from the check box
        // at the left edge.
        return shot.pixelColor(r.left() + 200, r.top() + 2);
    };
    EXPECT_EQ(colourAt(0), QColor(Qt::white));
    EXPECT_EQ(colourAt(1), QColor(0xE2, 0xE6, 0xF6));  // Default skin's tint
    EXPECT_EQ(colourAt(2), QColor(0xE5, 0xEC, 0xF8));  // selected without focus
}

TEST_F(JobList, LengthsAreWholeSecondsAndZeroWhenUnknown) {
    struct Case {
        qint64 duration;
        const char* shown;
    } cases[] = {{-1, "0"}, {0, "0"}, {999999, "0"}, {2999999, "2"}, {3600000000LL, "3600"}};
    for (const auto& c : cases) {
        TJobItem* row = frm->lvFiles->AppendRow(
            std::make_unique<TlvFilesRecord>(NewJobRecord("/v/" + std::to_string(c.duration), "full")), c.duration);
        EXPECT_EQ(row->text(1), c.shown) << c.duration;
        EXPECT_EQ(row->text(2), c.shown) << c.duration;
    }
}

// The column names the file Start will write: the current profile's extension, the output
// folder, and the next free name for a second checked source of the same base name.
TEST_F(JobList, DestinationColumnFollowsProfileFolderAndChecks) {
    const std::string clip = test::StandardClip("mp4");
    test::TempDir other;
    const std::string twin = other.file(ExtractFileName(clip));
    // The copy has the same file name in another folder, which gives a second source with the same
    // base name.
    std::filesystem::copy_file(clip, twin);
    Add({QString::fromStdString(clip), QString::fromStdString(twin)});
    ASSERT_EQ(frm->lvFiles->Count(), 2);
    const std::string base = ExtractBaseName(clip);
    auto shown = [&](int row) { return frm->lvFiles->Row(row)->text(TlvFiles::colDestination).toStdString(); };
    EXPECT_EQ(shown(0), base + "_(new).mp4");
    EXPECT_EQ(shown(1), base + "_(new_1).mp4");

    settings::WriteString("FormatCode", "507");
    // TakeOverStoredProfile rereads the stored profile, and the existing rows' destinations switch
    // to .wmv.
    frm->TakeOverStoredProfile();
    EXPECT_EQ(shown(0), base + "_(new).wmv");

    frm->lvFiles->Row(0)->SetChecked(false);  // an unchecked row takes no name
    // Once row 0 is unchecked, row 1 takes the plain _(new) name instead of _(new_1).
    EXPECT_EQ(shown(1), base + "_(new).wmv");

    // The keys are appended to the box's text; the tooltip is built from that text although no
    // such folder exists.
    QTest::keyClicks(frm->edDirectory, "/x");  // typed, not yet a folder
    EXPECT_EQ(frm->lvFiles->Row(1)->toolTip(TlvFiles::colDestination).toStdString(),
              frm->edDirectory->text().toStdString() + "/" + base + "_(new).wmv");
    EXPECT_FALSE(DirectoryExists(frm->edDirectory->text().toStdString()));
}

namespace {

// Drops the paths as a file manager does: a drag entering the widget, then the drop.
void DropPaths(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPointF at(10, 10);
    // The drag enters before the drop, and both events carry the same mime data at (10, 10).
    // QDragEnterEvent takes a QPoint, while QDropEvent takes the QPointF.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

}  // namespace

TEST_F(JobList, DroppedFilesAndFoldersAreAddedAsAddAddsThem) {
    const std::string mp4 = test::StandardClip("mp4");
    test::TempDir tree;
    std::filesystem::create_directories(tree.file("a/b"));
    std::filesystem::copy_file(test::StandardClip("mkv"), tree.file("a/b/deep.MKV"));
    std::filesystem::copy_file(test::StandardClip("avi"), tree.file("a/top.avi"));
    // The tree holds a nested MKV, a top-level avi and a text file. Only the two media files are
    // expected, with the nested one first and no prompt about readme.txt.
    test::WriteFile(tree.file("a/readme.txt"), "not media\n");
    DropPaths(frm->lvFiles->viewport(), {QString::fromStdString(mp4), QString::fromStdString(tree.file("a"))});
    ASSERT_EQ(frm->lvFiles->Count(), 3);
    EXPECT_EQ(frm->lvFiles->Row(0)->Record().SourceFile, mp4);
    // Folders are searched through for media by extension, whatever its letter case.
    EXPECT_EQ(frm->lvFiles->Row(1)->Record().SourceFile, tree.file("a/b/deep.MKV"));
    EXPECT_EQ(frm->lvFiles->Row(2)->Record().SourceFile, tree.file("a/top.avi"));
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(JobList, AFolderDroppedOnTheOutputBoxBecomesTheOutputFolder) {
    test::TempDir target;
    const std::string folder = target.path() + "videos";
    std::filesystem::create_directories(folder);
    // Dropping a folder on the output box sets both the box's text and the OutPutDir setting.
    DropPaths(frm->edDirectory, {QString::fromStdString(folder)});
    EXPECT_EQ(frm->edDirectory->text().toStdString(), folder);
    EXPECT_EQ(settings::ReadString("OutPutDir"), folder);
    // A file is no folder: nothing changes.
    DropPaths(frm->edDirectory, {QString::fromStdString(test::StandardClip("mp4"))});
    EXPECT_EQ(settings::ReadString("OutPutDir"), folder);
}

TEST_F(JobList, KeysRemoveAddAndCheckRows) {
    AddRows(3);
    QApplication::setActiveWindow(frm.get());  // shortcuts need an active window, also headless
    frm->lvFiles->SelectRow(1);
    // Space belongs to the preview; the check box keeps its mouse click.
    QTest::keyClick(frm->lvFiles, Qt::Key_Space);
    EXPECT_TRUE(frm->lvFiles->Row(1)->Checked());
    // Delete removes selected row 1, so clip2 moves up to index 1.
    QTest::keyClick(frm->lvFiles, Qt::Key_Delete);
    ASSERT_EQ(frm->lvFiles->Count(), 2);
    EXPECT_EQ(frm->lvFiles->Row(1)->Record().SourceFile, "/videos/clip2.avi");

    bool asked = false;
    frm->OpenFilesDialog = [&] {
        asked = true;
        return QStringList();
    };
    // Ctrl+O on the window calls OpenFilesDialog; the empty list it returns adds nothing.
    QTest::keyClick(frm.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(asked);
}

TEST_F(JobList, TheAddDialogOpensInTheFolderLastUsedAndOffersAllMediaFirst) {
    test::TempDir first, second;
    settings::WriteString("AddDir", first.path());
    const std::string clip = second.file("clip.mp4");
    std::filesystem::copy_file(test::StandardClip("mp4"), clip);
    std::string openedIn;
    QStringList filters;
    // btnAddClick blocks in the real dialog, so this zero-delay timer fires inside the dialog's
    // event loop, reads the dialog's start folder and filters, picks the clip and accepts.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        openedIn = dialog->directory().absolutePath().toStdString();
        filters = dialog->nameFilters();
        dialog->setDirectory(QString::fromStdString(second.path()));
        dialog->selectFile(QString::fromStdString(clip));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    frm->btnAddClick();
    // absolutePath has no trailing slash while TempDir paths end in one, hence the added "/".
    EXPECT_EQ(openedIn + "/", first.path());
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters[0].startsWith("All Supported Media (")) << filters[0].toStdString();
    // The first filter lists the extensions in upper case, for video and audio alike.
    EXPECT_TRUE(filters[0].contains("*.MP4") && filters[0].contains("*.MP3")) << filters[0].toStdString();
    ASSERT_EQ(frm->lvFiles->Count(), 1);
    EXPECT_EQ(settings::ReadString("AddDir") + "/", second.path());  // kept for the next Add, and the next run
}
