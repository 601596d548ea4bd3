#pragma once
// The main window's batch run and the windows around it: Start with the progress window,
// preferences, about, file information and the update check when the window shows.
#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "notice/UpdateNotice.h"
#include "batch/BatchController.h"
#include "guikit/DesktopNotifier.h"

namespace vexlo::gui {

class TfrmMain;
class TfrmProgress;
class TfrmPreference;
class TfrmAbout;
class TfrmFileInfo;

// The notice file's address; $VEXLO_NOTICE_URL replaces it (tests point it at loopback).
std::string NoticeUrl();

class TMainBatch : public QObject, public TBatchView {
    Q_OBJECT
public:
    // Owned by the main window, after its converter component.
    explicit TMainBatch(TfrmMain& main);
    ~TMainBatch() override;

    TBatchController Controller;
    // Where the notice files are kept, and how they are fetched (replaceable in tests).
    std::string NoticeFolder;
    std::unique_ptr<TNoticeSource> NoticeSource;
    // Tells the user how a batch ended (replaceable in tests).
    std::unique_ptr<TNotifier> Notifier;
    std::vector<TAdInfo> Notices;

    // Windows made on first use and reused.
    TfrmProgress* ProgressWindow();
    TfrmPreference* PreferenceWindow();
    TfrmAbout* AboutWindow();
    TfrmFileInfo* FileInfoWindow();

    // ---- commands ----
    void btnStartClick();
    void Preference1Click();
    void About1Click();
    void pmVideoInfoClick();
    // The update check, run when the main window shows.
    void UpdateCheck();
    void ScheduleUpdateCheck();

    // ---- TBatchView ----
    std::vector<TBatchJob> CheckedJobs() override;
    int ThreadPriority() const override;
    std::string RowCaption(int row) const override;
    void SetRowProgress(int row, const std::string& text) override;
    void SetRowWritten(int row, const std::string& destination) override;
    void ShowProgress(const TProgressTexts& texts) override;
    void SetProgressBar(int percent) override;
    bool OpenFolderAfterBatch() const override;
    bool ShutDownAfterBatch() const override;
    void OpenOutputFolder() override;
    void ShowBatchFigures(const TRunFigures& figures) override;
    void RunEnded(const TBatchSummary& summary) override;
    TBitmap* PreviewTarget() override;
    int PreviewWidth() const override;
    int PreviewHeight() const override;
    void JobRefused(const TBatchRefusal& refusal) override;
    void TaskEnded(const TJobEnd& end) override;

private:
    void CommitFrameSize();
    // A picture of an earlier job is not the current one's (an audio-only job makes none).
    void ForgetPreviewPicture();
    void EnableListButtons(bool on);
    // Through the notification service, else in the main window's status line.
    void TellBatchEnd(const std::string& text);
    // The folder box shows the folder Start writes into (a refused one was replaced).
    void ShowOutputFolderInUse();
    TfrmMain& main_;
    std::map<int, int64_t> jobStarts_;  // each task's first report, steady µs
    TfrmProgress* progress_ = nullptr;
    TfrmPreference* preference_ = nullptr;
    TfrmAbout* about_ = nullptr;
    TfrmFileInfo* fileInfo_ = nullptr;
};

}  // namespace vexlo::gui
