/*
 * A modal folder picker: a tree over a QFileSystemModel that lists only directories, with Ok and
 * Cancel. Choose keeps a single dialog alive in a static QPointer and moves it under the caller's
 * window. It preselects a folder with SelectFolder, runs the dialog and reads the result from
 * Chosen. showEvent and Cancel clear Chosen and Ok fills it. Ok refuses any folder that IsCdRom
 * reports as on an optical disc and keeps the dialog open.
 */
#include "app/WinDirectory.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QVBoxLayout>

#include "settings/GlobalUnit.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"

namespace vexlo::gui {

TfmDirectory::TfmDirectory(QWidget* parent) : QDialog(parent) {
    setObjectName("fmDirectory");
    setWindowTitle("Brows");
    setFixedSize(322, 351);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    lblCaption = new QLabel("Please select an output directory:", this);
    layout->addWidget(lblCaption);

    Folders = new QFileSystemModel(this);
    Folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    // Starts the model reading from the file-system root; rows appear as their folders are read.
    Folders->setRootPath("/");
    tvFolders = new QTreeView(this);
    tvFolders->setObjectName("tvFolders");
    tvFolders->setModel(Folders);
    // The file system's top folders are the top level; the root node itself is not shown.
    tvFolders->setRootIndex(Folders->index("/"));
    tvFolders->setHeaderHidden(true);
    // Only the name column stays; the model's size, type and date columns are hidden.
    for (int c = 1; c < Folders->columnCount(); ++c) tvFolders->hideColumn(c);
    layout->addWidget(tvFolders, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton("Ok", this);
    btnOk->setObjectName("btnOk");
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    IsCdRom = [](const std::string& folder) { return IsOnOpticalDisc(folder); };
    connect(btnOk, &QPushButton::clicked, this, &TfmDirectory::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfmDirectory::btnCancelClick);
    // Every node of this tree is a real folder, so Ok is enabled while one is selected.
    connect(tvFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { btnOk->setEnabled(current.isValid()); });
    // The model reads folders in the background: the selected folder's row gets its place only
    // once its parents are read, so it is brought into view again as each of them arrives.
    connect(Folders, &QFileSystemModel::directoryLoaded, this, [this] { ScrollToSelected(); });
}

void TfmDirectory::ScrollToSelected() {
    const QModelIndex index = tvFolders->currentIndex();
    if (index.isValid()) tvFolders->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TfmDirectory::showEvent(QShowEvent* event) {
    // Cleared here so that a dialog closed by Escape or by the window's close button makes Choose
    // return "".
    Chosen.clear();
    btnOk->setEnabled(tvFolders->currentIndex().isValid());
    QDialog::showEvent(event);
    ScrollToSelected();
}

void TfmDirectory::SelectFolder(const std::string& folder) {
    // A folder that does not exist falls back to the home folder.
    const std::string start = DirectoryExists(folder) ? folder : HomeFolder();
    const QModelIndex index = Folders->index(QString::fromStdString(start));
    tvFolders->setCurrentIndex(index);
    ScrollToSelected();
    btnOk->setEnabled(index.isValid());
}

std::string TfmDirectory::SelectedFolder() const {
    const QModelIndex index = tvFolders->currentIndex();
    return index.isValid() ? Folders->filePath(index).toStdString() : std::string();
}

void TfmDirectory::btnOkClick() {
    Chosen = SelectedFolder();
    // A null IsCdRom skips the check.
    if (!Chosen.empty() && IsCdRom && IsCdRom(Chosen)) {
        CurrentPrompts().Show(kApplicationTitle,
                              "Output folder cannot be located in CD-ROM.Please select another folder.",
                              PromptButtons::OK, PromptIcon::Information);
        // The dialog stays open so that another folder can be picked.
        Chosen.clear();
        return;
    }
    accept();
}

void TfmDirectory::btnCancelClick() {
    Chosen.clear();
    reject();
}

std::string TfmDirectory::Choose(QWidget* parent, const std::string& current) {
    // QPointer turns null if the dialog is destroyed, for example along with its parent, so the
    // next call builds a new one.
    static QPointer<TfmDirectory> picker;
    if (!picker)
        picker = new TfmDirectory(parent);
    else if (parent && picker->parentWidget() != parent)
        picker->setParent(parent, picker->windowFlags());
    picker->SelectFolder(current);
    picker->exec();
    // Checked again because the dialog can be destroyed while exec runs.
    return picker ? picker->Chosen : std::string();
}

}  // namespace vexlo::gui
