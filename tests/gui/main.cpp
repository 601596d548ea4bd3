// Window tests run headless inside one application object.
#include <gtest/gtest.h>

#include <QtGlobal>
#include <utility>

#include "app/gui/Application.h"

int main(int argc, char** argv) {
    // Headless, silent, and the update check on a closed loopback port, unless told otherwise.
    for (const auto& [name, value] : {std::pair{"QT_QPA_PLATFORM", "offscreen"}, std::pair{"SDL_AUDIODRIVER", "dummy"},
                                      std::pair{"VEXLO_NOTICE_URL", "http://127.0.0.1:1/"}})
        if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
    vexlo::gui::TApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
