#include "app/RemoteControl.h"

#include "app/ConfigClaim.h"
#include "app/Mpris.h"
#include "player/Player.h"
#include "scripts/ScriptSet.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <algorithm>
#include <charconv>

namespace c3 {
namespace {

// A player that does not answer within this time is taken as not running.
constexpr int kCommandTimeoutMs = 5000;

QDBusMessage commandFor(const QString& service, const CommandLine& line) {
    const QString path = QString::fromLatin1(MprisObjectPath);
    const QString player = QString::fromLatin1(MprisPlayerInterface);
    auto call = [&](const QString& interface, const char* method) {
        return QDBusMessage::createMethodCall(service, path, interface,
                                              QString::fromLatin1(method));
    };
    switch (line.remote) {
    case RemoteAction::Play:
        if (line.track.empty()) return call(player, "Play");
        return call(QString::fromLatin1(ControlInterface), "PlayTrack")
               << QString::fromStdString(line.track);
    case RemoteAction::Pause: return call(player, "Pause");
    case RemoteAction::PlayPause: return call(player, "PlayPause");
    case RemoteAction::Stop: return call(player, "Stop");
    case RemoteAction::Next: return call(player, "Next");
    case RemoteAction::Previous: return call(player, "Previous");
    case RemoteAction::Volume:
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), "Set")
               << player << QStringLiteral("Volume")
               << QVariant::fromValue(QDBusVariant(line.volume / 100.0));
    case RemoteAction::None: break;
    }
    return {};
}

} // namespace

bool playerRuns(QDBusConnection connection, const std::string& configPath) {
    if (!connection.isConnected() || !connection.interface()) return false;
    const auto reply = connection.interface()->isServiceRegistered(configClaimName(configPath));
    return reply.isValid() && reply.value();
}

Delivery sendToPlayer(QDBusConnection connection, const std::string& configPath,
                      const CommandLine& line) {
    const std::string noPlayer = "no player runs with " + configPath;
    if (!connection.isConnected()) return {false, noPlayer + " (no session bus)"};
    if (!playerRuns(connection, configPath)) return {false, noPlayer};
    const QDBusMessage reply = connection.call(commandFor(configClaimName(configPath), line),
                                               QDBus::Block, kCommandTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {false,
                "the player did not take the command: " + reply.errorMessage().toStdString()};
    // PlayTrack answers with what was wrong, or nothing.
    if (!reply.arguments().isEmpty()) {
        const QString refusal = reply.arguments().constFirst().toString();
        if (!refusal.isEmpty()) return {false, refusal.toStdString()};
    }
    return {true, {}};
}

} // namespace c3
