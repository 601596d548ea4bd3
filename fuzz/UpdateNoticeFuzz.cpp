// libFuzzer target for the update notice: the fetched XML document is whatever a server
// sent. Reading it with the desktop program's reader (Qt XML) and running the update check
// on it must end in notices, a version or an EConvertError, never a crash or a runaway loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/GlobalUnit.h"
#include "notice/UpdateNotice.h"
#include "app/gui/NoticeFiles.h"
#include "fuzz/FuzzFile.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"

namespace {

// The "server" hands out the input; the reading is the program's own.
class FuzzNoticeSource : public vexlo::TNoticeSource {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool DownloadToFile(const std::string&, const std::string& fileName) override {
        vexlo::fuzz::WriteInput(fileName.substr(fileName.rfind('/') + 1), data, size);
        return true;
    }
    std::string ReadXmlValue(const std::string& fileName, const std::string& path,
                             const std::string& attribute) override {
        return vexlo::gui::ReadXmlValue(fileName, path, attribute);
    }
};

// "No" to the upgrade question, so the check goes on to read the notices.
class NoPrompts : public vexlo::Prompts {
public:
    vexlo::PromptResult Show(const std::string&, const std::string&, vexlo::PromptButtons, vexlo::PromptIcon) override {
        return vexlo::PromptResult::No;
    }
};

// Never opens a browser.
class NoShell : public vexlo::Shell {
public:
    bool Open(const std::string&) override { return true; }
    bool PowerOff() override { abort(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NoPrompts prompts;
    static vexlo::ScopedPrompts scopedPrompts(prompts);
    static NoShell shell;
    static const bool installed = (vexlo::SetShell(&shell), true);
    (void)installed;
    vexlo::GlobalObject().SetVersionText("3.30");
    FuzzNoticeSource source;
    source.data = data;
    source.size = size;
    vexlo::TUpdateState state;
    try {
        vexlo::RunUpdateCheck(state, source, "http://127.0.0.1:1/notice.xml", vexlo::fuzz::ScratchFolder() + "/");
    } catch (const vexlo::EConvertError&) {}
    if (state.Notices.size() > 100) abort();
    return 0;
}
