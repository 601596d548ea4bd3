#include "edit/WinTrim.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QShowEvent>
#include <algorithm>

#include "batch/gui/FilesList.h"
#include "edit/EffectHooks.h"
#include "edit/gui/SelTrackBar.h"
#include "guikit/Icons.h"
#include "guikit/PlayerSurface.h"
#include "media/TimeFormat.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace vexlo::gui {

namespace {

constexpr int kWidth = 615, kHeight = 435;

template <class W>
W* Place(W* widget, const char* name, const QRect& at) {
    widget->setObjectName(name);
    widget->setGeometry(at);
    return widget;
}

QString TimeText(int64_t us) { return QString::fromStdString(FormatPTS(us)); }

}  // namespace

std::string TrimSourceName(const std::string& path) {
    if (Utf8Length(path) <= 50) return path;
    return Utf8Left(path, 44) + ".." + ExtractFileExt(path) + "  ";
}

TfrmTrim::TfrmTrim(QWidget* parent) : QDialog(parent) {
    setObjectName("frmTrim");
    setWindowTitle("Trim");
    setModal(true);
    setFixedSize(kWidth, kHeight);

    lblSourceName = Place(new QLabel(this), "lblSourceName", {8, 6, 400, 22});
    imgPreview = Place(new TPlayerSurface(this), "imgPreview", {8, 32, 400, 280});
    imgPreview->SetBackground(Qt::black);
    trcPreview = Place(new TSelTrackBar(this), "trcPreview", {8, 316, 400, 22});
    imgbtnPlay = Place(new QToolButton(this), "imgbtnPlay", {8, 344, 24, 22});
    imgbtnPlay->setToolTip("play");
    imgbtnPlay->setIcon(MakeIcon(TIcon::Play));
    imgbtnpause = Place(new QToolButton(this), "imgbtnpause", {36, 344, 24, 22});
    imgbtnpause->setToolTip("pause");
    imgbtnpause->setIcon(MakeIcon(TIcon::Pause));
    for (QToolButton* b : {imgbtnPlay, imgbtnpause}) b->setIconSize(QSize(16, 16));
    lblPTS = Place(new QLabel(this), "lblPTS", {68, 344, 150, 22});
    lblLength = Place(new QLabel(this), "lblLength", {218, 344, 190, 22});
    lblLength->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    pgcTrim = Place(new QTabWidget(this), "pgcTrim", {416, 8, 191, 378});
    auto* page = new QWidget;
    page->setObjectName("tsTrim");
    pgcTrim->addTab(page, "Trim");
    struct Row {
        const char* caption;
        QPushButton** button;
        const char* buttonName;
        QLineEdit*& edit;
        const char* editName;
    } rows[] = {{"Set Start Time:", &btnOk1, "btnOk1", edtStart, "edtStart"},
                {"Set End Time:", &btnOk2, "btnOk2", edtEnd, "edtEnd"},
                {"Trim Length:", nullptr, nullptr, edtTrimLength, "edtTrimLength"}};
    int y = 10;
    for (const Row& r : rows) {
        auto* caption = new QLabel(r.caption, page);
        caption->setGeometry(8, y, 165, 20);
        if (r.button) *r.button = Place(new QPushButton("&Ok", page), r.buttonName, {8, y + 24, 40, 24});
        r.edit = Place(new QLineEdit(page), r.editName, {54, y + 24, 115, 24});
        r.edit->setEnabled(false);  // shows, never takes typing
        auto* format = new QLabel("(HH:MM:SS)", page);
        format->setGeometry(54, y + 50, 115, 18);
        y += 84;
    }
    btnReset = Place(new QPushButton("&Reset", page), "btnReset", {8, y + 8, 86, 26});

    btnDefault = Place(new QPushButton("&Default", this), "btnDefault", {8, 398, 86, 26});
    btnOk = Place(new QPushButton("Ok", this), "btnOk", {425, 398, 86, 26});
    btnCancel = Place(new QPushButton("Cancel", this), "btnCancel", {521, 398, 86, 26});

    connect(btnOk1, &QPushButton::clicked, this, &TfrmTrim::btnOk1Click);
    connect(btnOk2, &QPushButton::clicked, this, &TfrmTrim::btnOk2Click);
    connect(btnReset, &QPushButton::clicked, this, &TfrmTrim::btnResetClick);
    connect(btnDefault, &QPushButton::clicked, this, &TfrmTrim::btnDefaultClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmTrim::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmTrim::btnCancelClick);
    connect(imgbtnPlay, &QToolButton::clicked, this, &TfrmTrim::imgbtnPlayClick);
    connect(imgbtnpause, &QToolButton::clicked, this, &TfrmTrim::imgbtnpauseClick);
    // The bar seeks when the mouse lets go of it (ApplicationEvents1Message); keys move it
    // and seek at once.
    trcPreview->installEventFilter(this);
    connect(trcPreview, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (barDown_ || action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction) return;
        // The action is applied to the value after this signal.
        QMetaObject::invokeMethod(
            this, [this] { SeekToBar(trcPreview->value()); }, Qt::QueuedConnection);
    });

    // FormCreate.
    FFPlayer.SetHook(true);
    FFPlayer.SetOnFileOpen(
        [this](TCustomPlayer*, int64_t d, int, int, int& sw, int& sh) { FFPlayerFileOpen(d, sw, sh); });
    FFPlayer.SetOnPosition([this](TCustomPlayer*, int64_t pts) { FFPlayerPosition(pts); });
    FFPlayer.SetOnState([this](TCustomPlayer*, TPlayState s) { FFPlayerState(s); });
    FFPlayer.SetOnHook([this](TCustomPlayer*, TBitmap* b, int64_t) { FFPlayerHook(b); });
    if (!FFPlayer.LibrariesLoaded()) FFPlayer.LoadLibraries(ProgramFolder() + "LibAV");
}

TfrmTrim::~TfrmTrim() {
    FFPlayer.SetOnFileOpen(nullptr);
    FFPlayer.SetOnPosition(nullptr);
    FFPlayer.SetOnState(nullptr);
    FFPlayer.SetOnHook(nullptr);
    FFPlayer.Stop(true);
}

TfrmTrim* TfrmTrim::Of(QWidget* owner) {
    if (auto* w = owner->findChild<TfrmTrim*>(QString(), Qt::FindDirectChildrenOnly)) return w;
    return new TfrmTrim(owner);
}

int TfrmTrim::Execute(TJobItem& row) {
    job_ = &row;
    return exec();
}

void TfrmTrim::ShowFor(TJobItem& row) {
    job_ = &row;
    if (isVisible())
        FormShow();
    else
        show();
}

void TfrmTrim::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmTrim::FormShow() {
    setFixedSize(kWidth, kHeight);
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    lblSourceName->clear();
    lblPTS->clear();
    lblLength->clear();
    ended_ = false;
    opened_ = false;
    if (!job_) return;
    if (!FFPlayer.LibrariesLoaded() && !FFPlayer.LoadLibraries(ProgramFolder() + "LibAV")) {
        imgPreview->Clear();
        return;
    }
    const TlvFilesRecord& record = job_->Record();
    {
        auto settings = std::make_shared<THookSettings>();
        settings->Effects = JobEffectsOf(record);
        settings->Crop = CropMarginsOf(record);
        std::lock_guard lock(hookMutex_);
        hookSettings_ = std::move(settings);
    }
    if (!FFPlayer.Open(record.SourceFile, imgPreview, false)) {
        // Nothing to play: the window keeps what it showed before, and OK leaves the job alone.
        imgPreview->Clear();
        imgbtnPlay->setEnabled(false);
        imgbtnpause->setEnabled(false);
        trcPreview->setEnabled(false);
        return;
    }
    opened_ = true;
    lblSourceName->setText(QString::fromStdString(TrimSourceName(record.SourceFile)));
    if (record.TrimStart >= 0) start_ = record.TrimStart;
    end_ = record.TrimLength > 0 ? record.TrimStart + record.TrimLength : duration_;
    SetPlayButtons(true);
    edtStart->setText(TimeText(start_));
    edtEnd->setText(TimeText(end_));
    edtTrimLength->setText(TimeText(end_ - start_));
    trcPreview->SetSelection(BarValue(start_), BarValue(end_));
}

int TfrmTrim::BarValue(int64_t t) const {
    if (duration_ <= 0) return 0;
    // Max is the bar's width in pixels, so the product stays far inside 64 bits.
    return static_cast<int>(static_cast<int64_t>(trcPreview->maximum()) * t / duration_);
}

void TfrmTrim::SetPlayButtons(bool playing) {
    imgbtnPlay->setEnabled(!playing);
    imgbtnpause->setEnabled(playing);
}

void TfrmTrim::FFPlayerFileOpen(int64_t ADuration, int& AScreenWidth, int& AScreenHeight) {
    AScreenWidth = imgPreview->width();
    AScreenHeight = imgPreview->height();
    duration_ = ADuration;
    start_ = end_ = 0;
    for (QLineEdit* e : {edtStart, edtEnd, edtTrimLength}) e->setText("00:00:00");
    lblLength->setText("Duration:    " + TimeText(duration_));
    lblPTS->setText("0.0");
    trcPreview->setMaximum(trcPreview->width());
    trcPreview->SetSelection(0, 0);
    trcPreview->SetSliderVisible(ADuration > 0);
    trcPreview->setValue(0);
    trcPreview->setEnabled(ADuration > 0);
}

void TfrmTrim::FFPlayerPosition(int64_t APTS) { lblPTS->setText("Time:    " + TimeText(APTS)); }

void TfrmTrim::FFPlayerState(TPlayState AState) {
    if (AState != psEnd) return;
    trcPreview->setValue(0);
    FFPlayer.Seek(0, 4, false);
    FFPlayer.Pause();
    ended_ = true;
    SetPlayButtons(false);
    trcPreview->SetSelection(0, 0);
    trcPreview->setEnabled(false);
    lblPTS->setText("00:00:00");
    lblLength->setText("00:00:00");
}

void TfrmTrim::FFPlayerHook(TBitmap* ABitmap) {
    if (ended_ || !ABitmap) return;
    std::shared_ptr<const THookSettings> settings;
    {
        std::lock_guard lock(hookMutex_);
        settings = hookSettings_;
    }
    if (settings) DrawPreviewHook(*ABitmap, settings->Effects, settings->Crop, false, &imageCache_);
}

bool TfrmTrim::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trcPreview && ApplicationEvents1Message(event)) return true;
    return QDialog::eventFilter(watched, event);
}

bool TfrmTrim::ApplicationEvents1Message(QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        barDown_ = true;
    } else if (barDown_) {
        barDown_ = false;
        // The bar takes its last value from this release after the filter.
        QMetaObject::invokeMethod(
            this, [this] { SeekToBar(trcPreview->value()); }, Qt::QueuedConnection);
    }
    return false;
}

void TfrmTrim::SeekToBar(int position) {
    if (!opened_ || trcPreview->maximum() <= 0 || duration_ <= 0) return;
    const auto target =
        static_cast<int64_t>(static_cast<double>(position) / trcPreview->maximum() * static_cast<double>(duration_));
    FFPlayer.Seek(target, 0, false);
}

void TfrmTrim::imgbtnPlayClick() {
    FFPlayer.Resume();
    ended_ = false;
    SetPlayButtons(true);
    trcPreview->setEnabled(opened_ && duration_ > 0);
}

void TfrmTrim::imgbtnpauseClick() {
    FFPlayer.Pause();
    SetPlayButtons(false);
}

void TfrmTrim::btnOk1Click() {
    const int64_t position = FFPlayer.CurrentPosition();
    if (position <= 0) return;
    start_ = position;
    edtStart->setText(TimeText(start_));
    // From the time rather than the handle, which stays where it was let go while playing.
    trcPreview->SetSelStart(BarValue(start_));
}

void TfrmTrim::btnOk2Click() {
    const int64_t position = FFPlayer.CurrentPosition();
    if (position <= 0) return;
    end_ = position;
    edtEnd->setText(TimeText(end_));
    if (start_ < end_) edtTrimLength->setText(TimeText(end_ - start_));
    trcPreview->SetSelEnd(BarValue(end_));
}

void TfrmTrim::btnResetClick() {
    start_ = 0;
    end_ = duration_;
    edtStart->setText("00:00:00");
    edtEnd->setText(TimeText(duration_));
    edtTrimLength->setText(TimeText(duration_));
    trcPreview->SetSelection(0, trcPreview->maximum());
}

void TfrmTrim::btnDefaultClick() { btnResetClick(); }

void TfrmTrim::btnOkClick() {
    // Without this showing's file the window holds another job's times: keep the job as it is.
    if (opened_ && job_) {
        const bool chosen = start_ >= 0 && end_ > 0 && start_ < end_ && end_ <= duration_;
        const int64_t length = chosen ? end_ - start_ : duration_;
        TlvFilesRecord& record = job_->Record();
        if (length <= 0) {
            record.TrimStart = 0;
            record.TrimLength = 0;
        } else {
            record.TrimStart = start_ > 0 ? start_ : 0;
            // Within a millisecond of the end counts as the end.
            const int64_t keptEnd = record.TrimStart + length;
            record.TrimLength = length < 1000 || duration_ - keptEnd < 1000 || length == duration_ ? 0 : length;
            // What the conversion will keep, in whole seconds.
            const int64_t kept =
                record.TrimLength > 0 ? record.TrimLength : std::max<int64_t>(0, duration_ - record.TrimStart);
            job_->setText(TlvFiles::colTrimmedLength, QString::number(kept / 1000000));
        }
    }
    accept();
}

void TfrmTrim::btnCancelClick() { reject(); }

void TfrmTrim::done(int result) {
    // FormCloseQuery. Waiting (with the event loop running) lets the next preview opened in
    // the program find no player of this window still winding down.
    FFPlayer.Stop(true);
    imgPreview->Clear();
    QDialog::done(result);
}

}  // namespace vexlo::gui
