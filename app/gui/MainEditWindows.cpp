// The main window's side of the edit windows: which job they edit, and the preview stopped
// before they open their own player on the same file.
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
    TfrmCrop frmCrop(lvFiles, this);
    frmCrop.Execute();
    JobList->Save();
}

void TfrmMain::Trim1Click() {
    int row = EditRow();
    if (row < 0) return;
    TfrmTrim::Of(this)->Execute(*lvFiles->Row(row));
    JobList->Save();
}

void TfrmMain::VideoEffect1Click() {
    int row = EditRow();
    if (row < 0) return;
    TfrmWaterMark frm(lvFiles->Row(row)->Record(), this);
    frm.exec();
    JobList->Save();
}

}  // namespace vexlo::gui
