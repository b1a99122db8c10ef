#include "app/Startup.h"

#include "app/Application.h"
#include "app/CloseOnSignal.h"
#include "app/ConfigClaim.h"
#include "app/Mpris.h"
#include "engine/Clock.h"
#include "render/LivePlayer.h"
#include "render/SessionLogFile.h"
#include "ui/AboutWindow.h"
#include "ui/AppFont.h"
#include "ui/MainWindow.h"

#include <QPointer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
            audio::OutputMode audioMode, std::uint64_t seed, SessionActions* log,
            QDBusConnection bus)
        : live({audio::AudioOptions{audioMode}, seed, dataFolder}) {
        // No player thread runs yet: these run at once.
        live.post([this, dataFolder, log](Player& p) {
            // The close stores it with the names and the settings, in one write.
            p.config().rememberDataFolder(dataFolder);
            // An action takes effect at the first frame of the next pass the player thread runs;
            // the window reads the session too, so the clock is read from either thread.
            p.session().setClock([this] { return static_cast<std::int64_t>(live.frameNow()); });
            // Before the window reads the remembered volume and "Auto advance": they are the
            // session's first actions.
            p.session().setObserver(log);
        });
        window = std::make_unique<TfrmMain>(live, configPath);
        // Created after the main window, hidden until asked for; destroyed with it.
        auto* about = new TForm2(window.get());
        about->hide();
        window->setAboutWindow(about);
        TfrmMain* main = window.get();
        mpris = std::make_unique<MprisPlayer>(
            window->feed(), std::move(bus),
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
        mpris->setConfigFile(QString::fromStdString(claimedPath(configPath)));
    }

    // The player and its thread, on the clock of the music.
    render::LivePlayer live;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<MprisPlayer> mpris; // goes first: it watches the player for the window
};

} // namespace

int RunPlayer(Application& app, StartupSeams seams, const std::string& playTrack,
              const std::string& sessionLog) {
    // Every window carries the program's name, the demo-set offer's and the folder chooser's too.
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));
    QApplication::setWindowIcon(appIcon());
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
    std::unique_ptr<render::SessionLogFile> log; // outlives the session that writes to it
    std::optional<Session> session;
    if (discovery.DataFolderFound) {
        // The seed of this run's music, which the session log keeps.
        const std::uint64_t seed = clockSeed();
        if (!sessionLog.empty()) {
            // Absolute, so a replay run from another folder finds this data set, not another.
            std::error_code ec;
            std::string folder = std::filesystem::absolute(discovery.DataFolder, ec).string();
            if (ec) folder = discovery.DataFolder;
            if (!folder.empty() && folder.back() != '/') folder += '/';
            log = std::make_unique<render::SessionLogFile>(sessionLog, seed, folder);
            if (!log->error().empty()) {
                std::cerr << "corvane3-player: " << log->error() << '\n';
                return 1;
            }
        }
        session.emplace(discovery.DataFolder, discovery.configPath(), seams.audioMode, seed,
                        log.get(),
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
        if (log) log->end(static_cast<std::int64_t>(session->live.frameNow()));
    }
    // Finalisation, at once when no window was created (the window's close remembers the folder
    // otherwise); the windows go after it.
    if (!session) report(seams.messages, discovery.RememberDataFolder());
    return 0;
}

} // namespace c3
