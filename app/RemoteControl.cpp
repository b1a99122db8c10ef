/*
 * Delivers one command line action to a running player and reports how it went. sendToPlayer lists
 * the config claims on the bus, settles on one as the destination, has commandFor build the
 * matching method call and blocks for the reply. That reply is then read according to the action:
 * an error, a list of names, a refusal text or nothing. Failures at any of these steps leave
 * through notDelivered, whose noPlayer flag separates "nobody there" from "could not choose" or
 * "refused".
 */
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

// Maps the action to a call on the service's object. Standard MPRIS methods are used where they
// exist; playing a named track and listing the tracks go to the Control interface.
QDBusMessage commandFor(const QString& service, const CommandLine& line) {
    const QString path = QString::fromLatin1(MprisObjectPath);
    const QString player = QString::fromLatin1(MprisPlayerInterface);
    auto call = [&](const QString& interface, const char* method) {
        return QDBusMessage::createMethodCall(service, path, interface,
                                              QString::fromLatin1(method));
    };
    switch (line.remote) {
    case RemoteAction::Play:
        // Without a track this is the plain MPRIS Play, which resumes or starts; with one, the
        // text is sent as typed and the player looks it up.
        if (line.track.empty()) return call(player, "Play");
        return call(QString::fromLatin1(ControlInterface), "PlayTrack")
               << QString::fromStdString(line.track);
    case RemoteAction::Pause: return call(player, "Pause");
    case RemoteAction::PlayPause: return call(player, "PlayPause");
    case RemoteAction::Stop: return call(player, "Stop");
    case RemoteAction::Next: return call(player, "Next");
    case RemoteAction::Previous: return call(player, "Previous");
    case RemoteAction::Volume:
        // Volume is a property, so it is written with Set, whose third argument must be a variant;
        // hence the QDBusVariant around the number. The command line counts in percent and MPRIS
        // from 0 to 1: 40 is sent as 0.4.
        return call(QStringLiteral("org.freedesktop.DBus.Properties"), "Set")
               << player << QStringLiteral("Volume")
               << QVariant::fromValue(QDBusVariant(line.volume / 100.0));
    case RemoteAction::ListTracks: return call(QString::fromLatin1(ControlInterface), "TrackNames");
    case RemoteAction::None: break;
    }
    // An empty message for None, which callers of sendToPlayer must not pass.
    return {};
}

Delivery notDelivered(std::string why, bool noPlayer = false) {
    Delivery delivery;
    delivery.noPlayer = noPlayer;
    delivery.message = std::move(why);
    return delivery;
}

// The config claims on the bus, one per running player, in name order.
QStringList runningPlayers(QDBusConnection connection) {
    const auto names = connection.interface()->registeredServiceNames();
    QStringList claims;
    // A bus that fails to list its names gives an empty list, which the caller treats as no player
    // running.
    if (!names.isValid()) return claims;
    for (const QString& name : names.value())
        if (name.startsWith(QLatin1String(ConfigClaimPrefix))) claims.push_back(name);
    claims.sort();
    return claims;
}

// The config file of the player that holds claim, as it says it.
std::string configFileOf(QDBusConnection connection, const QString& claim) {
    // Blocks for up to the timeout for each player asked, so three silent players can hold the
    // listing for 15 seconds.
    const QDBusMessage reply =
        connection.call(QDBusMessage::createMethodCall(claim, QString::fromLatin1(MprisObjectPath),
                                                       QString::fromLatin1(ControlInterface),
                                                       QStringLiteral("ConfigFile")),
                        QDBus::Block, kCommandTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return reply.arguments().constFirst().toString().toStdString();
    return "(a player that did not say its file)";
}

} // namespace

Delivery sendToPlayer(QDBusConnection connection, const CommandTarget& target,
                      const CommandLine& line) {
    const std::string noPlayer =
        target.configPath.empty() ? "no player runs" : "no player runs with " + target.configPath;
    if (!connection.isConnected() || !connection.interface())
        return notDelivered(noPlayer + " (no session bus)", true);
    const QStringList running = runningPlayers(connection);
    QString service;
    if (!target.configPath.empty()) {
        service = configClaimName(target.configPath);
        // A file given by the user is binding: a player running on another file is not used in its
        // place.
        if (!running.contains(service)) return notDelivered(noPlayer, true);
    } else if (running.isEmpty()) {
        return notDelivered(noPlayer, true);
    } else if (running.size() == 1) {
        service = running.constFirst();
    } else {
        // Several players run and none was named: the default config is tried before the user's,
        // and the first one with a running player wins.
        for (const std::string& preferred : {target.defaultConfig, target.userConfig})
            if (!preferred.empty() && running.contains(configClaimName(preferred))) {
                service = configClaimName(preferred);
                break;
            }
        if (service.isEmpty()) {
            std::string list = "several players run; give the config file of one with --config "
                               "FILE or --user-config:";
            for (const QString& other : running) list += "\n  " + configFileOf(connection, other);
            // noPlayer stays false here, because players do run and only the choice is open.
            return notDelivered(list);
        }
    }
    const QDBusMessage reply =
        connection.call(commandFor(service, line), QDBus::Block, kCommandTimeoutMs);
    // A player that does not answer in time also arrives here, as an error reply made by the bus
    // library.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return notDelivered("the player did not take the command: " +
                            reply.errorMessage().toStdString());
    // Handled before the refusal check below, since the first argument here is the list of names
    // and not a complaint.
    if (line.remote == RemoteAction::ListTracks) {
        Delivery listed;
        listed.delivered = true;
        if (!reply.arguments().isEmpty())
            for (const QString& name : reply.arguments().constFirst().toStringList())
                listed.output += name.toStdString() + '\n';
        return listed;
    }
    // PlayTrack answers with what was wrong, or nothing.
    if (!reply.arguments().isEmpty()) {
        const QString refusal = reply.arguments().constFirst().toString();
        if (!refusal.isEmpty()) return notDelivered(refusal.toStdString());
    }
    // Delivered means the player accepted the call; it carries the command out on its own thread
    // afterwards.
    Delivery done;
    done.delivered = true;
    return done;
}

} // namespace c3
