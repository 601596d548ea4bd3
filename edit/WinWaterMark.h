#pragma once
// The effects and watermark window: one job's picture adjustments, text watermark and image
// watermark, edited while the job's file plays with the current settings drawn on every
// picture. OK stores everything in the job's record. Built anew for every use.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <memory>

#include "edit/EffectsPreviewSettings.h"
#include "edit/JobRecord.h"
#include "engine/FFmpegVCL.h"
#include "guikit/PreviewPane.h"
#include "player/FFPlay.h"

namespace vexlo::gui {

class TPlayerSurface;

class TfrmWaterMark : public QDialog {
    Q_OBJECT
public:
    // Edits `record` (the selected row's), which must outlive the window.
    explicit TfrmWaterMark(TlvFilesRecord& record, QWidget* parent = nullptr);
    // Stops the preview and waits for the player's threads.
    ~TfrmWaterMark() override;

    // dlgOpen1: asks for a BMP file; "" when none was chosen (tests answer it).
    std::function<QString(const QString& current)> OpenImageDialog;

    // What the preview hook draws; declared before the player, so it outlives its threads.
    TEffectsPreviewSettings PreviewSettings;
    TFFPlayer FFPlayer;
    std::unique_ptr<TFFmpegVCL> CCAVC;  // probes the source only

    QTabWidget* suiPageControl1;
    QWidget *tsAddText, *tsAddImage, *tsEffect;
    // "Add Text"
    QComboBox *suiFontCmb, *suiFontSizeCmb, *suiColorBoxcmb;
    QCheckBox *suiChkBold, *suiChkItalic, *suiChkUnderline, *suiChkStrikeOut;
    QLineEdit* edtFont;
    QSlider *trcTextHoriz, *trcTextVert;
    QLineEdit *edtTextHoriz, *edtTextVert;
    QPushButton* btnClearText;
    // "Add Image"
    QLineEdit* edtAddImage;
    QPushButton* btnBrows;
    QSlider *trcImageHoriz, *trcImageVert, *trcImageAlpha;
    QLineEdit *edtImageHoriz, *edtImageVert, *edtImageAlpha;
    QRadioButton *rbTransparent1, *rbTransparent2;
    QPushButton* btnClearImage;
    // "Effect"
    QSlider *trcBrightness, *trcContrast, *trcSaturation, *trcExposure;
    QSpinBox *spedtBrightness, *spedtContrast, *spedtSaturation, *spedtExposure;
    QCheckBox *chkProcessText, *chkProcessImage;
    QPushButton* btnReset;
    // "Source Preview"
    QGroupBox* grpPreview;
    TPlayerSurface* imgPreview;
    QLabel *lblPTS, *lblLength;
    QToolButton *spdBtnPlay, *spdBtnPause;
    QSlider* trcPreview;
    QPushButton *btnOk, *btnCancel;

    int64_t Duration() const { return duration_; }

    void btnOkClick();
    void btnCancelClick();
    void btnBrowsClick();
    void btnClearImageClick();
    void btnClearTextClick();
    void btnResetClick();
    void spdBtnPlayClick();
    void spdBtnPauseClick();
    // Seeks the preview to `us` from the file's start.
    void SeekTo(int64_t us);

protected:
    void showEvent(QShowEvent* event) override;
    // Every way of closing (OK, Cancel, Escape, the title bar) ends here.
    void done(int result) override;

private:
    void BuildTextPage();
    void BuildImagePage();
    void BuildEffectPage();
    void BuildPreview();
    void FormShow();
    void FormCloseQuery();

    void edtAddImageChange();
    void edtFontChange();
    void suiFontCmbChange();
    void suiFontSizeCmbChange();
    void suiColorBoxcmbChange();
    void StyleClick(QCheckBox* box, bool TWatermarkFont::*style);

    void FFPlayerFileOpen(int64_t ADuration);
    void FFPlayerHook(TBitmap* ABitmap, int64_t APTS);

    // Selects `name` in the font list, adding it when it is not installed (the renderer
    // falls back for it as fontconfig matches).
    void SelectFont(const std::string& name);
    void SelectSize(int size);
    void SelectColor(TColor color);
    int SizeListValue() const;
    TColor ColorListValue() const;
    // edtFont shows its text in TextFont.
    void ShowTextFont();
    // Hands the controls' current values to the preview hook.
    void UpdatePreview();

    TlvFilesRecord& record_;
    TWatermarkFont textFont_;  // edtFont's font
    int64_t duration_ = 0;
    bool shown_ = false, closed_ = false;
    // Last: gone first, stopping the player before anything its hook reads.
    std::unique_ptr<TPreviewPane> pane_;
};

// The window's caption for a source path: "Water Mark  " and the path, long paths shortened
// to their first 50 characters, "..", and their extension.
QString WaterMarkCaption(const QString& path);

}  // namespace vexlo::gui
