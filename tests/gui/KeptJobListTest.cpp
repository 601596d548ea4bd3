// The desktop's job list between runs: written on every change, restored after a kill, and
// the files it cannot read left alone.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QTest>
#include <filesystem>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/MainJobList.h"
#include "batch/gui/FilesList.h"
#include "job/JobFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "support/MediaFixtures.h"

// posix_spawn is handed this environment, so the spawned program sees the XDG_STATE_HOME set by
// the fixture and the VEXLO_SETTINGS_DIR set before the spawn.
extern char** environ;

using namespace vexlo;
using namespace vexlo::gui;

namespace {

// The same index always gives the same file name, kept_list<i>.mp4: a 2 s 160x120 mpeg4 picture
// with 440 Hz aac sound.
std::string Clip(int i) {
    return test::MediaFixture(
        "kept_list" + std::to_string(i) + ".mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
}

// The decoded pictures of a file, one checksum per picture.
std::string PictureChecksums(const std::string& file) {
    // ffmpeg writes a framemd5 listing of the video stream to standard output, one line per
    // decoded picture.
    std::string lines = test::RunProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"});
    std::string kept;
    for (const std::string& line : Split(lines, '\n'))
        if (!line.empty() && line[0] != '#') kept += line + "\n";
    return kept;
}

class KeptJobList : public test::GuiTest {
protected:
    KeptJobList() { UseOutputFolder(); }
    ~KeptJobList() override { CloseWindow(); }
    // The list lives under state/ because the fixture points XDG_STATE_HOME at the test's state
    // folder.
    std::string ListFile() const { return dir.path() + "state/vexlo/joblist.json"; }
    TfrmMain& OpenWindow() {
        frm = std::make_unique<TfrmMain>();
        frm->show();
        return *frm;
    }
    void CloseWindow() {
        // The null check lets a test close the window itself and the destructor call CloseWindow
        // again.
        if (!frm) return;
        frm->ClosingForUpdate = true;
        frm->close();
        frm.reset();
    }
    std::vector<TJobListEntry> Kept() const {
        std::vector<TJobListEntry> entries;
        std::string error;
        // EXPECT rather than ASSERT, so Kept can still return a value; on a failed read it returns
        // an empty list.
        EXPECT_TRUE(ReadJobFile(ListFile(), entries, error)) << error;
        return entries;
    }
    std::string Progress(int row) const { return frm->lvFiles->Row(row)->text(TlvFiles::colProgress).toStdString(); }
    std::unique_ptr<TfrmMain> frm;
};

// Runs the desktop program on the test's settings and kept list with `files` on its command
// line, and kills it outright (SIGKILL) once its kept list holds `rows` jobs.
bool RunProgramAndKillIt(const test::TempDir& dir, const std::string& listFile, const std::vector<std::string>& files,
                         size_t rows) {
    ::setenv("VEXLO_SETTINGS_DIR", dir.path().c_str(), 1);
    // argv[0] is the program's full path, since posix_spawn, unlike posix_spawnp, does not search
    // PATH.
    std::vector<std::string> args = {ProgramFolder() + "vexlo"};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The argument array must end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    bool reached = false;
    // The program writes its list as the rows come; no clock decides, only a bound on waiting.
    for (int i = 0; i < 6000 && !reached; ++i) {
        std::vector<TJobListEntry> entries;
        std::string error;
        reached = ReadJobFile(listFile, entries, error) && entries.size() == rows;
        if (!reached) ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::unsetenv("VEXLO_SETTINGS_DIR");
    // Success needs both the awaited row count and a child that ended by SIGKILL rather than
    // exiting by itself.
    return reached && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace

TEST_F(KeptJobList, ThreeEditedJobsComeBackAfterAKillAndConvertToTheSamePictures) {
    // Before: three jobs with edits, converted.
    TfrmMain& before = OpenWindow();
    before.OpenFilesDialog = [] {
        return QStringList{QString::fromStdString(Clip(0)), QString::fromStdString(Clip(1)),
                           QString::fromStdString(Clip(2))};
    };
    before.btnAddClick();
    ASSERT_EQ(before.lvFiles->Count(), 3);
    TlvFilesRecord& trimmed = before.lvFiles->Row(0)->Record();
    // A start of 500000 and a length of 1000000 make the trimmed length column show 1 after the
    // restore.
    trimmed.TrimStart = 500'000;
    trimmed.TrimLength = 1'000'000;
    TlvFilesRecord& decorated = before.lvFiles->Row(1)->Record();
    decorated.Brightness = 350;
    decorated.WatermarkText = "Kept";
    decorated.WatermarkFont = {"DejaVu Sans", 12, RGBColor(255, 0, 0), true, true, false, false};
    decorated.TextLeft = 10, decorated.TextTop = 20;
    TlvFilesRecord& cropped = before.lvFiles->Row(2)->Record();
    cropped.CropTop = cropped.CropBottom = 8;
    cropped.CropLeft = cropped.CropRight = 10;
    before.JobList->Save();  // what every edit window's OK does
    std::vector<TlvFilesRecord> edited;
    // The records are copied before Start so they can be compared with the restored rows later.
    for (int r = 0; r < 3; ++r) edited.push_back(before.lvFiles->Row(r)->Record());
    before.btnStart->click();
    std::vector<std::string> firstChecksums;
    for (int r = 0; r < 3; ++r) {
        // A finished row shows "100%" in this run; after the restore the same rows show "Done".
        ASSERT_EQ(Progress(r), "100%") << r;
        firstChecksums.push_back(
            PictureChecksums(before.lvFiles->Row(r)->toolTip(TlvFiles::colDestination).toStdString()));
        ASSERT_FALSE(firstChecksums.back().empty()) << r;
    }
    ASSERT_EQ(Kept().size(), 3u);
    CloseWindow();

    // The program itself restores them, adds a fourth file, and is killed.
    ASSERT_TRUE(RunProgramAndKillIt(dir, ListFile(), {Clip(3)}, 4));

    // After: the rows, their edits and results are back, and convert to the same pictures.
    TfrmMain& after = OpenWindow();
    ASSERT_EQ(after.lvFiles->Count(), 4);
    for (int r = 0; r < 3; ++r) {
        TlvFilesRecord restored = after.lvFiles->Row(r)->Record();
        EXPECT_TRUE(restored == edited[static_cast<size_t>(r)]) << r;
        EXPECT_EQ(Progress(r), "Done") << r;
    }
    EXPECT_EQ(after.lvFiles->Row(0)->text(TlvFiles::colTrimmedLength), "1");
    EXPECT_EQ(after.lvFiles->Row(3)->Record().SourceFile, Clip(3));
    EXPECT_EQ(Progress(3), "");
    // Unchecking the fourth row makes Start convert only the three restored jobs.
    after.lvFiles->Row(3)->SetChecked(false);
    after.btnStart->click();
    for (int r = 0; r < 3; ++r) {
        ASSERT_EQ(Progress(r), "100%") << r;
        const std::string written = after.lvFiles->Row(r)->toolTip(TlvFiles::colDestination).toStdString();
        // The first run's outputs are still in the folder, so the second run writes the next
        // names, _(new_1).
        EXPECT_NE(written.find("_(new_1).mp4"), std::string::npos) << written;
        // Equal picture checksums show that the trim, text and crop edits came back intact.
        EXPECT_EQ(PictureChecksums(written), firstChecksums[static_cast<size_t>(r)]) << r;
    }
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(KeptJobList, RowsFollowEveryChangeAndClearEmptiesTheList) {
    TfrmMain& w = OpenWindow();
    w.OpenFilesDialog = [] { return QStringList{QString::fromStdString(Clip(0)), QString::fromStdString(Clip(1))}; };
    w.btnAddClick();
    // Pending events run before each read of the list file.
    QApplication::processEvents();
    ASSERT_EQ(Kept().size(), 2u);
    w.lvFiles->Row(1)->SetChecked(false);
    QApplication::processEvents();
    EXPECT_FALSE(Kept()[1].Checked);
    w.lvFiles->SelectRow(0);
    w.btnRemoveClick();
    QApplication::processEvents();
    ASSERT_EQ(Kept().size(), 1u);
    EXPECT_EQ(Kept()[0].Job.Record.SourceFile, Clip(1));
    w.btnClearClick();
    QApplication::processEvents();
    EXPECT_TRUE(Kept().empty());
}

TEST_F(KeptJobList, AGoneSourceComesBackFailedAndAnEndedJobWithItsResult) {
    const std::string gone = dir.file("gone.mp4");
    std::filesystem::copy_file(Clip(0), gone);
    TProfile profile;
    profile.FormatCode = 1;
    TJobListEntry a{MakeJob({profile, dir.path() + "out/"}, NewJobRecord(gone, "lbox"))};
    TJobListEntry b{MakeJob({profile, dir.path() + "out/"}, NewJobRecord(Clip(1), "lbox"))};
    // Entry b carries an ended job's result and is unchecked; both are expected back as they were
    // written.
    b.Result = "Stopped at 00:00:01 of 00:00:02";
    b.Checked = false;
    std::filesystem::create_directories(dir.path() + "state/vexlo");
    std::string error;
    ASSERT_TRUE(WriteJobFile(ListFile(), {a, b}, error)) << error;
    // The source is removed after the list is written, so entry a refers to a file that no longer
    // exists.
    std::filesystem::remove(gone);
    OpenWindow();
    ASSERT_EQ(frm->lvFiles->Count(), 2);
    EXPECT_EQ(Progress(0), "Failed: the source file is gone");
    EXPECT_EQ(Progress(1), "Stopped at 00:00:01 of 00:00:02");
    EXPECT_FALSE(frm->lvFiles->Row(1)->Checked());
}

TEST_F(KeptJobList, AListOfANewerVersionIsRefusedWithAMessageAndKept) {
    std::filesystem::create_directories(dir.path() + "state/vexlo");
    // A version 2 list with a field the reader does not know.
    const std::string newer = R"({"version": 2, "jobs": [{"source": "/v/a.mp4", "whatever": true}]})";
    test::WriteFile(ListFile(), newer);
    TfrmMain& w = OpenWindow();
    EXPECT_EQ(w.lvFiles->Count(), 0);
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_NE(prompts.shown()[0].text.find("written by a newer version of the program (job list version 2"),
              std::string::npos)
        << prompts.shown()[0].text;
    w.OpenFilesDialog = [] { return QStringList{QString::fromStdString(Clip(0))}; };
    w.btnAddClick();
    QApplication::processEvents();
    CloseWindow();
    // Even after an Add and a close, the refused file must stay byte for byte as it was written.
    EXPECT_EQ(test::ReadFile(ListFile()), newer) << "the file is kept as it was";
}

TEST_F(KeptJobList, ThePreferenceOffRestoresNothing) {
    TfrmMain& w = OpenWindow();
    w.OpenFilesDialog = [] { return QStringList{QString::fromStdString(Clip(0))}; };
    w.btnAddClick();
    CloseWindow();
    ASSERT_EQ(Kept().size(), 1u);
    // With keepJobList off, opening the window restores none of the kept rows.
    settings::WriteBool("keepJobList", false);
    OpenWindow();
    EXPECT_EQ(frm->lvFiles->Count(), 0);
    CloseWindow();
    settings::WriteBool("keepJobList", true);
    OpenWindow();
    // Turning the preference back on does not bring back the list kept before it was turned off.
    EXPECT_EQ(frm->lvFiles->Count(), 0) << "a list from before the preference was off does not come back";
}

TEST_F(KeptJobList, ExportAndImportThroughTheFileMenu) {
    TfrmMain& w = OpenWindow();
    const QList<QAction*> actions = w.mnuFile->actions();
    auto has = [&](const char* text) {
        return std::any_of(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == text; });
    };
    EXPECT_TRUE(has("E&xport Job List…"));
    EXPECT_TRUE(has("&Import Job List…"));
    w.OpenFilesDialog = [] { return QStringList{QString::fromStdString(Clip(0)), QString::fromStdString(Clip(1))}; };
    w.btnAddClick();
    w.lvFiles->Row(0)->Record().Contrast = 40;
    const std::string exported = dir.file("exported.json");
    // Both file choosers are replaced with lambdas returning fixed paths, so no dialog opens.
    w.JobList->ChooseExportFile = [&] { return exported; };
    w.JobList->ExportJobList1->trigger();
    std::vector<TJobListEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadJobFile(exported, entries, error)) << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Job.Record.Contrast, 40);
    // The exported output folder keeps its trailing slash.
    EXPECT_EQ(entries[0].Job.OutputFolder, dir.path() + "out/");
    w.btnClearClick();
    w.JobList->ChooseImportFile = [&] { return exported; };
    w.JobList->ImportJobList1->trigger();
    ASSERT_EQ(w.lvFiles->Count(), 2);
    EXPECT_EQ(w.lvFiles->Row(0)->Record().Contrast, 40);
    // This job has no output folder; the error message numbers jobs from 1.
    test::WriteFile(dir.file("bad.json"), R"({"version":1,"jobs":[{"source":"/a.mp4"}]})");
    w.JobList->ChooseImportFile = [&] { return dir.file("bad.json"); };
    w.JobList->ImportJobList1->trigger();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].text,
              "The job list was not imported:\n" + dir.file("bad.json") + ": job 1: output folder is missing");
    // The failed import leaves the two rows already in the list.
    EXPECT_EQ(w.lvFiles->Count(), 2);
}
