#include "app/gui/EditScreenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "app/WinMain.h"
#include "batch/gui/FilesList.h"
#include "edit/BmpFile.h"
#include "edit/WinCrop.h"
#include "edit/WinTrim.h"
#include "edit/WinWaterMark.h"
#include "edit/gui/SelTrackBar.h"
#include "guikit/PlayerSurface.h"

namespace vexlo::gui {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

namespace {

// The last row's job with a part chosen as a person would: paused, a seek to a time between
// key pictures, Set Start; a seek to two thirds, Set End.
bool WriteTrimScreenshot(TfrmMain& main, const QString& folder) {
    const int row = main.lvFiles->Count() - 1;
    if (row < 0) return true;
    main.lvFiles->SelectRow(row);
    if (main.EditRow() < 0) return false;
    TfrmTrim* trim = TfrmTrim::Of(&main);
    trim->ShowFor(main.lvFiles->Row(row)->Record());
    if (trim->FileOpened() && trim->Duration() > 0) {
        const auto mark = [&](int64_t at, QPushButton* button) {
            trim->imgbtnpauseClick();
            trim->SeekTo(at);
            WaitFor([&] { return std::llabs(trim->FFPlayer.CurrentPosition() - at) < 50000; });
            button->click();
        };
        mark(trim->Duration() * 43 / 100, trim->btnOk1);
        mark(trim->Duration() * 2 / 3, trim->btnOk2);
    }
    QCoreApplication::processEvents();
    const bool ok = trim->grab().save(QDir(folder).filePath("trim.png"));
    trim->btnCancelClick();
    return ok;
}

// The last row's picture paused in the crop window, the tracker moved in from every edge.
bool WriteCropScreenshot(TfrmMain& main, const QString& folder) {
    if (main.lvFiles->Count() == 0) return true;
    main.lvFiles->SelectRow(main.lvFiles->Count() - 1);
    bool shot = false, ok = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* crop = qobject_cast<TfrmCrop*>(QApplication::activeModalWidget());
        if (!crop || shot) return;
        shot = true;
        WaitFor([&] { return !crop->PreviewBitmap().Empty(); });
        WaitFor([] { return false; }, 1000);  // a second into the clip
        crop->imgbtnpause->click();
        const std::pair<QSpinBox*, int> margins[] = {
            {crop->spedUp, 30}, {crop->spedDown, 40}, {crop->spedLeft, 50}, {crop->spedRight, 35}};
        for (const auto& [box, steps] : margins) {
            for (int i = 0; i < steps; ++i) box->stepBy(1);
            if (auto* text = box->findChild<QLineEdit*>()) text->deselect();  // as after a click elsewhere
        }
        WaitFor([] { return false; }, 300);  // the picture repainted
        ok = crop->grab().save(QDir(folder).filePath("crop.png"));
        if (!ok) qWarning("cannot write crop");
        crop->btnCancel->click();
    });
    watch.start(50);
    main.Crop1Click();
    return ok;
}

// The effects window over the last row with a text and an image watermark, its preview
// paused half-way, once on each page. The row's record is not changed.
bool WriteEffectsScreenshots(TfrmMain& main, const QString& folder) {
    if (main.lvFiles->Count() == 0) return true;
    main.lvFiles->SelectRow(main.lvFiles->Count() - 1);
    const int row = main.EditRow();
    QTemporaryDir work;
    // A little badge: a blue-to-green ramp in a white frame.
    TBitmap badge(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            uint8_t* p = badge.ScanLine(y) + x * 3;
            const bool frame = x < 4 || y < 4 || x >= 92 || y >= 60;
            p[0] = frame ? 255 : static_cast<uint8_t>(255 - x * 2);
            p[1] = frame ? 255 : static_cast<uint8_t>(100 + x);
            p[2] = frame ? 255 : 40;
        }
    const std::string image = QDir(work.path()).filePath("badge.bmp").toStdString();
    SaveBmpFile(badge, image);

    TlvFilesRecord record = main.lvFiles->Row(row)->Record();
    record.WatermarkText = "Vexlo";
    record.WatermarkFont = {"DejaVu Sans", 28, RGBColor(255, 255, 255), true, false, false, false};
    record.TextLeftPercent = 6;
    record.TextTopPercent = 6;
    record.WatermarkImage = image;
    record.ImageLeftPercent = 62;
    record.ImageTopPercent = 64;
    record.Brightness = 290;
    record.Contrast = 12;
    TfrmWaterMark frm(record, &main);
    frm.show();
    if (WaitFor([&] { return frm.imgPreview->PicturesShown() > 0; })) {
        // Paused half-way.
        frm.spdBtnPauseClick();
        frm.SeekTo(frm.Duration() / 2);
        WaitFor([&] { return std::llabs(frm.FFPlayer.CurrentPosition() - frm.Duration() / 2) < 50000; });
    }
    bool ok = true;
    const std::pair<QWidget*, const char*> pages[] = {
        {frm.tsAddText, "effects-text"}, {frm.tsAddImage, "effects-image"}, {frm.tsEffect, "effects-effect"}};
    for (const auto& [page, name] : pages) {
        frm.suiPageControl1->setCurrentWidget(page);
        QCoreApplication::processEvents();
        const bool saved = frm.grab().save(QDir(folder).filePath(QString(name) + ".png"));
        if (!saved) qWarning("cannot write %s", name);
        ok &= saved;
    }
    frm.btnCancelClick();
    return ok;
}

}  // namespace

bool WriteEditScreenshots(TfrmMain& main, const QString& folder) {
    bool ok = WriteTrimScreenshot(main, folder);
    ok &= WriteCropScreenshot(main, folder);
    ok &= WriteEffectsScreenshots(main, folder);
    return ok;
}

}  // namespace vexlo::gui
