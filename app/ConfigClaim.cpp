#include "app/ConfigClaim.h"

#include "app/BusProbe.h"
#include "app/Mpris.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <cstdint>
#include <filesystem>

namespace c3 {

namespace {

// Where a raise request may wait for an answer; a player that does not answer is left alone.
constexpr int kRaiseTimeoutMs = 5000;

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::string claimedPath(const std::string& configPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The file need not exist yet; a symbolic link and the file it names are one config.
    fs::path path = fs::weakly_canonical(fs::absolute(configPath, ec), ec);
    if (ec) path = fs::absolute(configPath, ec).lexically_normal();
    return path.string();
}

QString configClaimName(const std::string& configPath) {
    return QString::fromLatin1(ConfigClaimPrefix) +
           QStringLiteral("%1").arg(fnv1a(claimedPath(configPath)), 16, 16, QLatin1Char('0'));
}

ConfigClaim::Outcome ConfigClaim::claim(const std::string& configPath,
                                        std::chrono::milliseconds wait) {
    if (ProbeBus(SessionBusAddress(), wait) == BusAnswer::Silent) return Outcome::BusSilent;
    QDBusConnection connection = QDBusConnection::sessionBus();
    if (!connection.isConnected() || !connection.interface()) return Outcome::NoSessionBus;
    const QString name = configClaimName(configPath);
    const auto reply =
        connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Outcome::Claimed;
    if (!reply.isValid()) return Outcome::NoSessionBus;
    // The running player exports its MPRIS object on the connection that holds the claim.
    QDBusMessage raise = QDBusMessage::createMethodCall(name, QString::fromLatin1(MprisObjectPath),
                                                        QString::fromLatin1(MprisRootInterface),
                                                        QStringLiteral("Raise"));
    connection.call(raise, QDBus::Block, kRaiseTimeoutMs);
    return Outcome::AlreadyOpen;
}

} // namespace c3
