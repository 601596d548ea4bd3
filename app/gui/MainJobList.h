#pragma once
// The main window's job list between runs: every change to the rows is written at once to the
// saved list, which the next start restores, after a normal exit, a crash or a kill alike;
// and the File menu's Export and Import of job files.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "job/JobFile.h"

class QAction;

namespace vexlo::gui {

class TfrmMain;

class TMainJobList : public QObject {
    Q_OBJECT
public:
    // Watches the main window's list and adds Export and Import to its File menu.
    explicit TMainJobList(TfrmMain& main);

    QAction *ExportJobList1, *ImportJobList1;
    // Where the list is kept (SavedJobListPath unless a test says otherwise).
    std::string Path;
    // The file dialogs; tests replace them. Empty: cancelled.
    std::function<std::string()> ChooseExportFile, ChooseImportFile;

    // Once, when the window first shows: the saved rows back, unless the preference is off.
    void Restore();
    // Writes the list now, when keeping it is on and nothing forbids it; an edit window's OK
    // and a job's end call this, as every row change does by itself.
    void Save();
    // The window closes: the list is written as it stands, and the rows' removal that follows
    // changes nothing kept.
    void Close();
    // The rows as job list entries, with the current profile and output folder.
    std::vector<TJobListEntry> Entries() const;
    // Appends rows for the entries.
    void AppendEntries(const std::vector<TJobListEntry>& entries);

    void ExportJobList1Click();
    void ImportJobList1Click();
    bool ExportTo(const std::string& path);
    bool ImportFrom(const std::string& path);

private:
    // Row changes come in bursts (a Clear, progress); one write follows each burst.
    void ScheduleSave();
    TfrmMain& main_;
    bool restored_ = false;
    bool restoring_ = false;
    bool savePending_ = false;
    // A list this run could not read (a newer version's, a damaged one) is kept as it is.
    bool keepUnreadFile_ = false;
    bool closed_ = false;
    std::string lastWritten_;
};

}  // namespace vexlo::gui
