// The main window's side of the edit windows: which job they edit, the preview stopped
// before they open their own player on the same file, and the row shown again after OK.
#include "app/WinMain.h"
#include "app/gui/MainJobList.h"
#include "batch/gui/FilesList.h"
#include "edit/WinCrop.h"
#include "edit/WinTrim.h"
#include "edit/WinWaterMark.h"

namespace vexlo::gui {

int TfrmMain::EditRow() {
    imgbtnStopClick();
    if (lvFiles->Count() == 0) return -1;
    if (lvFiles->Selected() < 0) {
        lvFiles->SelectRow(0);
        lvFiles->setFocus();
    }
    return lvFiles->Selected();
}

void TfrmMain::Crop1Click() {
    int row = EditRow();
    if (row < 0) return;
    // A new window for every use, gone (with its player) once it closes.
    TfrmCrop frmCrop(lvFiles->Row(row)->Record(), this);
    frmCrop.Execute();
    RefreshDestinations();
    JobList->Save();
}

void TfrmMain::Trim1Click() {
    int row = EditRow();
    if (row < 0) return;
    TJobItem* job = lvFiles->Row(row);
    TfrmTrim* trim = TfrmTrim::Of(this);
    if (trim->Execute(job->Record()) == QDialog::Accepted && trim->FileOpened())
        job->setText(TlvFiles::colTrimmedLength,
                     QString::number(KeptLength(job->Record(), trim->Duration()) / 1000000));
    RefreshDestinations();
    JobList->Save();
}

void TfrmMain::VideoEffect1Click() {
    int row = EditRow();
    if (row < 0) return;
    TfrmWaterMark frm(lvFiles->Row(row)->Record(), this);
    frm.exec();
    RefreshDestinations();
    JobList->Save();
}

}  // namespace vexlo::gui
