/*
 * A modal dialog that builds its controls once, fills them from stored settings each time it is
 * shown, and stores them through StorePreferences only when Ok is pressed; Cancel rejects without
 * storing. Values reads the controls into a TPreferenceValues, and SetValues puts one back, which
 * is how Default loads DefaultPreferences. The size and format check box pairs are each kept with
 * at least one box checked. The JPEG quality spin box and slider mirror each other and are enabled
 * only while JPG is checked. The snapshot folder differs from the rest: Brows writes it to
 * settings at once, not on Ok.
 */
#include "app/WinPreference.h"

#include <QGridLayout>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "settings/Settings.h"
#include "app/WinDirectory.h"
#include "job/JobSettings.h"
#include "platform/Shell.h"
#include "worker/JobsAtOnce.h"

namespace vexlo::gui {

namespace {
// The index of each label is its button id in PriorityItems, the number read and stored as
// "priority"; id 1 is "Normal".
const char* const kPriorityLabels[] = {"Idle", "Normal", "Lower", "Lowest"};
}

TfrmPreference::TfrmPreference(QWidget* parent) : QDialog(parent) {
    setObjectName("frmPreference");
    setWindowTitle("Preference");
    setFixedSize(480, 420);
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* folder = new QHBoxLayout;
    folder->addWidget(new QLabel("Snapshot folder:", this));
    edtSnapDirectory = new QLineEdit(this);
    edtSnapDirectory->setObjectName("edtSnapDirectory");
    edtSnapDirectory->setReadOnly(true);
    QPalette pal = edtSnapDirectory->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Midlight));  // the 3-D light face
    edtSnapDirectory->setPalette(pal);
    folder->addWidget(edtSnapDirectory, 1);
    btnBrows = new QPushButton("&Brows", this);
    btnBrows->setObjectName("btnBrows");
    btnOpen = new QPushButton("&Open", this);
    btnOpen->setObjectName("btnOpen");
    folder->addWidget(btnBrows);
    folder->addWidget(btnOpen);
    layout->addLayout(folder);

    // Makes a titled group holding two check boxes side by side, hands them back through the
    // reference parameters and adds the group to the dialog's layout.
    auto pair = [&](const char* title, QCheckBox*& a, const char* aName, const char* aCaption, QCheckBox*& b,
                    const char* bName, const char* bCaption) {
        auto* group = new QGroupBox(title, this);
        auto* row = new QHBoxLayout(group);
        a = new QCheckBox(aCaption, group);
        a->setObjectName(aName);
        b = new QCheckBox(bCaption, group);
        b->setObjectName(bName);
        row->addWidget(a);
        row->addWidget(b);
        layout->addWidget(group);
    };
    pair("Snapshot size:", ckFullSize, "ckFullSize", "Full Size", ckSmallSize, "ckSmallSize", "Small Size");
    pair("Snapshot format:", ckBmp, "ckBmp", "BMP", ckJpg, "ckJpg", "JPG");

    auto* quality = new QGridLayout;
    quality->addWidget(new QLabel("Jpg Compression Quality:", this), 0, 0);
    spedCmp = new QSpinBox(this);
    spedCmp->setObjectName("spedCmp");
    spedCmp->setRange(1, 100);
    quality->addWidget(spedCmp, 0, 1);
    trcCmp = new QSlider(Qt::Horizontal, this);
    trcCmp->setObjectName("trcCmp");
    trcCmp->setRange(1, 100);
    quality->addWidget(trcCmp, 1, 0, 1, 2);
    quality->addWidget(new QLabel("(The higher the value, the better the image quality.)", this), 2, 0, 1, 2);
    layout->addLayout(quality);

    rdGrpPriority = new QGroupBox("Work priority", this);
    rdGrpPriority->setObjectName("rdGrpPriority");
    auto* items = new QHBoxLayout(rdGrpPriority);
    PriorityItems = new QButtonGroup(this);
    // Ids follow the loop index, so they match the positions in kPriorityLabels.
    for (int i = 0; i < 4; ++i) {
        auto* item = new QRadioButton(kPriorityLabels[i], rdGrpPriority);
        PriorityItems->addButton(item, i);
        items->addWidget(item);
    }
    layout->addWidget(rdGrpPriority);

    auto* jobs = new QHBoxLayout;
    auto* jobsLabel = new QLabel("&Jobs at once:", this);
    cmbJobsAtOnce = new QComboBox(this);
    cmbJobsAtOnce->setObjectName("cmbJobsAtOnce");
    cmbJobsAtOnce->setToolTip(
        "How many jobs convert side by side. Automatic runs more than one only where the encoders leave cores idle "
        "(sound, MPEG-4 and WMV)");
    cmbJobsAtOnce->addItem("Automatic", kJobsAtOnceAutomatic);
    // Each item carries its number as data, which findData and currentData use; on a 4-core
    // machine the list is Automatic, 1, 2, 3, 4.
    for (int n = 1; n <= MachineCores(); ++n) cmbJobsAtOnce->addItem(QString::number(n), n);
    jobsLabel->setBuddy(cmbJobsAtOnce);
    jobs->addWidget(jobsLabel);
    jobs->addWidget(cmbJobsAtOnce);
    jobs->addStretch();
    layout->addLayout(jobs);

    ckKeepJobList = new QCheckBox("Keep the job list between runs", this);
    ckKeepJobList->setObjectName("ckKeepJobList");
    layout->addWidget(ckKeepJobList);
    ckCheckUpdates = new QCheckBox("Check for &updates at start", this);
    ckCheckUpdates->setObjectName("ckCheckUpdates");
    ckCheckUpdates->setToolTip("Fetch the maker's notice of the newest version each time the program starts");
    layout->addWidget(ckCheckUpdates);

    auto* buttons = new QHBoxLayout;
    btnDefault = new QPushButton("&Default", this);
    btnDefault->setObjectName("btnDefault");
    btnOk = new QPushButton("&Ok", this);
    btnOk->setObjectName("btnOk");
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnDefault);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // The default picker; tests can put another function in BrowseFolder to answer without a
    // window.
    BrowseFolder = [this](const std::string& current) { return TfmDirectory::Choose(this, current); };

    connect(btnBrows, &QPushButton::clicked, this, &TfrmPreference::btnBrowsClick);
    connect(btnOpen, &QPushButton::clicked, this, &TfrmPreference::btnOpenClick);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmPreference::btnDefaultClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmPreference::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // These react to clicked, which only a user's click sends, so setChecked in showEvent or
    // SetValues is never corrected here.
    connect(ckFullSize, &QCheckBox::clicked, this, [this] { KeepOneChecked(ckFullSize, ckSmallSize); });
    connect(ckSmallSize, &QCheckBox::clicked, this, [this] { KeepOneChecked(ckSmallSize, ckFullSize); });
    connect(ckBmp, &QCheckBox::clicked, this, [this] { KeepOneChecked(ckBmp, ckJpg); });
    connect(ckJpg, &QCheckBox::clicked, this, [this] { KeepOneChecked(ckJpg, ckBmp); });
    // toggled fires on programmatic changes too, so SetValues and Default also enable or disable
    // the quality controls.
    connect(ckJpg, &QCheckBox::toggled, this, [this](bool on) {
        spedCmp->setEnabled(on);
        trcCmp->setEnabled(on);
    });
    // The two connections feed each other without looping, because Qt emits valueChanged only when
    // the value really changes; both share the range 1..100.
    connect(spedCmp, &QSpinBox::valueChanged, trcCmp, &QSlider::setValue);
    connect(trcCmp, &QSlider::valueChanged, spedCmp, &QSpinBox::setValue);
}

void TfrmPreference::showEvent(QShowEvent* event) {
    edtSnapDirectory->setText(QString::fromStdString(settings::ReadString("SnapOutPutDir")));
    // A box whose key is not 1 keeps the state it had when the window last closed.
    const std::pair<QCheckBox*, const char*> boxes[] = {
        {ckFullSize, "snapFullSize"}, {ckSmallSize, "snapSmallSize"}, {ckBmp, "snapBmp"}, {ckJpg, "snapJpg"}};
    for (const auto& [box, key] : boxes)
        if (settings::ReadBool(key)) box->setChecked(true);
    const bool jpg = settings::ReadBool("snapJpg");
    spedCmp->setEnabled(jpg);
    trcCmp->setEnabled(jpg);
    // The slider follows through the connection above; a stored value outside 1..100 is clamped by
    // the spin box.
    spedCmp->setValue(settings::ReadInteger("jpgCmp"));
    // button returns null for an id outside 0..3, leaving whichever button was checked before.
    if (QAbstractButton* item = PriorityItems->button(settings::ReadInteger("priority"))) item->setChecked(true);
    ckKeepJobList->setChecked(settings::ReadBool("keepJobList"));
    ckCheckUpdates->setChecked(settings::ReadBool("checkUpdates"));
    SelectJobsAtOnce(ReadJobsAtOnce());
    QDialog::showEvent(event);
}

void TfrmPreference::KeepOneChecked(QCheckBox* changed, QCheckBox* other) {
    // Puts back a box the user has just unchecked when it was the only one checked: with Full Size
    // on and Small Size off, clicking Full Size leaves both off, so Full Size is checked again.
    if (!changed->isChecked() && !other->isChecked()) changed->setChecked(true);
}

void TfrmPreference::btnBrowsClick() {
    // An empty result means no picker is set or nothing was chosen; choosing the folder already
    // shown also leaves the settings untouched.
    const std::string chosen = BrowseFolder ? BrowseFolder(edtSnapDirectory->text().toStdString()) : "";
    if (chosen.empty() || chosen == edtSnapDirectory->text().toStdString()) return;
    settings::WriteString("SnapOutPutDir", chosen);
    edtSnapDirectory->setText(QString::fromStdString(chosen));
}

void TfrmPreference::btnOpenClick() {
    // Opens the stored folder rather than the shown text; nothing happens while the shown text has
    // two characters or fewer.
    if (edtSnapDirectory->text().size() > 2) OpenOrTell(settings::ReadString("SnapOutPutDir"));
}

void TfrmPreference::SetValues(const TPreferenceValues& v) {
    edtSnapDirectory->setText(QString::fromStdString(v.SnapFolder));
    ckBmp->setChecked(v.Bmp);
    ckJpg->setChecked(v.Jpg);
    ckFullSize->setChecked(v.FullSize);
    ckSmallSize->setChecked(v.SmallSize);
    // An out-of-range priority leaves the current selection as it is.
    if (QAbstractButton* item = PriorityItems->button(v.Priority)) item->setChecked(true);
    spedCmp->setValue(v.Quality);
    ckKeepJobList->setChecked(v.KeepJobList);
    ckCheckUpdates->setChecked(v.CheckUpdates);
    SelectJobsAtOnce(v.JobsAtOnce);
}

void TfrmPreference::SelectJobsAtOnce(int jobs) {
    // A number stored on a machine with more cores shows as the most this one offers.
    const int at = cmbJobsAtOnce->findData(std::min(jobs, MachineCores()));
    cmbJobsAtOnce->setCurrentIndex(at < 0 ? 0 : at);
}

void TfrmPreference::btnDefaultClick() { SetValues(DefaultPreferences()); }

TPreferenceValues TfrmPreference::Values() const {
    TPreferenceValues v;
    v.SnapFolder = edtSnapDirectory->text().toStdString();
    v.Bmp = ckBmp->isChecked();
    v.Jpg = ckJpg->isChecked();
    v.FullSize = ckFullSize->isChecked();
    v.SmallSize = ckSmallSize->isChecked();
    v.Quality = spedCmp->value();
    // With no radio button checked, checkedId is -1 and the value falls back to 1, "Normal".
    v.Priority = PriorityItems->checkedId() < 0 ? 1 : PriorityItems->checkedId();
    v.KeepJobList = ckKeepJobList->isChecked();
    v.CheckUpdates = ckCheckUpdates->isChecked();
    // The item's data: kJobsAtOnceAutomatic for Automatic, otherwise the job count shown.
    v.JobsAtOnce = cmbJobsAtOnce->currentData().toInt();
    return v;
}

void TfrmPreference::btnOkClick() {
    // Stores first so the settings are written before the dialog closes.
    StorePreferences(Values());
    accept();
}

}  // namespace vexlo::gui
