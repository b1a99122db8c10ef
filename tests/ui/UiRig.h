#pragma once
// The real live player behind one main window, as the program wires it, on an offline audio
// layer (no player thread: every command runs at once and the test runs the passes) or the output
// device when asked, with config.ini in a fresh temporary folder.

#include "render/LivePlayer.h"
#include "tests/support/LivePlayerInside.h"
#include "tests/support/TempDir.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace c3::test {

// One QApplication for the whole test program, on the offscreen platform.
inline QApplication& uiApp() {
    static int argc = 1;
    static char name[] = "c3_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Window: TfrmMain, or a test's subclass of it.
template <typename Window = TfrmMain> struct BasicUiRig {
    explicit BasicUiRig(std::string configPath = {},
                        audio::OutputMode mode = audio::OutputMode::Offline)
        : live({audio::AudioOptions{mode, mode == audio::OutputMode::Device}, 7, {}}) {
        uiApp();
        if (configPath.empty()) configPath = (dir.path() / "config.ini").string();
        iniPath = configPath;
        window = std::make_unique<Window>(live, iniPath);
        window->setMessageFn([this](const QString& text) { messages << text; });
        window->setSaveFailureLine([this](const std::string& line) {
            const std::lock_guard lock(linesMutex);
            saveFailureLines.push_back(line);
        });
    }

    // The lines about failed saves so far (they come on the saver's thread).
    std::vector<std::string> saveFailures() {
        const std::lock_guard lock(linesMutex);
        return saveFailureLines;
    }

    template <typename T> T* child(const char* name) const {
        return window->template findChild<T*>(QString::fromLatin1(name));
    }

    TempDir dir;
    std::string iniPath;
    render::LivePlayer live;
    audio::AudioLayer& audio = insideOf(live).audio;
    Engine& engine = insideOf(live).engine;
    // Offline only: with a player thread it is that thread's.
    Player& player = insideOf(live).player;
    std::mutex linesMutex; // before the window, whose saver's thread writes under it
    std::vector<std::string> saveFailureLines;
    std::unique_ptr<Window> window;
    QStringList messages;
};

using UiRig = BasicUiRig<>;

} // namespace c3::test
