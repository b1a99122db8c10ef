#include "app/Startup.h"

#include "app/Application.h"
#include "app/CloseOnSignal.h"
#include "app/ConfigClaim.h"
#include "app/Mpris.h"
#include "engine/Clock.h"
#include "player/PlayerGraph.h"
#include "ui/AboutWindow.h"
#include "ui/AppFont.h"
#include "ui/MainWindow.h"

#include <QPointer>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

namespace c3 {
namespace {

std::uint64_t clockSeed() {
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

void report(UserMessages& messages, const std::string& failure) {
    if (failure.empty()) return;
    std::cerr << failure << '\n';
    messages.showMessage(failure);
}

// Everything that lives from window creation to the end of the event loop. Members are destroyed
// in reverse order: the windows go before the player, the engine and the audio layer they use.
struct Session {
    Session(const std::string& dataFolder, const std::string& configPath,
            audio::OutputMode audioMode, QDBusConnection bus)
        : graph({audio::AudioOptions{audioMode}, clockSeed(), dataFolder}, clock),
          player(graph.player) {
        // The close stores it with the names and the settings, in one write.
        player.rememberDataFolder(dataFolder);
        window = std::make_unique<TfrmMain>(player, configPath);
        // Created after the main window, hidden until asked for; destroyed with it.
        auto* about = new TForm2(window.get());
        about->hide();
        window->setAboutWindow(about);
        TfrmMain* main = window.get();
        mpris = std::make_unique<MprisPlayer>(
            player, std::move(bus),
            [main] {
                main->show();
                main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
                main->raise();
                main->activateWindow();
            },
            [main] {
                main->close();
                QCoreApplication::quit(); // also ends a modal dialog's loop that may be open
            });
    }

    SteadyClock clock;
    PlayerGraph graph;
    Player& player;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<MprisPlayer> mpris; // goes first: it watches the player for the window
};

} // namespace

int RunPlayer(Application& app, StartupSeams seams, const std::string& playTrack) {
    // Before anything is read or shown: a second player on the same config.ini would lose names.
    // A bus that is there but does not answer holds the start for about a second, not for the
    // bus library's 25 s; the player then never touches it (MPRIS would wait as long).
    bool busAnswered = true;
    switch (ConfigClaim::claim(seams.configPath, std::chrono::seconds(1))) {
    case ConfigClaim::Outcome::AlreadyOpen:
        std::cerr << "corvane3-player: a player with " << seams.configPath
                  << " runs already; asked it to show its window\n";
        return 0;
    case ConfigClaim::Outcome::NoSessionBus:
        std::cerr << "corvane3-player: no session bus; media keys and MPRIS are off\n";
        break;
    case ConfigClaim::Outcome::BusSilent:
        std::cerr << "corvane3-player: the session bus does not answer; started without the "
                     "one-player check, media keys and MPRIS are off\n";
        busAnswered = false;
        // Every library in the process (the audio device's among them) is to give up on it at
        // once rather than wait for it: a stopped bus holds a connection's authentication for good.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        break;
    case ConfigClaim::Outcome::Claimed: break;
    }
    DataFolderDiscovery discovery(seams.chooser, seams.messages, seams.chosenOut,
                                  std::move(seams.candidates), seams.configPath);
    QPointer<TfrmMain> mainWindow;
    // Before the main window exists a signal ends the program as usual; afterwards it closes it.
    CloseOnSignal closer([&mainWindow] {
        if (!mainWindow) return false;
        mainWindow->close();
        QCoreApplication::quit(); // also ends a modal dialog's loop that may be open
        return true;
    });

    discovery.LocateDataFolder();
    std::optional<Session> session;
    if (discovery.DataFolderFound) {
        QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
        QApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));
        QApplication::setWindowIcon(appIcon());
        session.emplace(discovery.DataFolder, discovery.configPath(), seams.audioMode,
                        busAnswered ? QDBusConnection::sessionBus() : QDBusConnection(QString()));
        mainWindow = session->window.get();
        session->window->show();
        if (!playTrack.empty()) {
            const QString refusal = session->mpris->playTrack(QString::fromStdString(playTrack));
            if (!refusal.isEmpty())
                std::cerr << "corvane3-player: " << refusal.toStdString() << '\n';
        }
        app.exec();
        mainWindow = nullptr;
    }
    // Finalisation, at once when no window was created (the window's close remembers the folder
    // otherwise); the windows go after it.
    if (!session) report(seams.messages, discovery.RememberDataFolder());
    return 0;
}

} // namespace c3
