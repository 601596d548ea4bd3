// libFuzzer target for the format file: whatever a profile's section holds, filling the
// parameter boxes, storing the profile's defaults and building a job's options must not
// crash. Each input is the format file; the settings file starts empty every time.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

#include "settings/GlobalUnit.h"
#include "edit/JobRecord.h"
#include "fuzz/FuzzFile.h"
#include "platform/Prompts.h"
#include "profiles/FormatFile.h"
#include "profiles/OptionBuilder.h"
#include "profiles/ParameterBoxes.h"

namespace {

// Every question takes its first button, without a word.
class SilentPrompts : public vexlo::Prompts {
public:
    vexlo::PromptResult Show(const std::string&, const std::string&, vexlo::PromptButtons buttons,
                             vexlo::PromptIcon) override {
        return vexlo::FirstButton(buttons);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentPrompts prompts;
    static vexlo::ScopedPrompts scoped(prompts);
    const std::string settings = vexlo::fuzz::ScratchFolder() + "/settings.ini";
    ::unlink(settings.c_str());
    vexlo::GlobalObject().SetSettingsFile(settings);
    vexlo::GlobalObject().SetFormatFile(vexlo::fuzz::WriteInput("format.ini", data, size));

    // The sections the inputs most likely name (the corpus is the shipped format file).
    for (const char* code : {"1", "200", "608", "700"}) {
        try {
            vexlo::TParameterBoxes boxes;
            boxes.CurrentFormatCode = code;
            boxes.FillLists();
            vexlo::EnsureProfileDefaults(code);
            boxes.edt1Change();
            volatile size_t sink = vexlo::ReadFileExt(code).size() + vexlo::ReadFormatKeyword(code).size();
            (void)sink;
            vexlo::TlvFilesRecord record = vexlo::NewJobRecord("/videos/a.mp4", vexlo::ReadZoomMode(code));
            vexlo::TOutputOptions out;
            vexlo::TInputOptions in;
            for (auto [w, h] : {std::pair{640, 360}, std::pair{1, 4000}, std::pair{0, 0}}) {
                vexlo::BuildOutputOptions(record, vexlo::ReadProfile(std::atoi(code)), out,
                                          vexlo::TSourceVideoFacts(1, w, h, 0), in);
                vexlo::BuildOutputOptions(record, vexlo::ReadProfile(std::atoi(code)), out,
                                          vexlo::TSourceVideoFacts(1, w, h, 0, 32.0 / 27), in);
            }
        } catch (const std::runtime_error& e) {
            // Only a settings write that failed may end the profile's turn.
            if (std::string(e.what()).rfind("Cannot write ", 0) != 0) abort();
        }
    }
    return 0;
}
