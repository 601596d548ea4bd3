// The desktop program: splash, main window, event loop.
//   vexlo [FILE...]                         the program, the files in its job list
//   vexlo --screenshots DIR [--skin N] [--drop FOLDER] FILE...   PNGs of every window (headless review)
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "settings/GlobalUnit.h"
#include "app/WinCover.h"
#include "app/WinMain.h"
#include "app/gui/Application.h"
#include "guikit/QtPrompts.h"
#include "app/gui/Screenshots.h"
#include "app/gui/SingleInstance.h"
#include "platform/Prompts.h"
#include "platform/StopSignals.h"
#include "platform/Text.h"

using namespace vexlo;
using namespace vexlo::gui;

// Answers --version and --help before any display exists, then builds the application and its
// prompts; --screenshots writes the PNGs and returns. Any other argument starting with a dash is
// refused with status 2. The files go to a running program if one takes them; otherwise this
// process listens for later starts, shows the splash and then the main window, which gets later
// starts' files and its own once the loop runs. A stop signal closes the window and its exit
// status replaces the loop's result.
int main(int argc, char** argv) {
    // Answered without a display.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "--version") {
        std::printf("%s\n", Trim(GlobalObject().Title() + GlobalObject().VersionText()).c_str());
        return 0;
    }
    if (first == "--help" || first == "-h") {
        std::printf(
            "Usage: vexlo [FILE...]\n"
            "       vexlo --screenshots FOLDER [--skin N] [--drop DIR] [FILE...]\n"
            "       vexlo --version | --help\n"
            "\n"
            "%s: the desktop program. vexlo-cli converts from a terminal.\n"
            "The files (or the media in the folders) go into the job list; while the\n"
            "program runs, a new start hands its files to it.\n"
            "\n"
            "  --screenshots FOLDER  write a PNG of every window into FOLDER and exit\n"
            "  --skin N              with --screenshots: the skin 0..6\n"
            "  --drop DIR            with --screenshots: a folder dropped on the job list\n"
            "  --version             print the title and the version\n"
            "  --help                print this help\n",
            GlobalObject().Title().c_str());
        return 0;
    }
    TApplication app(argc, argv);
    QtPrompts prompts;
    ScopedPrompts usePrompts(prompts);

    QStringList args = QApplication::arguments();
    // Needs a folder after the option: a bare "--screenshots" falls through to the loop below and
    // is refused as an unknown option.
    if (args.size() > 2 && args[1] == "--screenshots") {
        QString folder = args[2];
        int skin = 0;
        QString drop;
        QStringList files;
        for (int i = 3; i < args.size(); ++i) {
            // A trailing --skin or --drop with no value is taken as a file; a skin that is not a
            // number reads as 0.
            if (args[i] == "--skin" && i + 1 < args.size())
                skin = args[++i].toInt();
            else if (args[i] == "--drop" && i + 1 < args.size())
                drop = args[++i];
            else
                files << args[i];
        }
        return WriteScreenshots(folder, skin, files, drop);
    }

    for (const QString& arg : args.mid(1)) {
        if (arg.startsWith('-')) {
            std::fprintf(stderr, "vexlo: unknown option %s (vexlo --help)\n", arg.toLocal8Bit().constData());
            return 2;
        }
    }
    // A program already running takes the files (two starting at once: one listens, the
    // other hands over).
    const QStringList files = FilesFromArguments(args.mid(1));
    TSingleInstance instance;
    if (instance.HandOver(files)) return 0;
    // Listen fails when another start began listening meanwhile, so the files go to it; if both
    // fail, this process opens its own window without listening.
    if (!instance.Listen() && instance.HandOver(files)) return 0;

    auto cover = std::make_unique<TfrmCover>();
    cover->ShowNow();
    // Lets the splash paint before building the main window holds up the event loop.
    QApplication::processEvents();
    TApplication::SetTitle(kApplicationTitle);

    TfrmMain frmMain;
    cover->SetMainForm(&frmMain);
    TStopSignals stopSignals;
    QSocketNotifier stopNotifier(stopSignals.WakeFd(), QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &frmMain, [&] {
        stopNotifier.setEnabled(false);
        frmMain.CloseForSignal();
        // Every event loop ends, a modal window's as well.
        QCoreApplication::exit(TStopSignals::ExitStatus(TStopSignals::Received()));
    });
    frmMain.show();
    QObject::connect(&instance, &TSingleInstance::FilesReceived, &frmMain, &TfrmMain::OpenFiles);
    // Deferred until exec runs, so the files open into a window already shown.
    if (!files.isEmpty()) QTimer::singleShot(0, &frmMain, [&frmMain, files] { frmMain.OpenFiles(files); });
    int result = QApplication::exec();
    // The splash holds a pointer to frmMain and would otherwise be destroyed after it, since it
    // was declared first.
    cover.reset();
    if (TStopSignals::Received()) result = TStopSignals::ExitStatus(TStopSignals::Received());
    return result;
}
