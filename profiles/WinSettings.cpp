/*
 * Builds the modal settings dialog around a TProfileSettings and keeps its widgets in step with
 * that model. The parameter groups edit Profile.Boxes in EditOnly mode, and each profile change
 * here (open, format switch, defaults) is followed by Boxes->Show to repaint the widgets. The
 * read-only format box and its drop button open a TPickerList over FormatPicker, and picking a row
 * switches the profile to that format. Ok stores the profile and the picker's collapsed state
 * before accepting; Cancel stores nothing.
 */
#include "profiles/WinSettings.h"

#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>

#include "profiles/gui/ParameterGroups.h"
#include "profiles/gui/PickerList.h"

namespace vexlo::gui {

namespace {
// Cap on the drop-down list's height in pixels, passed to PickerHeight.
constexpr int kPickerCap = 247;
}

TfrmSettings::TfrmSettings(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSettings");
    setWindowTitle("Settings");
    setModal(true);
    setFixedSize(475, 370);

    auto* lbl = new QLabel("Output Format:", this);
    lbl->setGeometry(10, 12, 96, 22);
    // The dialog is the filter, so presses on the format box reach eventFilter and toggle the
    // picker.
    auto [formatBox, dropButton] = MakeFormatBox(this, QRect(108, 12, 357, 22), this);
    edt1 = formatBox;
    imgbtn1 = dropButton;

    // EditOnly: picking and typing change only the model, and nothing is stored until Ok.
    Boxes = new TParameterGroups(Profile.Boxes, TParameterGroups::TMode::EditOnly, this);
    Boxes->grpbxVideo->setGeometry(10, 46, 455, 126);
    Boxes->grpbxAudio->setGeometry(10, 180, 455, 126);
    // Leaving an editable box runs the matching profile check; false keeps the focus in that box.
    Boxes->OnLeave = [this](QComboBox* box) { return LeaveBox(box); };

    btnDefault = new QPushButton("&Default", this);
    btnDefault->setObjectName("btnDefault");
    btnDefault->setGeometry(10, 326, 86, 26);
    btnOk = new QPushButton("&Ok", this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(283, 326, 86, 26);
    btnOk->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(379, 326, 86, 26);

    lst1 = new TPickerList(FormatPicker, this);
    lst1->setObjectName("lst1");
    lst1->hide();
    // Hides the list on presses outside the list, the format box and the drop button, and when the
    // application loses activation.
    new TPickerCloser(lst1, {edt1, imgbtn1}, this);

    connect(imgbtn1, &QToolButton::clicked, this, &TfrmSettings::TogglePicker);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmSettings::btnDefaultClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmSettings::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSettings::btnCancelClick);
    // Each click places the list again, because expanding or collapsing a category changes the row
    // count and so the list's height.
    connect(lst1, &TPickerList::Clicked, this, &TfrmSettings::PlacePicker);
    connect(lst1, &TPickerList::Picked, this, [this](const QString& code, const QString& name) {
        lst1->hide();
        edt1->setText(name);
        // The lists and selections change for the new format, so Show must follow to bring the
        // widgets up to date.
        Profile.SwitchFormat(code.toStdString(), name.toStdString());
        Boxes->Show();
    });
}

void TfrmSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only non-spontaneous shows, the ones the program asks for, reload the profile; a show sent
    // by the window system keeps the current edits.
    if (!event->spontaneous()) FormShow();
}

void TfrmSettings::FormShow() {
    setFixedSize(475, 370);
    // Centred over the parent: moving by the difference between the two centres.
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    lst1->hide();
    // FillFormatList rebuilds the picker rows, and the string it returns becomes the box text.
    edt1->setText(QString::fromStdString(FormatPicker.FillFormatList()));
    // Runs after the picker is filled and before Show, so the widgets get the stored profile.
    Profile.Open();
    Boxes->Show();
    lst1->Refresh();
}

void TfrmSettings::PlacePicker() {
    QRect box = edt1->geometry();
    // Directly under the format box and as wide as it, with a height taken from the row count and
    // capped by kPickerCap.
    lst1->setGeometry(box.left(), box.bottom() + 1, box.width(), PickerHeight(FormatPicker.RowCount(), kPickerCap));
    lst1->Refresh();
}

void TfrmSettings::TogglePicker() {
    if (lst1->isVisible()) {
        lst1->hide();
        return;
    }
    // The current format is highlighted first, so ScrollToSelected in Open brings it into view.
    FormatPicker.SelectByName(Profile.CurrentFormatName);
    PlacePicker();
    lst1->Open();
}

bool TfrmSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edt1 &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        TogglePicker();
        // Consumed, so the read-only edit never handles the press itself.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TfrmSettings::LeaveBox(QWidget* box) {
    if (box == Boxes->cmbVideoSize) return Profile.cmbVideoSizeExit();
    if (box == Boxes->cmbVideoBitRate) return Profile.cmbVideoBitRateExit();
    if (box == Boxes->cmbAudioBitRate) return Profile.cmbAudioBitRateExit();
    if (box == Boxes->cmbSamplerate) return Profile.cmbSamplerateExit();
    // Other boxes have no check on leaving.
    return true;
}

void TfrmSettings::btnDefaultClick() {
    Profile.btnDefaultClick();
    Boxes->Show();
}

void TfrmSettings::btnOkClick() {
    Profile.Store();
    FormatPicker.SaveCollapsedState();
    accept();
}

void TfrmSettings::btnCancelClick() { reject(); }

}  // namespace vexlo::gui
