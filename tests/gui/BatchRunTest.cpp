#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "GuiFixture.h"
#include "app/WinMain.h"
#include "app/gui/MainBatch.h"
#include "batch/WinProgress.h"
#include "batch/gui/FilesList.h"
#include "guikit/DesktopNotifier.h"
#include "platform/Paths.h"
#include "support/MediaFixtures.h"
#include "support/Processes.h"
#include "settings/Settings.h"

using namespace vexlo;
using namespace vexlo::gui;

namespace {

// Keeps what the end of a batch tells the user.
struct RecordingNotifier : TNotifier {
    std::vector<std::string> texts;
    void Notify(const std::string&, const std::string& text) override { texts.push_back(text); }
};

class BatchRunTest : public test::GuiTest {
protected:
    void SetUp() override {
        UseOutputFolder();
        // These runs are followed one job at a time; side by side has a test of its own.
        settings::WriteInteger("jobsAtOnce", 1);
        frm = std::make_unique<TfrmMain>();
        auto notifier = std::make_unique<RecordingNotifier>();
        notices = notifier.get();
        frm->Batch->Notifier = std::move(notifier);
        frm->show();
    }
    RecordingNotifier* notices = nullptr;
    // Three clips, the second one `middle` seconds long.
    void AddClips(int middle = 1, int first = 1) {
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            const std::string d = std::to_string(i == 1 ? middle : i == 0 ? first : 1);
            files << QString::fromStdString(test::MediaFixture(
                "gui_batch" + std::to_string(i) + "_" + d + "s.mp4",
                {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + d, "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=44100:duration=" + d, "-c:v", "mpeg4", "-c:a", "aac", "-shortest"}));
        }
        frm->OpenFilesDialog = [files] { return files; };
        frm->btnAddClick();
        ASSERT_EQ(frm->lvFiles->Count(), 3);
    }
    void TearDown() override {
        frm->ClosingForUpdate = true;
        frm->close();
    }
    std::string Progress(int row) const { return frm->lvFiles->Row(row)->text(TlvFiles::colProgress).toStdString(); }
    std::unique_ptr<TfrmMain> frm;
};

}  // namespace

TEST_F(BatchRunTest, StartWithNothingCheckedWarnsAndMakesNoTask) {
    AddClips();
    frm->UncheckAll1Click();
    frm->btnStart->click();
    ASSERT_EQ(prompts.shown().size(), 1u);
    EXPECT_EQ(prompts.shown()[0].text, "Please select a file by clicking the check box!");
    EXPECT_EQ(frm->CCAVC->TaskCount(), 0);
}

TEST_F(BatchRunTest, ThreeJobsConvertAndTheWindowClosesAtTheEnd) {
    AddClips();
    frm->btnStart->click();  // returns when the modal progress window has closed
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Progress(r), "100%") << r;
        // The file written, although a new run would now take the next name.
        const std::string written = frm->lvFiles->Row(r)->toolTip(TlvFiles::colDestination).toStdString();
        EXPECT_TRUE(FileExists(written)) << written;
        EXPECT_EQ(written, dir.path() + "out/gui_batch" + std::to_string(r) + "_1s_(new).mp4");
    }
    TfrmProgress* progress = frm->Batch->ProgressWindow();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(progress->lblProgress->text(), "[3/3]");
    EXPECT_EQ(shell.opened, std::vector<std::string>{settings::ReadString("OutPutDir")});  // once, after the last
    EXPECT_EQ(shell.powerOffs, 0);
    EXPECT_TRUE(frm->btnStart->isEnabled());
    EXPECT_EQ(frm->CCAVC->TaskCount(), 0);
    EXPECT_FALSE(frm->PreviewBitmap->Empty());  // the live picture arrived
    ASSERT_EQ(notices->texts.size(), 1u);
    EXPECT_EQ(notices->texts[0].rfind("3 jobs finished, 0 failed, in ", 0), 0u) << notices->texts[0];
}

TEST_F(BatchRunTest, CancelDuringTheSecondJobStopsTheRunWithoutAfterActions) {
    AddClips(20);  // long enough to report progress before it ends
    TfrmProgress* progress = frm->Batch->ProgressWindow();
    progress->ckShutDown->setChecked(true);
    frm->CCAVC->SetProgressInterval(100);
    QTimer watch;
    std::string batchFigures;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (progress->isVisible() && progress->lblProgress->text() == "[2/3]") {
            batchFigures = progress->lblBatch->text().toStdString();
            progress->btnCancel->click();
        }
    });
    watch.start(5);
    frm->btnStart->click();
    watch.stop();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(Progress(0), "100%");
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_EQ(shell.powerOffs, 0);
    // The run's final record comes after the stop, through the main thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm->Batch->Controller.Running(); }, 5000));
    // The stopped job's row says where it stopped; its completed file has its name.
    EXPECT_EQ(Progress(1).rfind("Stopped at 00:00:", 0), 0u) << Progress(1);
    EXPECT_EQ(Progress(2), "");
    const std::string stopped = dir.path() + "out/gui_batch1_20s_(new).mp4";
    EXPECT_EQ(frm->lvFiles->Row(1)->toolTip(TlvFiles::colDestination).toStdString(), stopped);
    EXPECT_TRUE(FileExists(stopped));
    EXPECT_NE(frm->mmoLog->toPlainText().toStdString().find(" -> " + stopped + " (" + Progress(1) + ")"),
              std::string::npos)
        << frm->mmoLog->toPlainText().toStdString();
    EXPECT_TRUE(frm->btnStart->isEnabled());
    EXPECT_TRUE(shell.opened.empty());
    progress->ckShutDown->setChecked(false);
    // Mid-way through the second of 1 + 20 + 1 seconds of clips.
    EXPECT_NE(batchFigures.find("elapsed "), std::string::npos) << batchFigures;
    EXPECT_NE(batchFigures.find(" left "), std::string::npos) << batchFigures;
    ASSERT_EQ(notices->texts.size(), 1u);
    EXPECT_EQ(notices->texts[0].rfind(Progress(1) + "; 1 job finished, 0 failed", 0), 0u) << notices->texts[0];
}

// SIGTERM at logout, SIGHUP and Ctrl-C reach the window as CloseForSignal: the run stops as
// Cancel stops it, its file completed and named, and the window closes without a question.
TEST_F(BatchRunTest, AStopSignalDuringARunStopsItAsCancelAndCloses) {
    AddClips(20);
    TfrmProgress* progress = frm->Batch->ProgressWindow();
    frm->CCAVC->SetProgressInterval(100);
    const std::string stopped = dir.path() + "out/gui_batch1_20s_(new).mp4";
    QTimer watch;
    bool namedOnClosing = false, closed = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!closed && progress->isVisible() && progress->lblProgress->text() == "[2/3]") {
            closed = true;
            frm->CloseForSignal();
            // The program ends right after: the file must have its name by now.
            namedOnClosing = FileExists(stopped);
        }
    });
    watch.start(5);
    frm->btnStart->click();
    watch.stop();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(namedOnClosing);
    EXPECT_FALSE(frm->isVisible());
    EXPECT_TRUE(prompts.shown().empty()) << "no exit question";
    EXPECT_FALSE(frm->Batch->Controller.Running());
    EXPECT_TRUE(FileExists(dir.path() + "out/gui_batch0_1s_(new).mp4"));
    const double kept = std::atof(test::FfprobeValue(stopped, "format=duration").c_str());
    EXPECT_GT(kept, 0.0);
    EXPECT_LT(kept, 19.0);
    EXPECT_FALSE(FileExists(dir.path() + "out/gui_batch2_1s_(new).mp4"));
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "out"))
        EXPECT_NE(e.path().filename().string()[0], '.') << "no part file is left: " << e.path();
    ASSERT_EQ(notices->texts.size(), 1u);
    EXPECT_EQ(notices->texts[0].rfind("Stopped at 00:00:", 0), 0u) << notices->texts[0];
}

// A fault in the media libraries ends the worker, never the program: the job fails saying
// what happened, its file is gone and the batch goes on with the list intact.
TEST_F(BatchRunTest, AKilledWorkerFailsItsJobAndTheBatchGoesOn) {
    AddClips(20);
    TfrmProgress* progress = frm->Batch->ProgressWindow();
    frm->CCAVC->SetProgressInterval(100);
    QTimer watch;
    int killed = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (killed || !progress->isVisible() || progress->lblProgress->text() != "[2/3]") return;
        for (pid_t worker : test::ChildrenWritingIn(::getpid(), dir.path() + "out"))
            if (::kill(worker, SIGKILL) == 0) ++killed;
    });
    watch.start(5);
    frm->btnStart->click();
    watch.stop();
    ASSERT_EQ(killed, 1);
    EXPECT_TRUE(frm->isVisible());
    ASSERT_EQ(frm->lvFiles->Count(), 3);
    EXPECT_EQ(Progress(0), "100%");
    EXPECT_EQ(Progress(1), "Failed: The conversion stopped unexpectedly: signal 9 (Killed)");
    EXPECT_EQ(Progress(2), "100%");
    EXPECT_FALSE(FileExists(dir.path() + "out/gui_batch1_20s_(new).mp4"));
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "out"))
        EXPECT_NE(e.path().filename().string()[0], '.') << "no part file is left: " << e.path();
    ASSERT_EQ(notices->texts.size(), 1u);
    EXPECT_EQ(notices->texts[0].rfind("2 jobs finished, 1 failed", 0), 0u) << notices->texts[0];
}

// Workers send pictures shrunk to the window; a snapshot still keeps the picture whole.
TEST_F(BatchRunTest, ASnapshotDuringARunKeepsTheWholePicture) {
    settings::WriteString("SnapOutPutDir", dir.path() + "snaps");
    AddClips(20);
    TfrmProgress* progress = frm->Batch->ProgressWindow();
    frm->CCAVC->SetProgressInterval(100);
    QTimer watch;
    bool snapped = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (snapped || !progress->isVisible() || progress->lblProgress->text() != "[2/3]" ||
            !progress->imgbtnSnap->isEnabled())
            return;
        snapped = true;
        progress->imgbtnSnap->click();
        progress->btnCancel->click();
    });
    watch.start(5);
    frm->btnStart->click();
    watch.stop();
    ASSERT_TRUE(snapped);
    // The stopped job's file gets its name when the run's end has come through the main thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm->Batch->Controller.Running(); }, 5000));
    // The size the job encodes (the stopped job's file has it), not the window's.
    const std::string full = dir.path() + "snaps/Snapshot_full.bmp";
    const std::string encoded = dir.path() + "out/gui_batch1_20s_(new).mp4";
    ASSERT_TRUE(FileExists(full)) << progress->lblSnapshot->toolTip().toStdString();
    ASSERT_TRUE(FileExists(encoded));
    const std::string width = test::FfprobeValue(encoded, "stream=width", "v:0");
    EXPECT_GT(std::atoi(width.c_str()), TfrmProgress::kPreviewWidth);
    EXPECT_EQ(test::FfprobeValue(full, "stream=width"), width);
    EXPECT_EQ(test::FfprobeValue(full, "stream=height"), test::FfprobeValue(encoded, "stream=height", "v:0"));
}

// Two at once: a line for each running job, and a click on one brings its picture and figures.
TEST_F(BatchRunTest, JobsSideBySideShowALineEachAndTheChosenOnesPicture) {
    settings::WriteInteger("jobsAtOnce", 2);
    // The first two long enough to report while both run, however fast the machine.
    AddClips(20, 20);
    TfrmProgress* progress = frm->Batch->ProgressWindow();
    frm->CCAVC->SetProgressInterval(100);
    QTimer watch;
    int mostLines = 0;
    bool chose = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!progress->isVisible()) return;
        mostLines = std::max(mostLines, progress->lstJobs->count());
        if (chose || progress->lstJobs->count() != 2) return;
        // The running job whose picture does not show yet.
        TBatchController& batch = frm->Batch->Controller;
        QListWidgetItem* line = progress->lstJobs->item(0);
        if (line->data(Qt::UserRole).toInt() == batch.PictureTask()) line = progress->lstJobs->item(1);
        chose = true;
        emit progress->lstJobs->itemClicked(line);
        EXPECT_EQ(batch.PictureTask(), line->data(Qt::UserRole).toInt());
    });
    watch.start(5);
    frm->btnStart->click();
    watch.stop();
    EXPECT_EQ(mostLines, 2);
    EXPECT_TRUE(chose);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Progress(r), "100%") << r;
    ASSERT_EQ(notices->texts.size(), 1u);
    EXPECT_EQ(notices->texts[0].rfind("3 jobs finished, 0 failed", 0), 0u) << notices->texts[0];
}

TEST_F(BatchRunTest, FilesOpenedDuringARunAreAddedWhenItEnds) {
    AddClips();
    const QString later = QString::fromStdString(test::StandardClip("mkv"));
    int rowsDuringRun = -1;
    // Handed over by a later start while the progress window runs.
    QTimer::singleShot(0, frm.get(), [&] {
        ASSERT_TRUE(frm->Batch->Controller.Running());
        frm->OpenFiles({later});
        rowsDuringRun = frm->lvFiles->Count();
    });
    frm->btnStart->click();
    EXPECT_EQ(rowsDuringRun, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frm->lvFiles->Count() == 4; }, 5000));
    EXPECT_EQ(frm->lvFiles->Row(3)->Record().SourceFile, later.toStdString());
    for (int r = 0; r < 3; ++r) EXPECT_EQ(Progress(r), "100%") << r;
    EXPECT_TRUE(prompts.shown().empty());
}

TEST_F(BatchRunTest, AnAudioOnlyJobAfterAVideoJobShowsNoPictureOfTheVideo) {
    const std::string video =
        test::MediaFixture("gui_batch0_1s.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f",
                                                 "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                                                 "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
    const std::string tone =
        test::MediaFixture("gui_batch_tone_20s.m4a",
                           {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20", "-c:a", "aac"});
    frm->OpenFilesDialog = [&] { return QStringList{QString::fromStdString(video), QString::fromStdString(tone)}; };
    frm->btnAddClick();
    ASSERT_EQ(frm->lvFiles->Count(), 2);
    TfrmProgress* progress = frm->Batch->ProgressWindow();
    frm->CCAVC->SetProgressInterval(100);
    bool sawSecond = false, pictureDuringSecond = true, snapDuringSecond = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!progress->isVisible() || progress->lblProgress->text() != "[2/2]") return;
        sawSecond = true;
        progress->Timer1Timer();
        pictureDuringSecond = !frm->PreviewBitmap->Empty();
        snapDuringSecond = progress->imgbtnSnap->isEnabled();
        progress->btnCancel->click();
    });
    watch.start(5);
    frm->btnStart->click();
    watch.stop();
    ASSERT_TRUE(sawSecond);
    EXPECT_FALSE(pictureDuringSecond) << "the first job's last picture is not the second job's";
    EXPECT_FALSE(snapDuringSecond);
    EXPECT_EQ(progress->imgPreview->Canvas.pixelColor(194, 105), TfrmProgress::kPreviewFill);
}

namespace {

// Sets environment variables for one test and puts them back.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::string& value) {
        Keep(name);
        qputenv(name, QByteArray::fromStdString(value));
    }
    void Unset(const char* name) {
        Keep(name);
        qunsetenv(name);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            if (value.isNull())
                qunsetenv(name.c_str());
            else
                qputenv(name.c_str(), value);
    }

private:
    void Keep(const char* name) {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
    }
    std::vector<std::pair<std::string, QByteArray>> saved_;
};

}  // namespace

TEST_F(BatchRunTest, RefusedOutputFolderShowsTheOneUsedAndTheEndIsToldInTheWindowWithoutASessionBus) {
    ScopedEnvironment env;
    env.Set("HOME", dir.path() + "home");  // the default folder inside the test's own
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    env.Unset("XDG_RUNTIME_DIR");
    frm->Batch->Notifier = std::make_unique<TDesktopNotifier>();
    AddClips();
    const std::string refused = "/proc/vexlo-refused/out";  // not even root makes folders here
    settings::WriteString("OutPutDir", refused);
    frm->edDirectory->setText(QString::fromStdString(refused));

    frm->btnStart->click();
    ASSERT_FALSE(prompts.shown().empty());
    const std::string fallback = DefaultOutputFolder();
    EXPECT_EQ(prompts.shown()[0].text,
              "Cannot create output directory:" + refused + ".It will create default directory " + fallback + "!");
    EXPECT_EQ(frm->edDirectory->text().toStdString(), fallback);
    EXPECT_TRUE(FileExists(fallback + "/gui_batch0_1s_(new).mp4"));
    // No notification service to tell: the window's status line says how the batch ended.
    EXPECT_EQ(frm->lblStatus->text().toStdString().rfind("3 jobs finished, 0 failed, in ", 0), 0u)
        << frm->lblStatus->text().toStdString();
}
