/*
 * Builds the watermark dialog in code: text, image and effect tabs beside a source preview. Almost
 * every control change calls UpdatePreview, which gathers all control values plus the record's
 * crop into PreviewSettings and redraws the pane. On the decoding thread, the hook draws each
 * frame from PreviewSettings. FormShow runs once on the first show asked for by the program. It
 * loads the record into the controls, with signals blocked where a handler would overwrite the
 * font, then probes the source's duration and opens the player. OK checks that the image can be
 * read, then writes the controls and the pixel positions PreviewSettings reports into the record.
 * done detaches the hook and stops the pane, once.
 */
#include "edit/WinWaterMark.h"

#include <QAbstractSlider>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QShowEvent>

#include "edit/FontFamilies.h"
#include "edit/WatermarkImage.h"
#include "guikit/PlayerSurface.h"
#include "media/FFmpegLogger.h"
#include "media/TimeFormat.h"
#include "platform/Paths.h"
#include "platform/Prompts.h"

namespace vexlo::gui {

namespace {

struct TNamedColor {
    const char* Name;
    TColor Color;
};
// The desktop's colour box: the sixteen standard colours, then the four extended ones.
const TNamedColor kColors[] = {
    {"Black", RGBColor(0, 0, 0)},
    {"Maroon", RGBColor(128, 0, 0)},
    {"Green", RGBColor(0, 128, 0)},
    {"Olive", RGBColor(128, 128, 0)},
    {"Navy", RGBColor(0, 0, 128)},
    {"Purple", RGBColor(128, 0, 128)},
    {"Teal", RGBColor(0, 128, 128)},
    {"Gray", RGBColor(128, 128, 128)},
    {"Silver", RGBColor(192, 192, 192)},
    {"Red", RGBColor(255, 0, 0)},
    {"Lime", RGBColor(0, 255, 0)},
    {"Yellow", RGBColor(255, 255, 0)},
    {"Blue", RGBColor(0, 0, 255)},
    {"Fuchsia", RGBColor(255, 0, 255)},
    {"Aqua", RGBColor(0, 255, 255)},
    {"White", RGBColor(255, 255, 255)},
    {"Money Green", RGBColor(192, 220, 192)},
    {"Sky Blue", RGBColor(166, 202, 240)},
    {"Cream", RGBColor(255, 251, 240)},
    {"Medium Gray", RGBColor(160, 160, 164)},
};

// Builds an opaque QColor from the colour's three channels.
QColor ToQColor(TColor c) { return QColor(ColorRed(c), ColorGreen(c), ColorBlue(c)); }

// A 22 x 14 swatch with a one-pixel black frame. With a one-pixel pen, drawRect(0, 0, 21, 13)
// covers pixels 0 to 21 across and 0 to 13 down, which is exactly the pixmap's edge.
QIcon Swatch(TColor c) {
    QPixmap pixmap(22, 14);
    pixmap.fill(ToQColor(c));
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 21, 13);
    return QIcon(pixmap);
}

// A caption gets no object name, because nothing looks it up.
QLabel* Caption(const QString& text, QWidget* parent, const QRect& at) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(at);
    return label;
}

template <typename T>
T* Named(T* widget, const char* name, const QRect& at) {
    widget->setObjectName(name);
    widget->setGeometry(at);
    return widget;
}

// A horizontal slider with its range set, named and placed like the other controls.
QSlider* Slider(QWidget* parent, const char* name, const QRect& at, int min, int max) {
    auto* s = Named(new QSlider(Qt::Horizontal, parent), name, at);
    s->setRange(min, max);
    return s;
}

// Starts at "0", right-aligned, and is written only by its slider's handler.
QLineEdit* ReadOnlyBox(QWidget* parent, const char* name, const QRect& at) {
    auto* e = Named(new QLineEdit("0", parent), name, at);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

// A spin box with its range.
QSpinBox* ArrowBox(QWidget* parent, const char* name, const QRect& at, int min, int max) {
    auto* s = Named(new QSpinBox(parent), name, at);
    s->setRange(min, max);
    // Arrows only: typing is off, so a box holds a value its slider can take.
    if (auto* text = s->findChild<QLineEdit*>()) text->setReadOnly(true);
    return s;
}

}  // namespace

// The source path is shortened to fit the title bar.
QString WaterMarkCaption(const QString& path) {
    return "Water Mark  " + QString::fromStdString(ShortPath(path.toStdString(), 55, 50));
}

// The record is held by reference and must outlive the dialog.
TfrmWaterMark::TfrmWaterMark(TlvFilesRecord& record, QWidget* parent)
    : QDialog(parent), CCAVC(std::make_unique<TFFmpegVCL>()), record_(record) {
    setObjectName("frmWaterMark");
    setWindowTitle("Watermark");
    setModal(true);
    setFixedSize(786, 605);

    // Tabs are added in the order text, image, effect, so the image tab is the second.
    suiPageControl1 = Named(new QTabWidget(this), "suiPageControl1", QRect(470, 8, 308, 548));
    BuildTextPage();
    BuildImagePage();
    BuildEffectPage();
    BuildPreview();

    btnOk = Named(new QPushButton("&Ok", this), "btnOk", QRect(590, 566, 86, 28));
    // Enter presses OK.
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton("&Cancel", this), "btnCancel", QRect(686, 566, 86, 28));
    connect(btnOk, &QPushButton::clicked, this, &TfrmWaterMark::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmWaterMark::btnCancelClick);

    // The file dialog is held in a replaceable function. btnBrowsClick calls it only when it is
    // set and treats an empty result as a cancel.
    OpenImageDialog = [this](const QString& current) {
        QFileDialog dialog(this, "Open", QFileInfo(current).path(), "Images (*.bmp *.png *.jpg *.jpeg *.webp)");
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setSizeGripEnabled(true);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };

    pane_ = std::make_unique<TPreviewPane>(FFPlayer, TPreviewControls{.Surface = imgPreview,
                                                                      .Bar = trcPreview,
                                                                      .Play = spdBtnPlay,
                                                                      .Pause = spdBtnPause,
                                                                      .Position = lblPTS,
                                                                      .Duration = lblLength,
                                                                      .Prefixed = true});
    pane_->OnFileOpen = [this](int64_t d, int, int) { FFPlayerFileOpen(d); };
    // When playback reaches the end, PreviewSettings' image is cleared.
    pane_->OnEnd = [this] { PreviewSettings.ClearImage(); };
    pane_->SetHook([this](TBitmap* b, int64_t pts) { FFPlayerHook(b, pts); });
    // Keys are taken on the preview's group box.
    pane_->TakeKeys(imgPreview->parentWidget());
}

// Resetting the pane first stops playback while everything the hook reads still exists.
TfrmWaterMark::~TfrmWaterMark() { pane_.reset(); }

void TfrmWaterMark::BuildTextPage() {
    tsAddText = new QWidget;
    tsAddText->setObjectName("tsAddText");
    QWidget* p = tsAddText;
    Caption("Font:", p, QRect(10, 10, 280, 20));
    suiFontCmb = Named(new QComboBox(p), "suiFontCmb", QRect(10, 30, 280, 24));
    // The font list holds the installed families in the order InstalledFontFamilies returns them;
    // SelectFont inserts into it assuming alphabetical order.
    for (const std::string& name : InstalledFontFamilies()) suiFontCmb->addItem(QString::fromStdString(name));
    Caption("Font Size:", p, QRect(10, 62, 130, 20));
    suiFontSizeCmb = Named(new QComboBox(p), "suiFontSizeCmb", QRect(10, 82, 130, 24));
    Caption("Font Color:", p, QRect(150, 62, 140, 20));
    suiColorBoxcmb = Named(new QComboBox(p), "suiColorBoxcmb", QRect(150, 82, 140, 24));
    // Each colour entry carries its TColor as item data, which SelectColor searches and
    // ColorListValue reads.
    for (const TNamedColor& c : kColors) suiColorBoxcmb->addItem(Swatch(c.Color), c.Name, QVariant::fromValue(c.Color));
    Caption("Font Style:", p, QRect(10, 114, 280, 20));
    suiChkBold = Named(new QCheckBox("Bold", p), "suiChkBold", QRect(10, 134, 135, 22));
    suiChkItalic = Named(new QCheckBox("Italic", p), "suiChkItalic", QRect(150, 134, 140, 22));
    suiChkUnderline = Named(new QCheckBox("Underline", p), "suiChkUnderline", QRect(10, 158, 135, 22));
    suiChkStrikeOut = Named(new QCheckBox("StrikeOut", p), "suiChkStrikeOut", QRect(150, 158, 140, 22));
    edtFont = Named(new QLineEdit(p), "edtFont", QRect(10, 190, 280, 64));
    Caption("Horizontal Position:", p, QRect(10, 266, 280, 20));
    trcTextHoriz = Slider(p, "trcTextHoriz", QRect(10, 286, 200, 24), 0, 100);
    edtTextHoriz = ReadOnlyBox(p, "edtTextHoriz", QRect(218, 286, 50, 24));
    Caption("%", p, QRect(272, 286, 18, 24));
    Caption("Vertical Position:", p, QRect(10, 318, 280, 20));
    trcTextVert = Slider(p, "trcTextVert", QRect(10, 338, 200, 24), 0, 100);
    edtTextVert = ReadOnlyBox(p, "edtTextVert", QRect(218, 338, 50, 24));
    Caption("%", p, QRect(272, 338, 18, 24));
    btnClearText = Named(new QPushButton("Clear Text", p), "btnClearText", QRect(10, 380, 100, 28));
    suiPageControl1->addTab(tsAddText, "Add Text");

    // The lambdas ignore the new index; each handler reads the lists itself.
    connect(suiFontCmb, &QComboBox::currentIndexChanged, this, [this] { suiFontCmbChange(); });
    connect(suiFontSizeCmb, &QComboBox::currentIndexChanged, this, [this] { suiFontSizeCmbChange(); });
    connect(suiColorBoxcmb, &QComboBox::currentIndexChanged, this, [this] { suiColorBoxcmbChange(); });
    connect(suiChkBold, &QCheckBox::toggled, this, [this] { StyleClick(suiChkBold, &TWatermarkFont::Bold); });
    connect(suiChkItalic, &QCheckBox::toggled, this, [this] { StyleClick(suiChkItalic, &TWatermarkFont::Italic); });
    connect(suiChkUnderline, &QCheckBox::toggled, this,
            [this] { StyleClick(suiChkUnderline, &TWatermarkFont::Underline); });
    connect(suiChkStrikeOut, &QCheckBox::toggled, this,
            [this] { StyleClick(suiChkStrikeOut, &TWatermarkFont::StrikeOut); });
    connect(edtFont, &QLineEdit::textChanged, this, [this] { edtFontChange(); });
    // Each slider writes its value into its read-only box and refreshes the preview.
    for (auto [slider, box] : {std::pair{trcTextHoriz, edtTextHoriz}, std::pair{trcTextVert, edtTextVert}}) {
        connect(slider, &QSlider::valueChanged, this, [this, box](int v) {
            box->setText(QString::number(v));
            UpdatePreview();
        });
    }
    connect(btnClearText, &QPushButton::clicked, this, &TfrmWaterMark::btnClearTextClick);
}

void TfrmWaterMark::BuildImagePage() {
    tsAddImage = new QWidget;
    tsAddImage->setObjectName("tsAddImage");
    QWidget* p = tsAddImage;
    Caption("Image:", p, QRect(10, 10, 280, 20));
    edtAddImage = Named(new QLineEdit(p), "edtAddImage", QRect(10, 30, 200, 24));
    // The path box takes no typing, so it changes only through Browse, Clear Image or FormShow.
    edtAddImage->setReadOnly(true);
    btnBrows = Named(new QPushButton("&Brows", p), "btnBrows", QRect(218, 30, 72, 24));
    Caption("Horizontal Position:", p, QRect(10, 66, 280, 20));
    trcImageHoriz = Slider(p, "trcImageHoriz", QRect(10, 86, 200, 24), 0, 100);
    edtImageHoriz = ReadOnlyBox(p, "edtImageHoriz", QRect(218, 86, 50, 24));
    Caption("%", p, QRect(272, 86, 18, 24));
    Caption("Vertical Position:", p, QRect(10, 118, 280, 20));
    trcImageVert = Slider(p, "trcImageVert", QRect(10, 138, 200, 24), 0, 100);
    edtImageVert = ReadOnlyBox(p, "edtImageVert", QRect(218, 138, 50, 24));
    Caption("%", p, QRect(272, 138, 18, 24));
    Caption("Transparency:", p, QRect(10, 170, 280, 20));
    trcImageAlpha = Slider(p, "trcImageAlpha", QRect(10, 190, 200, 24), 0, 255);
    edtImageAlpha = ReadOnlyBox(p, "edtImageAlpha", QRect(218, 190, 50, 24));
    rbTransparent1 = Named(new QRadioButton("Transparent style 1", p), "rbTransparent1", QRect(10, 226, 280, 22));
    rbTransparent2 = Named(new QRadioButton("Transparent style 2", p), "rbTransparent2", QRect(10, 250, 280, 22));
    // Style 1 is the default until FormShow loads the record's ImageBlend.
    rbTransparent1->setChecked(true);
    btnClearImage = Named(new QPushButton("Clear Image", p), "btnClearImage", QRect(10, 288, 100, 28));
    suiPageControl1->addTab(tsAddImage, "Add Image");

    connect(btnBrows, &QPushButton::clicked, this, &TfrmWaterMark::btnBrowsClick);
    connect(edtAddImage, &QLineEdit::textChanged, this, [this] { edtAddImageChange(); });
    for (auto [slider, box] : {std::pair{trcImageHoriz, edtImageHoriz}, std::pair{trcImageVert, edtImageVert},
                               std::pair{trcImageAlpha, edtImageAlpha}}) {
        connect(slider, &QSlider::valueChanged, this, [this, box](int v) {
            box->setText(QString::number(v));
            UpdatePreview();
        });
    }
    // The two radio buttons share a parent and so are exclusive. Toggling either one toggles style
    // 1 as well, so this one connection catches every change.
    connect(rbTransparent1, &QRadioButton::toggled, this, [this] { UpdatePreview(); });
    connect(btnClearImage, &QPushButton::clicked, this, &TfrmWaterMark::btnClearImageClick);
}

void TfrmWaterMark::BuildEffectPage() {
    tsEffect = new QWidget;
    tsEffect->setObjectName("tsEffect");
    QWidget* p = tsEffect;
    struct TRow {
        const char* Caption;
        // The reference members bind to the window's own fields, so the loop fills trcBrightness,
        // spedtBrightness and the rest.
        QSlider*& Slider;
        QSpinBox*& Box;
        const char *SliderName, *BoxName;
        int Min, Max;
    };
    const TRow rows[] = {
        {"Brightness:", trcBrightness, spedtBrightness, "trcBrightness", "spedtBrightness", 0, 512},
        {"Contrast:", trcContrast, spedtContrast, "trcContrast", "spedtContrast", -100, 100},
        {"Saturation:", trcSaturation, spedtSaturation, "trcSaturation", "spedtSaturation", 0, 512},
        {"Exposure:", trcExposure, spedtExposure, "trcExposure", "spedtExposure", -255, 512},
    };
    int y = 10;
    for (const TRow& r : rows) {
        Caption(r.Caption, p, QRect(10, y, 200, 20));
        r.Slider = Slider(p, r.SliderName, QRect(10, y + 20, 200, 24), r.Min, r.Max);
        r.Box = ArrowBox(p, r.BoxName, QRect(218, y + 20, 72, 24), r.Min, r.Max);
        QSlider* slider = r.Slider;
        QSpinBox* box = r.Box;
        // A slider change sets its box, and a box change sets its slider back. The loop stops
        // because neither emits valueChanged for a value it already holds. Only the slider's
        // handler refreshes the preview; a box change reaches it through the slider.
        connect(slider, &QSlider::valueChanged, this, [this, box](int v) {
            box->setValue(v);
            UpdatePreview();
        });
        connect(box, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        y += 60;
    }
    chkProcessText = Named(new QCheckBox("Process  Added Text", p), "chkProcessText", QRect(10, y + 4, 280, 22));
    chkProcessImage = Named(new QCheckBox("Process  Added Image", p), "chkProcessImage", QRect(10, y + 28, 280, 22));
    btnReset = Named(new QPushButton("Reset", p), "btnReset", QRect(10, y + 64, 100, 28));
    suiPageControl1->addTab(tsEffect, "Effect");

    connect(chkProcessText, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
    connect(chkProcessImage, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
    connect(btnReset, &QPushButton::clicked, this, &TfrmWaterMark::btnResetClick);
}

void TfrmWaterMark::BuildPreview() {
    grpPreview = Named(new QGroupBox("Source Preview", this), "grpPreview", QRect(8, 8, 452, 420));
    imgPreview = Named(new TPlayerSurface(grpPreview), "imgPreview", QRect(10, 24, 432, 324));
    // The preview slider starts empty and disabled, as do play and pause, before the pane takes
    // them over.
    trcPreview = Slider(grpPreview, "trcPreview", QRect(10, 354, 432, 22), 0, 0);
    trcPreview->setEnabled(false);
    spdBtnPlay = Named(new QToolButton(grpPreview), "spdBtnPlay", QRect(10, 382, 28, 28));
    spdBtnPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    spdBtnPlay->setToolTip("play");
    spdBtnPause = Named(new QToolButton(grpPreview), "spdBtnPause", QRect(42, 382, 28, 28));
    spdBtnPause->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    spdBtnPause->setToolTip("pause");
    spdBtnPlay->setEnabled(false);
    spdBtnPause->setEnabled(false);
    lblPTS = Named(new QLabel(grpPreview), "lblPTS", QRect(80, 386, 170, 20));
    lblLength = Named(new QLabel(grpPreview), "lblLength", QRect(256, 386, 186, 20));
}

void TfrmWaterMark::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous() && !shown_) {
        // shown_ is set before FormShow, so the handlers fired by FormShow's own setters already
        // run UpdatePreview on half-loaded controls. The UpdatePreview at the end of FormShow
        // gathers the finished state.
        shown_ = true;
        FormShow();
    }
}

void TfrmWaterMark::FormShow() {
    setFixedSize(786, 605);
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    const TlvFilesRecord& r = record_;
    // Negative stored percentages show as 0.
    auto percent = [](int v) { return v > 0 ? v : 0; };
    trcTextHoriz->setValue(percent(r.TextLeftPercent));
    trcTextVert->setValue(percent(r.TextTopPercent));
    trcImageHoriz->setValue(percent(r.ImageLeftPercent));
    trcImageVert->setValue(percent(r.ImageTopPercent));
    trcImageAlpha->setValue(percent(r.ImageAlpha));
    // setValue emits nothing when the slider already holds the value, so every box is written from
    // its slider here.
    for (auto [slider, box] : {std::pair{trcTextHoriz, edtTextHoriz}, std::pair{trcTextVert, edtTextVert},
                               std::pair{trcImageHoriz, edtImageHoriz}, std::pair{trcImageVert, edtImageVert},
                               std::pair{trcImageAlpha, edtImageAlpha}})
        box->setText(QString::number(slider->value()));
    (r.ImageBlend == 1 ? rbTransparent1 : rbTransparent2)->setChecked(true);
    {
        // The 64 sizes from 7 to 70 are rebuilt without firing suiFontSizeCmbChange.
        const QSignalBlocker quiet(suiFontSizeCmb);
        suiFontSizeCmb->clear();
        for (int size = 7; size <= 70; ++size) suiFontSizeCmb->addItem(QString::number(size));
    }
    // Each slider clamps a stored value outside its range, and its box follows through the
    // connection.
    trcBrightness->setValue(r.Brightness);
    trcContrast->setValue(r.Contrast);
    trcSaturation->setValue(r.Saturation);
    trcExposure->setValue(r.Exposure);
    chkProcessText->setChecked(r.ProcessText);
    chkProcessImage->setChecked(r.ProcessImage);

    if (!r.WatermarkText.empty()) {
        const TWatermarkFont& font = r.WatermarkFont;
        {
            // The record's font as it stands; the lists only show it.
            const QSignalBlocker a(suiFontCmb), b(suiFontSizeCmb), c(suiColorBoxcmb), d(edtFont);
            edtFont->setText(QString::fromStdString(r.WatermarkText));
            SelectFont(font.Name);
            SelectSize(font.Size);
            SelectColor(font.Color);
        }
        // The style boxes are set quietly too, so StyleClick does not run for each of them.
        for (auto [box, on] :
             {std::pair{suiChkBold, font.Bold}, std::pair{suiChkItalic, font.Italic},
              std::pair{suiChkUnderline, font.Underline}, std::pair{suiChkStrikeOut, font.StrikeOut}}) {
            const QSignalBlocker quiet(box);
            box->setChecked(on);
        }
        textFont_ = font;
    } else {
        // Without stored text the lists show their first entries and textFont_ keeps its default.
        const QSignalBlocker a(suiFontCmb), b(suiFontSizeCmb), c(suiColorBoxcmb);
        suiFontCmb->setCurrentIndex(suiFontCmb->count() > 0 ? 0 : -1);
        suiFontSizeCmb->setCurrentIndex(0);
        suiColorBoxcmb->setCurrentIndex(0);
    }
    ShowTextFont();
    if (!r.WatermarkImage.empty()) {
        // edtAddImageChange is kept back until the explicit call below.
        const QSignalBlocker quiet(edtAddImage);
        edtAddImage->setText(QString::fromStdString(r.WatermarkImage));
        trcImageAlpha->setValue(r.ImageAlpha);
    }
    // The blocked setters fired no change handlers, so these two run once here and enable the
    // sliders to match. With text present, edtFontChange reads name, size and colour back from the
    // lists. For example, a stored size of 0 is added to the list as "0" but read back as 7.
    edtAddImageChange();
    edtFontChange();
    UpdatePreview();
    // The window opens on the image tab.
    suiPageControl1->setCurrentWidget(tsAddImage);

    // The duration from the source's video stream until the player reports its own.
    if (CCAVC->LoadLibraries(ProgramFolder() + "LibAV")) {
        const int task = CCAVC->AddTask(r.SourceFile);
        if (task >= 0) {
            if (TAVProbe* probe = CCAVC->InputProbe(task, 0); probe && probe->VideoStreamCount() > 0)
                duration_ = probe->GetVideoStreamInfo().DurationUs;
            CCAVC->RemoveTask(task);
        }
        CCAVC->ClearTasks();
    }
    setWindowTitle(WaterMarkCaption(QString::fromStdString(r.SourceFile)));

    // A source that does not open is only logged, and the settings can still be edited.
    if (!pane_->Open(r.SourceFile)) FFLogger().Log(this, llError, pane_->LastError());
}

void TfrmWaterMark::done(int result) {
    // OK, Cancel and Escape all end in done, so the player is stopped on every way out.
    FormCloseQuery();
    QDialog::done(result);
}

void TfrmWaterMark::FormCloseQuery() {
    // closed_ makes the teardown run only once.
    if (closed_) return;
    closed_ = true;
    // The hook is detached before the stop, so no frame draws from PreviewSettings while the image
    // is being cleared.
    pane_->SetHook(nullptr);
    pane_->Stop();
    PreviewSettings.ClearImage();
}

// ---- preview ----

void TfrmWaterMark::FFPlayerFileOpen(int64_t ADuration) { duration_ = ADuration; }

void TfrmWaterMark::FFPlayerHook(TBitmap* ABitmap, int64_t) {
    // The decoding thread: only the copy the controls handed over is read.
    if (ABitmap) PreviewSettings.Draw(*ABitmap);
}

void TfrmWaterMark::SeekTo(int64_t us) { pane_->SeekTo(us); }

void TfrmWaterMark::spdBtnPlayClick() { pane_->Play(); }

void TfrmWaterMark::spdBtnPauseClick() { pane_->Pause(); }

// ---- text ----

void TfrmWaterMark::SelectFont(const std::string& name) {
    const QString family = QString::fromStdString(name);
    // The search ignores case, so the list's spelling of a family wins over the record's.
    int i = suiFontCmb->findText(family, Qt::MatchFixedString);
    if (i < 0) {
        // Not installed: kept under its own name, in order.
        i = 0;
        // Linear scan for the first entry that is not alphabetically before the name. For example,
        // in Arial, Courier, Verdana, the name Calibri stops at Courier and is inserted before it.
        while (i < suiFontCmb->count() && QString::compare(suiFontCmb->itemText(i), family, Qt::CaseInsensitive) < 0)
            ++i;
        suiFontCmb->insertItem(i, family);
    }
    suiFontCmb->setCurrentIndex(i);
}

void TfrmWaterMark::SelectSize(int size) {
    int i = suiFontSizeCmb->findText(QString::number(size));
    if (i < 0) {
        // A missing size goes to the end of the list. For example, 72 comes after 70.
        suiFontSizeCmb->addItem(QString::number(size));
        i = suiFontSizeCmb->count() - 1;
    }
    suiFontSizeCmb->setCurrentIndex(i);
}

void TfrmWaterMark::SelectColor(TColor color) {
    int i = suiColorBoxcmb->findData(QVariant::fromValue(color));
    if (i < 0) {
        // A colour outside the table gets its own "Custom" entry with a swatch, at the end of the
        // list.
        suiColorBoxcmb->addItem(Swatch(color), "Custom", QVariant::fromValue(color));
        i = suiColorBoxcmb->count() - 1;
    }
    suiColorBoxcmb->setCurrentIndex(i);
}

int TfrmWaterMark::SizeListValue() const {
    bool ok = false;
    const int size = suiFontSizeCmb->currentText().toInt(&ok);
    // 7 stands in for an empty, non-numeric or non-positive entry.
    return ok && size > 0 ? size : 7;
}

TColor TfrmWaterMark::ColorListValue() const {
    const QVariant v = suiColorBoxcmb->currentData();
    // With no current entry, the value is colour 0.
    return v.isValid() ? v.value<TColor>() : TColor{0};
}

void TfrmWaterMark::ShowTextFont() {
    QFont font(QString::fromStdString(textFont_.Name));
    // The box shows the font at its own size, with 7 used when the size is unset.
    font.setPointSize(textFont_.Size > 0 ? textFont_.Size : 7);
    font.setBold(textFont_.Bold);
    font.setItalic(textFont_.Italic);
    font.setUnderline(textFont_.Underline);
    font.setStrikeOut(textFont_.StrikeOut);
    edtFont->setFont(font);
    QPalette palette = edtFont->palette();
    const QColor colour = ToQColor(textFont_.Color);
    // qGray weighs red, green and blue 11:16:5 out of 32. Yellow (255,255,0) gives 215 and gets
    // the dark ground. Silver (192,192,192) gives 192 and keeps white.
    palette.setColor(QPalette::Text, colour);
    // A light colour would vanish on the usual white: it gets a dark ground instead.
    const QColor ground = qGray(colour.rgb()) > 200 ? QColor(64, 64, 64) : QColor(Qt::white);
    palette.setColor(QPalette::Base, ground);
    edtFont->setPalette(palette);
    // The skin's style sheet would paint over the palette.
    edtFont->setStyleSheet(
        QString("QLineEdit { color: %1; background: %2; border: 1px solid #808080; padding: 1px 3px; }")
            .arg(colour.name(), ground.name()));
}

void TfrmWaterMark::edtFontChange() {
    // The position sliders are usable only while there is text to place.
    const bool text = !edtFont->text().isEmpty();
    trcTextHoriz->setEnabled(text);
    trcTextVert->setEnabled(text);
    if (text) {
        // Typing takes name, size and colour from the lists; the style flags stay as textFont_
        // holds them.
        textFont_.Name = suiFontCmb->currentText().toStdString();
        textFont_.Size = SizeListValue();
        textFont_.Color = ColorListValue();
        ShowTextFont();
    }
    UpdatePreview();
}

void TfrmWaterMark::suiFontCmbChange() {
    // Without text the font is left alone, but the preview still refreshes.
    if (!edtFont->text().isEmpty()) {
        textFont_.Name = suiFontCmb->currentText().toStdString();
        ShowTextFont();
    }
    UpdatePreview();
}

void TfrmWaterMark::suiFontSizeCmbChange() {
    if (!edtFont->text().isEmpty()) {
        textFont_.Size = SizeListValue();
        ShowTextFont();
    }
    UpdatePreview();
}

void TfrmWaterMark::suiColorBoxcmbChange() {
    if (!edtFont->text().isEmpty()) {
        textFont_.Color = ColorListValue();
        ShowTextFont();
    }
    UpdatePreview();
}

void TfrmWaterMark::StyleClick(QCheckBox* box, bool TWatermarkFont::*style) {
    // Writes through a pointer to the chosen flag. Unlike the list handlers, it writes even
    // without text.
    textFont_.*style = box->isChecked();
    ShowTextFont();
    UpdatePreview();
}

void TfrmWaterMark::btnClearTextClick() {
    // Clearing the text fires edtFontChange, which disables the position sliders.
    edtFont->clear();
    trcTextHoriz->setValue(0);
    trcTextVert->setValue(0);
    // The boxes are written directly, because setValue(0) emits nothing on a slider already at 0.
    edtTextHoriz->setText("0");
    edtTextVert->setText("0");
    UpdatePreview();
}

// ---- image ----

void TfrmWaterMark::btnBrowsClick() {
    // An empty result (cancel or no dialog) leaves the path as it was.
    const QString chosen = OpenImageDialog ? OpenImageDialog(edtAddImage->text()) : QString();
    if (!chosen.isEmpty()) edtAddImage->setText(chosen);
}

void TfrmWaterMark::edtAddImageChange() {
    const bool image = !edtAddImage->text().isEmpty();
    // The image's position and transparency sliders are usable only while there is a path.
    trcImageHoriz->setEnabled(image);
    trcImageVert->setEnabled(image);
    trcImageAlpha->setEnabled(image);
    UpdatePreview();
}

void TfrmWaterMark::btnClearImageClick() {
    // The player's hook flag is off while the image controls and PreviewSettings' image are reset,
    // and back on afterwards.
    FFPlayer.SetHook(false);
    edtAddImage->clear();
    trcImageHoriz->setValue(0);
    trcImageVert->setValue(0);
    // The transparency resets to 125 of 0 to 255.
    trcImageAlpha->setValue(125);
    PreviewSettings.ClearImage();
    UpdatePreview();
    FFPlayer.SetHook(true);
}

// ---- effects ----

void TfrmWaterMark::btnResetClick() {
    // No explicit refresh is needed here: each slider or check box that actually changes calls
    // UpdatePreview through its own connection.
    trcBrightness->setValue(255);
    trcContrast->setValue(0);
    trcSaturation->setValue(255);
    trcExposure->setValue(0);
    chkProcessText->setChecked(false);
    chkProcessImage->setChecked(false);
}

void TfrmWaterMark::UpdatePreview() {
    if (!shown_) return;  // the controls are still being made; FormShow hands them over
    TEffectsPreviewValues v;
    // Built fresh on every call from the controls as they stand, with the record's crop so the
    // preview matches the cropped picture.
    TJobEffects& e = v.Effects;
    e.Brightness = trcBrightness->value();
    e.Contrast = trcContrast->value();
    e.Saturation = trcSaturation->value();
    e.Exposure = trcExposure->value();
    e.ProcessText = chkProcessText->isChecked();
    e.ProcessImage = chkProcessImage->isChecked();
    e.WatermarkText = edtFont->text().toStdString();
    e.WatermarkFont.Name = suiFontCmb->currentText().toStdString();
    e.WatermarkFont.Size = SizeListValue();
    e.WatermarkFont.Color = ColorListValue();
    e.WatermarkFont.Bold = suiChkBold->isChecked();
    e.WatermarkFont.Italic = suiChkItalic->isChecked();
    e.WatermarkFont.Underline = suiChkUnderline->isChecked();
    e.WatermarkFont.StrikeOut = suiChkStrikeOut->isChecked();
    e.WatermarkImage = edtAddImage->text().toStdString();
    e.ImageAlpha = trcImageAlpha->value();
    e.ImageBlend = rbTransparent1->isChecked() ? 1 : 2;
    v.TextLeftPercent = trcTextHoriz->value();
    v.TextTopPercent = trcTextVert->value();
    v.ImageLeftPercent = trcImageHoriz->value();
    v.ImageTopPercent = trcImageVert->value();
    v.Crop = CropMarginsOf(record_);
    // The settings are handed to the hook's side first; then the pane repaints, so a paused
    // picture also shows the change.
    PreviewSettings.Set(v);
    pane_->Redraw();
}

// ---- closing ----

void TfrmWaterMark::btnOkClick() {
    // An image that cannot be read is said here, by name, while another can still be chosen.
    if (const std::string image = edtAddImage->text().toStdString(); !image.empty()) {
        try {
            // Loading here only checks that the image can be read. On failure, the dialog stays
            // open and nothing is written.
            LoadWatermarkImage(image);
        } catch (const std::exception& e) {
            CurrentPrompts().Show("Warning", e.what(), PromptButtons::OK, PromptIcon::Warning);
            return;
        }
    }
    TlvFilesRecord& r = record_;
    r.WatermarkText = edtFont->text().toStdString();
    // The style flags come from textFont_, but the colour is taken from the list.
    r.WatermarkFont = textFont_;
    r.WatermarkFont.Color = ColorListValue();
    const TEffectsPositions at = PreviewSettings.Positions();
    // A negative pixel position stores 0 for both the position and its percentage.
    auto store = [](int pixels, int percent, int32_t& pixelField, int32_t& percentField) {
        pixelField = pixels < 0 ? 0 : pixels;
        percentField = pixels < 0 ? 0 : percent;
    };
    store(at.TextLeft, trcTextHoriz->value(), r.TextLeft, r.TextLeftPercent);
    store(at.TextTop, trcTextVert->value(), r.TextTop, r.TextTopPercent);
    store(at.ImageLeft, trcImageHoriz->value(), r.ImageLeft, r.ImageLeftPercent);
    store(at.ImageTop, trcImageVert->value(), r.ImageTop, r.ImageTopPercent);
    r.WatermarkImage = edtAddImage->text().toStdString();
    r.ImageAlpha = trcImageAlpha->value();
    r.ImageBlend = rbTransparent1->isChecked() ? 1 : 2;
    r.Brightness = trcBrightness->value();
    r.Contrast = trcContrast->value();
    r.Saturation = trcSaturation->value();
    r.Exposure = trcExposure->value();
    r.ProcessText = chkProcessText->isChecked();
    r.ProcessImage = chkProcessImage->isChecked();
    // The record is fully written before the dialog closes.
    accept();
}

void TfrmWaterMark::btnCancelClick() { reject(); }

}  // namespace vexlo::gui
