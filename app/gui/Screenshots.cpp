/*
 * Drives the real cover, main, settings, batch and edit windows through a fixed script and saves a
 * PNG grab of each state into one folder. It stores settings as it goes (the skin index and the
 * format picked last), so the order of the steps matters. Each grab's result is combined into ok,
 * so one failure does not stop the rest. The return value is 0 when every step succeeded and 1
 * otherwise.
 */
#include "app/gui/Screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <functional>

#include "settings/Settings.h"
#include "app/WinCover.h"
#include "app/WinMain.h"
#include "app/gui/BatchScreenshots.h"
#include "app/gui/EditScreenshots.h"
#include "app/gui/MainPreview.h"
#include "guikit/PlayerSurface.h"
#include "guikit/Skins.h"
#include "batch/gui/FilesList.h"
#include "profiles/FormatPicker.h"
#include "profiles/WinSettings.h"
#include "profiles/gui/PickerList.h"

namespace vexlo::gui {

namespace {

bool Save(QWidget* w, const QString& folder, const QString& name) {
    // Pending events are processed first, so the latest layout and paint are in the grab.
    QApplication::processEvents();
    bool ok = w->grab().save(QDir(folder).filePath(name + ".png"));
    if (!ok) qWarning("cannot write %s", qPrintable(name));
    return ok;
}

// Expands the named category of a picker.
void Expand(TFormatPicker& picker, const std::string& category) {
    // Every category row whose text matches is expanded.
    for (int i = 0; i < picker.RowCount(); ++i)
        if (picker.Rows[static_cast<size_t>(i)].Info.IsCategory && picker.Rows[static_cast<size_t>(i)].Text == category)
            picker.Expand(i);
}

}  // namespace

int WriteScreenshots(const QString& folder, int skin, const QStringList& files, const QString& dropFolder) {
    QDir().mkpath(folder);
    bool ok = true;
    settings::WriteInteger("skinIndex", skin);

    TfrmCover cover;
    cover.ShowNow();
    ok &= Save(&cover, folder, "cover");
    cover.close();

    TfrmMain main;
    // The file dialog is replaced, so btnAddClick adds the given files without asking.
    main.OpenFilesDialog = [&] { return files; };
    main.show();
    main.btnAddClick();
    // The second row is unchecked, so the list shows both states.
    if (main.lvFiles->Count() > 1) main.lvFiles->Row(1)->SetChecked(false);
    main.lvFiles->SelectRow(0);
    ok &= Save(&main, folder, "main");

    // A clip paused half-way in the preview panel.
    if (main.lvFiles->Count() > 0) {
        const int row = main.lvFiles->Count() - 1;
        main.lvFiles->SelectRow(row);
        main.imgbtnPlayClick();
        // PlayerStopped is still false only when the file opened.
        if (!main.PlayerStopped) {
            // As a person would: the first pictures, Pause, then the seek bar let go half-way.
            WaitFor([&] { return main.pan1->PicturesShown() > 0; });
            main.Preview->imgbtnPAuseClick();
            main.trcPreview->setValue(main.trcPreview->maximum() / 2);
            main.Preview->SeekToBar(main.trcPreview->value());
            // The label follows the position the player reports for the new picture.
            WaitFor([&] { return main.lblTime->text().toStdString() > "00:00:01"; });
        }
        ok &= Save(&main, folder, "main-preview");
        main.imgbtnStopClick();
        main.lvFiles->SelectRow(0);
    }

    if (!dropFolder.isEmpty()) {
        // A folder dropped on the list: its media join the list, the rest is named in a message.
        bool messageShot = false;
        // The timer is set before the drop because the drop's message box runs its own modal loop,
        // and it is that loop that fires the timer, grabs the box and closes it. With no box,
        // messageShot stays false and ok becomes false.
        QTimer::singleShot(200, &main, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                ok &= Save(box, folder, "not-added");
                messageShot = true;
                box->close();
            }
        });
        emit main.lvFiles->PathsDropped({dropFolder});
        ok &= messageShot;
        main.lvFiles->SelectRow(main.lvFiles->Count() - 1);
        ok &= Save(&main, folder, "main-dropped");
    }

    main.TogglePicker();
    Expand(main.FormatPicker, "Windows Mobile");
    main.FormatPicker.SelectByName("General Pocket PC Video (*.wmv)");
    main.PlacePicker(386);
    main.lst1->ScrollToSelected();
    ok &= Save(&main, folder, "main-picker");
    main.TogglePicker();

    // One grab is taken per skin, named from the skin's lower-case caption with spaces turned into
    // hyphens; afterwards the skin asked for is restored.
    for (int i = 0; i < kSkinCount; ++i) {
        main.SkinClick(i);
        ok &= Save(&main, folder,
                   QString("main-skin%1-%2").arg(i).arg(QString(Skin(i).Caption).toLower().replace(' ', '-')));
    }
    main.SkinClick(skin);

    main.FormatPicker.SaveCollapsedState();
    // The window is a child of the main window, so it is freed with it.
    auto* settingsWindow = new TfrmSettings(&main);
    settingsWindow->show();
    ok &= Save(settingsWindow, folder, "settings");
    settingsWindow->TogglePicker();
    Expand(settingsWindow->FormatPicker, "General Video formates");
    settingsWindow->PlacePicker();
    ok &= Save(settingsWindow, folder, "settings-picker");
    settingsWindow->close();

    ok &= WriteBatchScreenshots(main, folder);
    ok &= WriteEditScreenshots(main, folder);

    // Today's formats, and the share format's size box; last, since the pick is stored.
    main.TogglePicker();
    Expand(main.FormatPicker, "Modern Devices and Web");
    main.FormatPicker.SelectByName("Share: fits a size limit, H.264 (*.mp4)");
    main.PlacePicker(386);
    main.lst1->ScrollToSelected();
    ok &= Save(&main, folder, "main-picker-modern");
    main.TogglePicker();
    // Emitting the list's pick signal applies the share format to the main window, as a click
    // would.
    emit main.lst1->Picked("805", "Share: fits a size limit, H.264 (*.mp4)");
    ok &= Save(&main, folder, "main-share-format");

    main.ClosingForUpdate = true;  // no exit question
    main.close();
    return ok ? 0 : 1;
}

}  // namespace vexlo::gui
