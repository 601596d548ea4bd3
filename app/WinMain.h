#pragma once
// The main window: toolbar, menus, job list, output profile, output folder and the
// preview controls.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <functional>
#include <memory>

#include "media/Bitmap.h"
#include "engine/FFmpegVCL.h"
#include "profiles/FormatPicker.h"
#include "profiles/ParameterBoxes.h"

namespace vexlo::gui {

class TlvFiles;
class TPickerList;
class TParameterGroups;
class TfrmSettings;
class TMainBatch;
class TMainPreview;
class TMainJobList;
class TPlayerSurface;

// "*.AVI", "*.MP3", ...: what Add accepts without "All files" (also what the desktop entry
// offers to open).
QStringList MediaPatterns();

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- window state ----
    bool PlayerPaused = false;
    bool PlayerStopped = true;
    bool PlayOnAdd = false;
    int64_t MediaDuration = 0;
    bool ClosingForUpdate = false;
    // A stop signal (SIGTERM at logout, SIGHUP, Ctrl-C) closes without the exit question.
    bool ClosingForSignal = false;
    std::string LatestVersion;
    std::unique_ptr<TBitmap> PreviewBitmap;
    std::string CurrentFormatCode = "1";
    std::string CurrentFormatName;

    // Replaceable dialogs (tests answer them without a window).
    std::function<QStringList()> OpenFilesDialog;
    std::function<QString(const QString& current)> BrowseFolderDialog;

    // ---- controls ----
    QToolButton *btnAdd, *btnRemove, *btnClear, *BtnEdit, *btnStart, *btnSettings, *btnExit;
    TlvFiles* lvFiles;
    TPlayerSurface* pan1;  // the preview player draws here
    QSlider* trcPreview;
    QLabel *lblTime, *lblPTS;
    QToolButton *imgbtnPlay, *imgbtnPAuse, *imgbtnStop, *imgbtnSnap;
    QSlider* trcVolume;
    QCheckBox* ckMute;
    QPlainTextEdit* mmoLog;
    QLabel* lblStatus;     // a line on what was just done (where a snapshot went)
    QLineEdit* edt1;       // the chosen output format, read only
    QToolButton* imgbtn1;  // opens the format picker
    TPickerList* lst1;     // the format picker
    QPushButton* btnDefault;
    QLineEdit* edDirectory;
    QPushButton *btnBrows, *btnOpen;
    TParameterGroups* Boxes;

    QMenuBar* suiMainMenu1;
    QMenu *mnuFile, *mnuEdit, *mnuTools, *mnuSkin, *mnuHelp;
    QMenu* suiPopupMenu1;
    QAction *Add1, *Remove1, *Clear1, *Start1, *Settings1, *Exit1;
    QAction *Crop1, *Trim1, *VideoEffect1, *CheckAll1, *UncheckAll1, *ReverseCheck1, *Check1, *Uncheck1;
    QAction *Preference1, *Help1, *WebSite1, *Support1, *About1;
    QAction* SkinItems[7];
    QAction *pmCrop, *pmTrim, *pmVideoEffect, *pmAdd, *pmRemove, *pmClear, *pmStart, *pmVideoInfo;

    // The converter component.
    std::unique_ptr<TFFmpegVCL> CCAVC;
    // The batch run and the windows around it (Start, progress, preferences, about, file
    // information, update check); made after CCAVC, so gone before it.
    std::unique_ptr<TMainBatch> Batch;
    // The preview in the panel; made after the panel, gone before it.
    std::unique_ptr<TMainPreview> Preview;
    // The job list kept between runs, Export and Import; gone before the list's rows.
    std::unique_ptr<TMainJobList> JobList;

    // The models behind the picker and the boxes.
    TFormatPicker FormatPicker{true};
    TParameterBoxes ParameterBoxes;

    // ---- commands ----
    void btnAddClick();
    // Adds rows for files as Add does; one message names the files that could not be opened.
    void AddFiles(const QStringList& files);
    // Files named on the command line or handed over by a later start (folders searched
    // as a drop is): the window comes to the front and they are added as Add does, once no
    // batch runs.
    void OpenFiles(const QStringList& files);
    void btnRemoveClick();
    void btnClearClick();
    void btnSettingsClick();
    void BtnEditClick();
    // The edit windows (app/gui/MainEditWindows.cpp), each for the row EditRow gives.
    void Crop1Click();
    void Trim1Click();
    void VideoEffect1Click();
    // Stops the preview and gives the selected row, selecting and focusing the first when
    // none is; -1 when the list is empty.
    int EditRow();
    void CheckAll1Click();
    void UncheckAll1Click();
    void ReverseCheck1Click();
    void Check1Click();
    void Uncheck1Click();
    void SkinClick(int index);
    void btnBrowsClick();
    // Stores and shows a new output folder.
    void SetOutputFolder(const QString& folder);
    void btnOpenClick();
    void imgbtnPlayClick();
    void imgbtnStopClick();
    // The preview controls at rest: Play on, the others off, labels at zero.
    void SetStoppedArrangement();
    void edt1Change();
    // The Destination File column as Start would name the files now.
    void RefreshDestinations();
    // Opens or closes the format picker.
    void TogglePicker(bool resize = true);
    // Sizes the picker: (rows + 1) x 20 px up to cap, its bottom on the format box.
    void PlacePicker(int cap);
    // Enabling of the Edit menu and the popup, as when they open.
    void UpdateEditMenu();
    void UpdatePopupMenu();
    void UpdateSkinMenu();
    // Fills the picker and shows the stored format (which reloads the boxes).
    void FillFormatList();
    // Takes over the profile the settings window stored.
    void TakeOverStoredProfile();
    TfrmSettings* SettingsWindow() const { return frmSettings_; }

    void AppendLog(const std::string& line);
    // Shows the line in lblStatus (the whole text in its tip) and keeps it in the log.
    void ShowStatus(const std::string& line);
    // A stop signal: the batch under way stops as Cancel stops it (its file completed and
    // named), then the window closes as on exit, keeping its settings.
    void CloseForSignal();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void BuildControls(QWidget* central);
    void FormShow();

    // Whether a chosen file opens as media, and its duration.
    bool ProbeForAdd(const std::string& path, int64_t& duration);
    void PlaySelectedRow();
    bool ListHasSelection() const;
    void OpenUrl(const std::string& url);
    TfrmSettings* frmSettings_ = nullptr;
    void AddPendingFiles();
    QStringList pendingFiles_;
    bool pendingRetry_ = false;
};

}  // namespace vexlo::gui
