#include "app/Application.h"
#include "app/BusProbe.h"
#include "app/CloseOnSignal.h"
#include "app/CommandLine.h"
#include "app/DemoSetOffer.h"
#include "app/QtDialogs.h"
#include "app/RemoteControl.h"
#include "app/Startup.h"
#include "app/XdgPath.h"

#include <QCoreApplication>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    // A closed pipe (a session log FIFO whose reader left, a standard error piped into a program
    // that ended) makes a write fail instead of ending the player.
    std::signal(SIGPIPE, SIG_IGN);
    const c3::CommandLine line = c3::parseCommandLine({argv, argv + argc});
    switch (line.action) {
    case c3::CommandLine::Action::Help: std::cout << c3::playerUsage(); return 0;
    case c3::CommandLine::Action::Version: std::cout << c3::versionLine() << '\n'; return 0;
    case c3::CommandLine::Action::UsageError:
        std::cerr << "corvane3-player: " << line.error << " (see --help)\n";
        return 2;
    case c3::CommandLine::Action::Run: break;
    }

    const std::string userConfig =
        c3::userConfigPath(std::getenv("XDG_CONFIG_HOME"), c3::homeFolder());
    std::string configPath = line.configPath.empty() ? c3::DefaultConfigPath : line.configPath;
    if (line.userConfig) {
        configPath = userConfig;
        if (configPath.empty()) {
            std::cerr << "corvane3-player: --user-config: no home folder is known\n";
            return 1;
        }
    }

    if (line.remote != c3::RemoteAction::None) {
        // A bus that is there but does not answer would hold the command for good.
        if (c3::ProbeBus(c3::SessionBusAddress(), std::chrono::seconds(1)) ==
            c3::BusAnswer::Silent) {
            std::cerr << "corvane3-player: the session bus does not answer; the command was not "
                         "delivered\n";
            return 1;
        }
        // No display is needed to reach a running player. With no config file given, the command
        // goes to the player that runs, whatever its file.
        const bool configGiven = !line.configPath.empty() || line.userConfig;
        const c3::CommandTarget target{configGiven ? configPath : std::string(),
                                       c3::DefaultConfigPath, userConfig};
        bool delivered = false;
        std::string failure;
        {
            int coreArgc = 1;
            char* coreArgv[] = {argv[0], nullptr};
            QCoreApplication core(coreArgc, coreArgv);
            // A connection of its own, closed before the player's application object exists.
            const QString name = QStringLiteral("corvane3-player-command");
            {
                QDBusConnection bus =
                    QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
                const c3::Delivery delivery = c3::sendToPlayer(bus, target, line);
                delivered = delivery.delivered;
                failure = delivery.message;
                std::cout << delivery.output;
                // --play TRACK with no player starts one that plays it.
                if (delivery.noPlayer && line.remote == c3::RemoteAction::Play &&
                    !line.track.empty())
                    failure.clear();
            }
            QDBusConnection::disconnectFromBus(name);
        }
        if (delivered) return 0;
        if (!failure.empty()) {
            std::cerr << "corvane3-player: " << failure << '\n';
            return 1;
        }
    }

    // A folder that cannot be made is no reason not to play; saving reports it later.
    if (line.userConfig)
        if (const std::string failure = c3::createConfigFolder(configPath); !failure.empty())
            std::cerr << "corvane3-player: " << failure << '\n';

    c3::installCloseSignals();
    // Qt's own options only; QApplication keeps references to both for its whole life.
    std::vector<std::string> toolkitArgs = line.toolkitArgs;
    std::vector<char*> toolkitArgv;
    for (auto& arg : toolkitArgs) toolkitArgv.push_back(arg.data());
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitArgs.size());
    c3::Application app(toolkitArgc, toolkitArgv.data());
    c3::QtFolderChooser folderChooser;
    c3::DemoSetOffer chooser(folderChooser, c3::findDemoMaker(),
                             c3::demoSetFolder(std::getenv("XDG_DATA_HOME"), c3::homeFolder()));
    c3::QtMessages messages;
    return c3::RunPlayer(
        app, c3::StartupSeams{chooser, messages, std::cout, c3::DefaultDataFolders(), configPath},
        line.track, line.sessionLog);
}
