/*
 * Connects the main window's Start, Preferences, About and video-info commands to a batch
 * controller, and implements that controller's view of the window. Start commits the typed frame
 * size, sets up the workers, starts the controller and then blocks in the progress window's modal
 * loop, which RunEnded closes. While a run goes, the controller calls back to read the checked
 * rows as jobs, write progress into rows and the progress window, and report each task's end and
 * the run's end. The secondary windows are made on first use as children of the main window and
 * then reused. The preview bitmap is shared with the controller and is cleared under its canvas
 * lock. The update check is deferred until the window is up.
 */
#include "app/gui/MainBatch.h"

#include <QAction>
#include <QTimer>

#include "app/WinAbout.h"
#include "app/WinMain.h"
#include "app/WinPreference.h"
#include "settings/ErrorReporter.h"
#include "settings/Settings.h"
#include "app/gui/Application.h"
#include "app/gui/NoticeFiles.h"
#include "batch/WinProgress.h"
#include "batch/gui/FilesList.h"
#include "job/JobSettings.h"
#include "worker/WorkerRun.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "probe/WinFileInfo.h"
#include "profiles/gui/ParameterGroups.h"

namespace vexlo::gui {

// The environment variable is read at every call, so a value set before a check takes effect
// without a restart; when it is unset, the built-in address is used.
std::string NoticeUrl() {
    return qEnvironmentVariable("VEXLO_NOTICE_URL", "https://vexlo.example/update/vexlonotice.xml").toStdString();
}

TMainBatch::TMainBatch(TfrmMain& main)
    : Controller(*main.CCAVC, *this),
      NoticeFolder(SettingsFolder()),
      NoticeSource(std::make_unique<TQtNoticeSource>()),
      Notifier(std::make_unique<TDesktopNotifier>()),
      main_(main) {
    connect(main.btnStart, &QToolButton::clicked, this, &TMainBatch::btnStartClick);
    // The toolbar button and both menu entries go to one handler, whose Running check keeps a
    // second Start from beginning a run while one is going.
    for (QAction* start : {main.Start1, main.pmStart})
        connect(start, &QAction::triggered, this, &TMainBatch::btnStartClick);
    connect(main.Preference1, &QAction::triggered, this, &TMainBatch::Preference1Click);
    connect(main.About1, &QAction::triggered, this, &TMainBatch::About1Click);
    connect(main.pmVideoInfo, &QAction::triggered, this, &TMainBatch::pmVideoInfoClick);
}

TMainBatch::~TMainBatch() = default;

// The callbacks are wired only when the window is created, but the bitmap pointer and the latest
// version are set again on every call, so a version found by a later update check reaches the
// window.
TfrmProgress* TMainBatch::ProgressWindow() {
    if (!progress_) {
        progress_ = new TfrmProgress(&main_);
        progress_->OnPause = [this] { Controller.Pause(); };
        progress_->OnResume = [this] { Controller.Resume(); };
        progress_->OnStop = [this] { Controller.Stop(); };
        // A paused job sends no picture: the last one, shrunk, is kept then.
        progress_->OnSnapshot = [this] { Controller.FetchFullPicture(std::chrono::seconds(1)); };
        // Choosing the job whose picture already shows does nothing; any other job switches the
        // controller's picture source and drops the old job's picture, so it is not shown as the
        // new job's.
        progress_->OnChooseJob = [this](int task) {
            if (task == Controller.PictureTask()) return;
            Controller.ShowPicturesOf(task);
            ForgetPreviewPicture();
        };
        progress_->Notices = &Notices;
    }
    progress_->PreviewBitmap = main_.PreviewBitmap.get();
    progress_->LatestVersion = main_.LatestVersion;
    return progress_;
}

TfrmPreference* TMainBatch::PreferenceWindow() {
    if (!preference_) preference_ = new TfrmPreference(&main_);
    return preference_;
}

TfrmAbout* TMainBatch::AboutWindow() {
    if (!about_) about_ = new TfrmAbout(&main_);
    return about_;
}

TfrmFileInfo* TMainBatch::FileInfoWindow() {
    if (!fileInfo_) fileInfo_ = new TfrmFileInfo(&main_);
    return fileInfo_;
}

void TMainBatch::CommitFrameSize() {
    // What the user typed into the frame-size box counts as if the box had been left.
    QComboBox* box = main_.Boxes->cmbVideoSize;
    // The model takes the typed text before the exit handler runs, so the handler validates what
    // is in the box rather than the last committed value.
    main_.Boxes->ModelOf(box).SetText(box->currentText().toStdString());
    main_.ParameterBoxes.cmbVideoSizeExit();
    main_.Boxes->Show();
}

void TMainBatch::EnableListButtons(bool on) {
    for (QToolButton* b : {main_.btnAdd, main_.btnRemove, main_.btnClear, main_.btnStart}) b->setEnabled(on);
}

// The order matters: the frame size is committed before the jobs are built, jobStarts_ is cleared
// so that speeds are measured afresh, and the preview player stops only when at least one row is
// checked and will be converted.
void TMainBatch::btnStartClick() {
    if (Controller.Running()) return;
    CommitFrameSize();
    // Read at each Start, so that a changed preference counts from the next batch on.
    TWorkerRunOptions workers;
    workers.Program = WorkerProgram();
    workers.JobsAtOnce = ReadJobsAtOnce();
    Controller.UseWorkers(workers);
    jobStarts_.clear();
    bool anyChecked = false;
    for (int i = 0; i < main_.lvFiles->Count(); ++i) anyChecked = anyChecked || main_.lvFiles->Row(i)->Checked();
    if (anyChecked) main_.imgbtnStopClick();  // the preview player
    ForgetPreviewPicture();
    const bool started = Controller.Start();
    // This runs even when Start is refused, because Start may have replaced a refused folder and
    // the box must show the folder that is actually in use.
    ShowOutputFolderInUse();
    if (!started) return;
    EnableListButtons(false);
    // The run may only end inside the window's event loop, whose end closes the window.
    ProgressWindow()->exec();
}

void TMainBatch::ShowOutputFolderInUse() {
    const QString inUse = QString::fromStdString(settings::ReadString("OutPutDir"));
    if (main_.edDirectory->text() != inUse) main_.edDirectory->setText(inUse);
}

void TMainBatch::Preference1Click() { PreferenceWindow()->exec(); }

void TMainBatch::About1Click() { AboutWindow()->exec(); }

// If rows exist but none is selected, nothing opens; if the list is empty, the window opens with
// an empty file name.
void TMainBatch::pmVideoInfoClick() {
    const int row = main_.lvFiles->Selected();
    if (main_.lvFiles->Count() > 0 && row < 0) return;
    FileInfoWindow()->Execute(row < 0 ? std::string() : main_.lvFiles->Row(row)->Record().SourceFile);
}

void TMainBatch::ScheduleUpdateCheck() {
    // Right after the window has come up, so that it is visible while the fetch waits.
    QTimer::singleShot(0, this, &TMainBatch::UpdateCheck);
}

// The state is copied in and copied back afterwards. On an exception, only LatestVersion is kept,
// and Notices and ClosingForUpdate stay as they were. After a successful check that asks to close
// for the update, the main window is closed.
void TMainBatch::UpdateCheck() {
    TUpdateState state;
    state.LatestVersion = main_.LatestVersion;
    state.Notices = Notices;
    try {
        RunUpdateCheck(state, *NoticeSource, NoticeUrl(), NoticeFolder, {UpdateCheckAtStart(), UpgradePromptBuilt()});
    } catch (...) {
        ReportException(std::current_exception(), TApplication::Title());
        main_.LatestVersion = state.LatestVersion;
        return;
    }
    main_.LatestVersion = state.LatestVersion;
    Notices = state.Notices;
    main_.ClosingForUpdate = state.ClosingForUpdate;
    if (state.ClosingForUpdate) main_.close();
}

// ---- TBatchView ----

std::vector<TBatchJob> TMainBatch::CheckedJobs() {
    // The rows are collected first, so that when nothing is checked the settings are not read and
    // the user is not asked for a frame size.
    std::vector<int> rows;
    for (int i = 0; i < main_.lvFiles->Count(); ++i)
        if (main_.lvFiles->Row(i)->Checked()) rows.push_back(i);
    std::vector<TBatchJob> jobs;
    if (rows.empty()) return jobs;
    // Read and asked once: every job of the run gets the same profile and folder.
    TJobSettings settings = ReadJobSettings();
    AskFrameSizeIfNeeded(settings);
    for (int i : rows) {
        TBatchJob job{i, MakeJob(settings, main_.lvFiles->Row(i)->Record())};
        // The row shows the zoom mode its job converts with, as the Start always did.
        main_.lvFiles->Row(i)->Record().ZoomMode = job.Job.Record.ZoomMode;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// The preference is read at each call, not cached.
int TMainBatch::ThreadPriority() const { return ReadJobPriority(); }

std::string TMainBatch::RowCaption(int row) const {
    return main_.lvFiles->Row(row)->text(TlvFiles::colSource).toStdString();
}

// A row index at or past the end of the list is ignored.
void TMainBatch::SetRowProgress(int row, const std::string& text) {
    if (row >= main_.lvFiles->Count()) return;
    // A failure's reason is longer than the column; the tip shows it whole.
    const QString shown = QString::fromStdString(text);
    main_.lvFiles->Row(row)->setText(TlvFiles::colProgress, shown);
    main_.lvFiles->Row(row)->setToolTip(TlvFiles::colProgress, shown);
}

// The destination is stored on the row, then every row's destination display is refreshed.
void TMainBatch::SetRowWritten(int row, const std::string& destination) {
    if (row >= main_.lvFiles->Count()) return;
    main_.lvFiles->Row(row)->Written = destination;
    main_.RefreshDestinations();
}

// emplace inserts only on a task's first report, so `started` stays fixed for that task. The speed
// is CurrentDuration divided by the elapsed steady microseconds: for example, 30000000 after
// 10000000 µs gives 3.0. The first report, where now equals started, gives 0, and a negative
// duration counts as 0.
void TMainBatch::ShowProgress(const TProgressTexts& texts) {
    const int task = texts.Info.TaskIndex;
    const int64_t now = SteadyMicroseconds();
    // Roughly when its worker began: its first report.
    const int64_t started = jobStarts_.emplace(task, now).first->second;
    const double speed =
        now > started ? static_cast<double>(std::max<int64_t>(0, texts.Info.CurrentDuration)) / (now - started) : 0;
    const bool chosen = task == Controller.PictureTask();
    ProgressWindow()->ShowJobLine(task, JobLineText(texts, speed), chosen);
    // The figures follow the job whose picture shows.
    if (chosen) ProgressWindow()->ShowProgress(texts);
}

void TMainBatch::SetProgressBar(int percent) { ProgressWindow()->SetProgressBar(percent); }

// Both of these questions answer false when the progress window has never been made.
bool TMainBatch::OpenFolderAfterBatch() const { return progress_ && progress_->ckOpen->isChecked(); }

bool TMainBatch::ShutDownAfterBatch() const { return progress_ && progress_->ckShutDown->isChecked(); }

void TMainBatch::OpenOutputFolder() { main_.btnOpenClick(); }

void TMainBatch::ShowBatchFigures(const TRunFigures& figures) {
    ProgressWindow()->lblBatch->setText(QString::fromStdString(Trim(RunFiguresText(figures))));
}

// Closing the window with Accepted ends the exec() that btnStartClick is blocked in. The batch
// label is cleared so the next run starts blank.
void TMainBatch::RunEnded(const TBatchSummary& summary) {
    EnableListButtons(true);
    if (progress_ && progress_->isVisible()) progress_->done(QDialog::Accepted);
    ProgressWindow()->lblBatch->clear();
    TellBatchEnd(BatchSummaryText(summary));
}

void TMainBatch::TellBatchEnd(const std::string& text) {
    if (Notifier->CanNotify())
        Notifier->Notify(TApplication::Title(), text);
    else
        main_.ShowStatus(text);
}

TBitmap* TMainBatch::PreviewTarget() { return main_.PreviewBitmap.get(); }

int TMainBatch::PreviewWidth() const { return TfrmProgress::kPreviewWidth; }

int TMainBatch::PreviewHeight() const { return TfrmProgress::kPreviewHeight; }

// The bitmap is replaced with an empty one while holding its recursive canvas lock, so a drawer
// that holds the same lock never sees it half-replaced.
void TMainBatch::ForgetPreviewPicture() {
    if (!main_.PreviewBitmap) return;
    std::lock_guard<std::recursive_mutex> lock(main_.PreviewBitmap->CanvasLock());
    *main_.PreviewBitmap = TBitmap();
}

// An empty RowText is shown as "stopped". The picture is cleared only for tasks before the last
// one: with 3 tasks, tasks 0 and 1 clear it and task 2 keeps it. A failure logs "source: reason",
// a written file logs "source -> destination" with the row text in brackets when the job did not
// finish, and anything else logs nothing.
void TMainBatch::TaskEnded(const TJobEnd& end) {
    if (progress_)
        progress_->EndJobLine(end.Info.TaskIndex, ShortOutputCaption(RowCaption(end.Row)) + "  " +
                                                      (end.RowText.empty() ? "stopped" : end.RowText));
    // The next job's pictures replace this one's, but an audio-only job has none; the last
    // job's picture stays.
    if (end.Info.TaskIndex + 1 < static_cast<int>(Controller.TaskRows().size())) ForgetPreviewPicture();
    const std::string& source = Controller.Run().TaskRecords[static_cast<size_t>(end.Info.TaskIndex)].SourceFile;
    if (end.Info.Failed)
        main_.AppendLog(source + ": " + end.RowText);
    else if (!end.Written.empty())
        main_.AppendLog(source + " -> " + end.Written + (end.Info.Finished ? "" : " (" + end.RowText + ")"));
}

// A job the controller refused is only logged; its row keeps whatever it showed.
void TMainBatch::JobRefused(const TBatchRefusal& refusal) {
    main_.AppendLog(refusal.SourceFile + ": " + refusal.Message);
}

}  // namespace vexlo::gui
