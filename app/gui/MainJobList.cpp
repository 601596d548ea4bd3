/*
 * Keeps the main window's job list on disk between runs and adds Import and Export of job files to
 * the File menu. Every change signal from the list's model schedules one deferred save. A save
 * builds the rows' JSON text and writes it only when it differs from the last text written.
 * Restore reads the saved file once, and Close writes a final time and then blocks further saves.
 * The flags restoring_, keepUnreadFile_ and closed_ gate Save, and all of them are checked before
 * any text is built.
 */
#include "app/gui/MainJobList.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QTimer>
#include <filesystem>

#include "app/WinMain.h"
#include "batch/gui/FilesList.h"
#include "job/JobSettings.h"
#include "job/SavedJobList.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"
#include "settings/Settings.h"

namespace vexlo::gui {
namespace {

const char* const kJobFileFilter = "Job lists (*.json);;All files (*)";

// The preference is read at each call, so turning it on or off takes effect at the next save.
bool KeepList() { return settings::ReadBool("keepJobList"); }

}  // namespace

TMainJobList::TMainJobList(TfrmMain& main) : Path(SavedJobListPath()), main_(main) {
    // Both actions go before Settings1, Import above Export, followed by a separator.
    ExportJobList1 = new QAction("E&xport Job List…", &main);
    ExportJobList1->setObjectName("ExportJobList1");
    ImportJobList1 = new QAction("&Import Job List…", &main);
    ImportJobList1->setObjectName("ImportJobList1");
    main.mnuFile->insertAction(main.Settings1, ImportJobList1);
    main.mnuFile->insertAction(main.Settings1, ExportJobList1);
    main.mnuFile->insertSeparator(main.Settings1);
    connect(ExportJobList1, &QAction::triggered, this, &TMainJobList::ExportJobList1Click);
    connect(ImportJobList1, &QAction::triggered, this, &TMainJobList::ImportJobList1Click);
    // Qt's file dialogs return an empty string on cancel, which the click handlers treat as
    // nothing to do.
    ChooseExportFile = [&main] {
        return QFileDialog::getSaveFileName(&main, "Export Job List", "joblist.json", kJobFileFilter).toStdString();
    };
    ChooseImportFile = [&main] {
        return QFileDialog::getOpenFileName(&main, "Import Job List", QString(), kJobFileFilter).toStdString();
    };
    // Adding, removing, clearing, checking and every text a run puts into a row.
    QAbstractItemModel* model = main.lvFiles->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TMainJobList::ScheduleSave);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TMainJobList::ScheduleSave);
    connect(model, &QAbstractItemModel::rowsMoved, this, &TMainJobList::ScheduleSave);
    connect(model, &QAbstractItemModel::dataChanged, this, &TMainJobList::ScheduleSave);
    connect(model, &QAbstractItemModel::modelReset, this, &TMainJobList::ScheduleSave);
}

// Every entry is built with one snapshot of the current settings. A negative row duration is
// stored as 0.
std::vector<TJobListEntry> TMainJobList::Entries() const {
    std::vector<TJobListEntry> entries;
    const TJobSettings settings = PeekJobSettings();
    for (int i = 0; i < main_.lvFiles->Count(); ++i) {
        const TJobItem& row = *main_.lvFiles->Row(i);
        TJobListEntry e{MakeJob(settings, row.Record())};
        // The row keeps its own zoom mode (the crop window may have set it) until Start.
        e.Job.Record.ZoomMode = row.Record().ZoomMode;
        e.Checked = row.Checked();
        e.Result = KeptResult(row.text(TlvFiles::colProgress).toStdString());
        e.SourceLength = std::max<qint64>(0, row.Duration);
        entries.push_back(std::move(e));
    }
    return entries;
}

// A source file that is already listed is skipped, so importing the same list twice adds nothing.
// A stored length of 0 is passed as -1. The trimmed-length column uses integer division, so
// 95500000 shows as 95.
void TMainJobList::AppendEntries(const std::vector<TJobListEntry>& entries) {
    for (const TJobListEntry& e : entries) {
        if (main_.lvFiles->Contains(QString::fromStdString(e.Job.Record.SourceFile))) continue;
        TJobItem* row = main_.lvFiles->AppendRow(std::make_unique<TlvFilesRecord>(e.Job.Record),
                                                 e.SourceLength > 0 ? e.SourceLength : -1);
        row->setText(TlvFiles::colTrimmedLength, QString::number(KeptLength(e.Job.Record, row->Duration) / 1000000));
        row->SetChecked(e.Checked);
        const QString result = QString::fromStdString(RestoredResult(e));
        row->setText(TlvFiles::colProgress, result);
        row->setToolTip(TlvFiles::colProgress, result);
    }
    const bool any = main_.lvFiles->Count() > 0;
    // The buttons are only ever switched on here, never off, so buttons that were already enabled
    // stay enabled.
    for (QWidget* b : std::initializer_list<QWidget*>{main_.btnStart, main_.btnClear, main_.btnRemove})
        b->setEnabled(b->isEnabled() || any);
    // The first row is selected when nothing is selected.
    if (any && main_.lvFiles->Selected() < 0) main_.lvFiles->SelectRow(0);
    main_.RefreshDestinations();
}

// This runs only once. restoring_ makes the signals fired by AppendEntries schedule no save, and
// lastWritten_ is set to the restored rows' text, so the first later save writes nothing unless
// something changed.
void TMainJobList::Restore() {
    if (restored_) return;
    restored_ = true;
    if (!KeepList()) {
        // Turned off: a list of an earlier run must not come back when it is turned on again.
        std::error_code ec;
        std::filesystem::remove(Path, ec);
        return;
    }
    if (!FileExists(Path)) return;
    std::vector<TJobListEntry> entries;
    std::string error;
    bool newer = false;
    if (!ReadJobFile(Path, entries, error, &newer)) {
        // Written by a later program, or damaged: shown, and the file stays as it is.
        keepUnreadFile_ = true;
        CurrentPrompts().Show("Warning",
                              "The job list of the last run was not restored:\n" + error +
                                  "\nThe file is kept; this run does not change it.",
                              PromptButtons::OK, PromptIcon::Warning);
        return;
    }
    restoring_ = true;
    AppendEntries(entries);
    restoring_ = false;
    lastWritten_ = JobFileText(Entries());
}

// Any number of change signals in one pass of the event loop lead to one save, made by the
// zero-delay timer once the burst is over.
void TMainJobList::ScheduleSave() {
    if (restoring_ || savePending_) return;
    savePending_ = true;
    QTimer::singleShot(0, this, [this] {
        savePending_ = false;
        Save();
    });
}

// If the folder cannot be created, that error is ignored and the write itself reports. A failed
// write is logged and leaves lastWritten_ as it was, so the next change tries again.
void TMainJobList::Save() {
    if (keepUnreadFile_ || restoring_ || closed_) return;
    if (!KeepList()) return;
    const std::string text = JobFileText(Entries());
    // Progress moves twice a second but changes nothing that is kept.
    if (text == lastWritten_) return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path(), ec);
    try {
        WriteFileAtomically(Path, text);
        lastWritten_ = text;
    } catch (const std::exception& e) {
        main_.AppendLog(e.what());
    }
}

// The final Save runs before closed_ is set; after that, the removal of the rows as the window
// closes writes nothing.
void TMainJobList::Close() {
    Save();
    closed_ = true;
}

// On failure the reason is shown in a warning box and false is returned.
bool TMainJobList::ExportTo(const std::string& path) {
    std::string error;
    if (WriteJobFile(path, Entries(), error)) return true;
    CurrentPrompts().Show("Warning", error, PromptButtons::OK, PromptIcon::Warning);
    return false;
}

// Imported rows are appended outside restoring_, so they trigger a normal save of the list.
bool TMainJobList::ImportFrom(const std::string& path) {
    std::vector<TJobListEntry> entries;
    std::string error;
    if (!ReadJobFile(path, entries, error)) {
        CurrentPrompts().Show("Warning", "The job list was not imported:\n" + error, PromptButtons::OK,
                              PromptIcon::Warning);
        return false;
    }
    AppendEntries(entries);
    return true;
}

void TMainJobList::ExportJobList1Click() {
    const std::string path = ChooseExportFile ? ChooseExportFile() : std::string();
    if (!path.empty()) ExportTo(path);
}

void TMainJobList::ImportJobList1Click() {
    const std::string path = ChooseImportFile ? ChooseImportFile() : std::string();
    if (!path.empty()) ImportFrom(path);
}

}  // namespace vexlo::gui
