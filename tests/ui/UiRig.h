#pragma once
// The real object graph behind one main window, as the program wires it, on an offline audio
// layer (or the output device, when asked) and a simulated clock, with config.ini in a fresh
// temporary folder.

#include "engine/Clock.h"
#include "player/PlayerGraph.h"
#include "tests/support/TempDir.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>
#include <ostream>
#include <string>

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
        : graph({audio::AudioOptions{mode, mode == audio::OutputMode::Device}, 7, {}}, clock) {
        uiApp();
        if (configPath.empty()) configPath = (dir.path() / "config.ini").string();
        iniPath = configPath;
        window = std::make_unique<Window>(player, iniPath);
        window->setMessageFn([this](const QString& text) { messages << text; });
    }

    template <typename T> T* child(const char* name) const {
        return window->template findChild<T*>(QString::fromLatin1(name));
    }

    TempDir dir;
    std::string iniPath;
    SimulatedClock clock;
    PlayerGraph graph;
    audio::AudioLayer& audio = graph.audio;
    Engine& engine = graph.engine;
    Player& player = graph.player;
    std::unique_ptr<Window> window;
    QStringList messages;
};

using UiRig = BasicUiRig<>;

} // namespace c3::test
