// vexlo-cli: the conversion engine from a terminal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/GlobalUnit.h"
#include "cli/ConvertCommand.h"
#include "cli/Libraries.h"
#include "cli/OptionsCommand.h"
#include "cli/ProbeCommand.h"
#include "cli/ProfilesCommand.h"
#include "cli/WorkerCommand.h"
#include "media/FFmpegLoader.h"
#include "platform/MainThread.h"

using namespace vexlo;

namespace {

// The program title fills the first %s and convert's usage text is appended at the end. "%%"
// prints a literal percent sign in the Volume line.
void PrintHelp() {
    std::printf(
        "Usage: vexlo-cli [--version] [--help] COMMAND ...\n"
        "\n"
        "Converts videos into files that phones and devices play, with the engine of\n"
        "%s.\n"
        "\n"
        "  --version   print the title, the version and the media libraries in use\n"
        "  --help      print this help\n"
        "\n"
        "Commands:\n"
        "  profiles [--code N]       list the output profiles, or one profile's choices\n"
        "  probe FILE...             describe the container and streams of each file\n"
        "  options [...] FILE...     show the engine options a conversion would use\n"
        "  convert [...] FILE...     convert the files as the desktop program's Start does;\n"
        "                            with --save-jobs FILE.json, save the jobs instead\n"
        "  run FILE.json...          run the jobs of job files (convert --save-jobs, the\n"
        "                            desktop's Export Job List)\n"
        "\n"
        "convert and run convert each job in a worker process of its own; --jobs N (or\n"
        "auto, the default) says how many side by side.\n"
        "\n"
        "The profile is the settings file's current one unless --profile N names another;\n"
        "--set KEY=VALUE changes one of its choices for this run only. VALUE is an item of\n"
        "the profile's list for KEY (vexlo-cli profiles --code N shows them) or, where the\n"
        "settings window lets one type, a value of one's own:\n"
        "  VideoSize     an item, or WIDTHxHEIGHT in even numbers, or \"as source\"\n"
        "  VideoEncoder  an item (MPEG-4, H264, ...)\n"
        "  VideoBitRate  an item, or kbit/s as an integer, or \"as source\"\n"
        "  FrameRate     an item (29.97, 25, ...)\n"
        "  Zoom          Full Screen, Letter Box or Pan and Scan (also full, lbox, pan)\n"
        "  SampleRate    an item, or Hz as an integer, or \"as source\"\n"
        "  AudioEncoder  an item (AAC, MP3, ...)\n"
        "  Channel       an item (mono 1 channel, stereo 2 channels)\n"
        "  AudioBitRate  an item, or kbit/s as a number\n"
        "  Volume        an item (25%%, 50%%, ... 300%%)\n"
        "\n"
        "%s",
        GlobalObject().Title().c_str(), cli::kConvertUsage);
}

// The title and version are printed before the libraries load. If loading fails, that text and the
// loader's error still appear, with status 1.
int PrintVersion() {
    auto& g = GlobalObject();
    std::printf("%s%s\n", g.Title().c_str(), g.VersionText().c_str());
    if (!cli::LoadConverterLibraries()) return 1;
    std::printf("%s", TFFmpegLoader::Instance().VersionsText().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Binds the main thread before anything else runs, so every command sees the same thread as
    // main.
    MainThread::Instance().BindToCurrentThread();
    // With no command at all the help is printed and the exit status is 0.
    if (argc < 2) {
        PrintHelp();
        return 0;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        PrintHelp();
        return 0;
    }
    // --version is recognized only as the first word.
    if (cmd == "--version") return PrintVersion();
    // Everything after the command word goes to the command.
    std::vector<std::string> args(argv + 2, argv + argc);
    // An exception thrown by a command becomes one stderr line naming the command, with exit
    // status 1.
    try {
        if (cmd == "profiles") return cli::RunProfilesCommand(args);
        if (cmd == "probe") return cli::RunProbeCommand(args);
        if (cmd == "options") return cli::RunOptionsCommand(args);
        if (cmd == "convert") return cli::RunConvertCommand(args);
        if (cmd == "run") return cli::RunRunCommand(args);
        // The worker command is not listed in the help.
        if (cmd == "worker") return cli::RunWorkerCommand(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexlo-cli %s: %s\n", cmd.c_str(), e.what());
        return 1;
    }
    // An unknown command gives exit status 2, the same status RunWorkerCommand gives a worker
    // started without its parent.
    std::fprintf(stderr, "vexlo-cli: unknown command '%s' (see --help)\n", argv[1]);
    return 2;
}
