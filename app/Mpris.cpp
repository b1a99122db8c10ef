/*
 * Puts the player on the session bus and carries control and state between the two. A call from
 * the bus lands in one of three thin adaptors, which pass it to the single MprisPlayer they share;
 * playback commands are then posted to the player thread as closures, while reads are answered at
 * once from the feed's state. Going out, the feed's changed signal leads to playerChanged, which
 * compares status, metadata and volume with the values last noted and sends the differences in one
 * signal. The object is exported before a bus name is requested, and registered_ gates both the
 * outgoing signals and the final unregistering.
 */
#include "app/Mpris.h"

#include "app/RemoteControl.h"
#include "gamedata/TrackNames.h"
#include "scripts/ScriptSet.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace c3 {

// --- The two interfaces, as QtDBus adaptors of one object ---

class MprisRootAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

  public:
    // Passing object to the base makes the adaptor its child, which is how QtDBus finds it at
    // export and why nothing deletes it by hand.
    MprisRootAdaptor(QObject* object, MprisPlayer& mpris)
        : QDBusAbstractAdaptor(object), mpris_(mpris) {}

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QString::fromLatin1(MprisIdentity); }
    QString desktopEntry() const { return QString::fromLatin1(MprisDesktopEntry); }
    // Both lists are empty to match OpenUri, which does nothing.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

  public Q_SLOTS:
    void Raise() { mpris_.raise(); }
    void Quit() { mpris_.quit(); }

  private:
    MprisPlayer& mpris_;
};

// The Player interface, where transport calls and property reads meet. The reading side answers
// from MprisPlayer's current values; the slots return before the player has acted, since the work
// behind them is posted to its thread.
class MprisPlayerAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ yes)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)

  public:
    MprisPlayerAdaptor(QObject* object, MprisPlayer& mpris)
        : QDBusAbstractAdaptor(object), mpris_(mpris) {}

    QString playbackStatus() const { return mpris_.playbackStatus(); }
    // Read for the minimum and maximum as well, so clients see a rate fixed at 1.0.
    double rate() const { return 1.0; }
    QVariantMap metadata() const { return mpris_.metadata(); }
    double volume() const { return mpris_.volume(); }
    void setVolume(double volume) { mpris_.setVolume(volume); }
    qlonglong position() const { return 0; }
    // Shared getter of the capability properties. They are constants, so they need no change
    // signal.
    bool yes() const { return true; }
    bool no() const { return false; }

  public Q_SLOTS:
    void Play() { mpris_.play(); }
    void Pause() { mpris_.pause(); }
    void PlayPause() { mpris_.playPause(); }
    void Stop() { mpris_.stop(); }
    void Next() { mpris_.next(); }
    void Previous() { mpris_.previous(); }
    // The music is generated as it plays: there is no position to move to.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

  Q_SIGNALS:
    void Seeked(qlonglong position);

  private:
    MprisPlayer& mpris_;
};

// Our own interface on the same object, for commands MPRIS has no word for.
class ControlAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "invalid.corvane3_player.Control")

  public:
    ControlAdaptor(QObject* object, MprisPlayer& mpris)
        : QDBusAbstractAdaptor(object), mpris_(mpris) {}

  public Q_SLOTS:
    // Empty when the track plays, otherwise why not.
    QString PlayTrack(const QString& track) { return mpris_.playTrack(track); }
    // The absolute path of the player's config file, so a command line can name the player.
    QString ConfigFile() { return mpris_.configFile(); }
    // The list's entries as shown, own names among them.
    QStringList TrackNames() { return mpris_.trackNames(); }

  private:
    MprisPlayer& mpris_;
};

// --- MprisPlayer ---

MprisPlayer::MprisPlayer(PlayerFeed& feed, QDBusConnection connection, std::function<void()> raise,
                         std::function<void()> quit, QObject* parent)
    : QObject(parent), feed_(feed), connection_(std::move(connection)), raise_(std::move(raise)),
      quit_(std::move(quit)) {
    // Seeded from the current state before the signal is connected, so the first change is
    // measured against real values and an unchanged property is not announced.
    lastStatus_ = playbackStatus();
    lastMetadata_ = metadata();
    lastVolume_ = volume();
    connect(&feed_, &PlayerFeed::changed, this, [this] { playerChanged(); });
    // Returning here leaves registered_ false and busName_ empty. playerChanged still runs on
    // later changes, but emitChanges then sends nothing.
    if (!connection_.isConnected() || !connection_.interface()) return;

    // The three adaptors are created before registerObject and owned by this object;
    // ExportAdaptors publishes them, not the methods of MprisPlayer itself.
    new MprisRootAdaptor(this, *this);
    new MprisPlayerAdaptor(this, *this);
    new ControlAdaptor(this, *this);
    // Exported before the name is taken, so a client that reacts to the name appearing already
    // finds the object.
    registered_ = connection_.registerObject(QString::fromLatin1(MprisObjectPath), this,
                                             QDBusConnection::ExportAdaptors);
    if (!registered_) {
        std::cerr
            << "corvane3-player: the MPRIS object could not be registered; media keys are off\n";
        return;
    }
    // Another player (with another config file) may hold the plain name already.
    const QString candidates[] = {
        QString::fromLatin1(MprisBusName),
        QStringLiteral("%1.instance%2").arg(QString::fromLatin1(MprisBusName)).arg(::getpid()),
    };
    // Tries the plain name first. When another player holds it, DontQueueService makes the request
    // fail at once instead of waiting in line, and the loop goes on to the second name: process
    // 4321 asks for the plain name plus ".instance4321". DontAllowReplacement keeps a later
    // program from taking the name over.
    for (const QString& name : candidates) {
        const auto reply = connection_.interface()->registerService(
            name, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            busName_ = name;
            return;
        }
    }
    // Reached with the object still exported: it stays reachable through the connection's other
    // names, and changes are still sent.
    std::cerr << "corvane3-player: no MPRIS bus name could be taken; media keys are off\n";
}

MprisPlayer::~MprisPlayer() {
    // Sent without waiting for the answer: a bus that stopped answering would hold the close for
    // the bus library's 25 s. The bus drops the name with the connection anyway.
    if (!busName_.isEmpty())
        connection_.send(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("ReleaseName"))
                         << busName_);
    // Done before the base class deletes the adaptors, and only when the export succeeded.
    if (registered_) connection_.unregisterObject(QString::fromLatin1(MprisObjectPath));
}

QString MprisPlayer::playbackStatus() const {
    switch (feed_.state().playback) {
    case PlaybackState::Playing: return QStringLiteral("Playing");
    case PlaybackState::Paused: return QStringLiteral("Paused");
    case PlaybackState::Stopped: break;
    }
    return QStringLiteral("Stopped");
}

// An empty map means that there is no current track. It also makes the comparison in playerChanged
// see a difference when a track starts or goes away.
QVariantMap MprisPlayer::metadata() const {
    const render::PlayerState& state = feed_.state();
    const int track = state.currentTrack;
    // The index comes before any use of name(), which needs one from 0 to count() - 1.
    if (track < 0 || track >= state.count()) return {};
    // The track id keeps the index counted from 0, while the track number counts from 1: index 4
    // gives a path ending in Track/4 and the number 5. A renamed entry changes the title, so it
    // reaches the bus as new metadata.
    return {
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(
             QDBusObjectPath(QString::fromLatin1(MprisTrackPath) + QString::number(track)))},
        {QStringLiteral("xesam:title"), QString::fromStdString(state.name(track))},
        {QStringLiteral("xesam:album"), QStringLiteral("Corvane III")},
        {QStringLiteral("xesam:trackNumber"), track + 1},
    };
}

double MprisPlayer::volume() const {
    // The cast comes before the division, which would otherwise drop the fraction if both sides
    // are integers.
    return static_cast<double>(feed_.state().volume) / MaxVolume;
}

void MprisPlayer::setVolume(double volume) {
    // NaN would pass through clamp unchanged and has no meaningful rounding to an integer, so the
    // request is dropped.
    if (std::isnan(volume)) return;
    // Values from the bus can lie outside the range: 1.7 becomes 1.0 and ends as MaxVolume, -0.2
    // becomes 0. Rounding to the nearest step means the value read back may differ slightly from
    // the one set.
    const double clamped = std::clamp(volume, 0.0, 1.0);
    const int position = static_cast<int>(std::lround(clamped * MaxVolume));
    post([position](Player& p) { p.trkVolumeChange(position); });
}

// The state is looked at inside the posted closure, on the player thread, so two quick calls are
// each judged by what the earlier one left. Play while playing does nothing, so the track does not
// restart.
void MprisPlayer::play() {
    post([](Player& p) {
        switch (p.transport().playback) {
        case PlaybackState::Playing: return;
        case PlaybackState::Paused: p.btnPauseClick(); return;
        // As Space with nothing playing: the selected entry, or entry 0.
        case PlaybackState::Stopped: p.FormKeyDown(KeySpace); return;
        }
    });
}

void MprisPlayer::pause() {
    // The same button click resumes a paused track (see play), so without this check a second
    // Pause would start the music again.
    post([](Player& p) {
        if (p.transport().playback == PlaybackState::Playing) p.btnPauseClick();
    });
}

void MprisPlayer::playPause() {
    // Takes the path of the Space key, so the choice between pausing, resuming and starting is
    // left to the player.
    post([](Player& p) { p.FormKeyDown(KeySpace); });
}

void MprisPlayer::stop() {
    post([](Player& p) {
        if (p.transport().playback != PlaybackState::Stopped) p.btnStopClick();
    });
}

void MprisPlayer::next() {
    // Goes through the key handler, like previous with the left key, so the bus and the keyboard
    // behave alike.
    post([](Player& p) { p.FormKeyDown(KeyRight); });
}

void MprisPlayer::previous() {
    post([](Player& p) { p.FormKeyDown(KeyLeft); });
}

void MprisPlayer::raise() {
    if (raise_) raise_();
}

void MprisPlayer::quit() {
    // After the reply has gone out: the caller is not left waiting for a player that ended.
    QTimer::singleShot(0, this, [this] {
        if (quit_) quit_();
    });
}

QStringList MprisPlayer::trackNames() const {
    QStringList names;
    for (const std::string& name : feed_.state().names)
        names.push_back(QString::fromStdString(name));
    return names;
}

QString MprisPlayer::playTrack(const QString& track) {
    // Named as the list shows the entries now.
    // A number 1-27, or an entry's shown name before its built-in one.
    const int index = findTrack(track.toStdString(), DefaultTrackNames, 1, feed_.state().names);
    if (index < 0) return QStringLiteral("no track is named %1 (give 1-27 or a name)").arg(track);
    // The entry must be selected before the click, and both calls share one closure so that no
    // other posted command comes between them. The empty string returned afterwards means the
    // request was posted, not that the music has already started.
    post([index](Player& p) {
        p.setSelection(index);
        p.btnPlayClick();
    });
    return {};
}

// Gathers the differences into one map, so a change of several values goes out as one signal. When
// the next track follows while playing, status and volume compare equal and only Metadata is sent.
void MprisPlayer::playerChanged() {
    QVariantMap changed;
    if (const QString status = playbackStatus(); status != lastStatus_) {
        lastStatus_ = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    if (QVariantMap now = metadata(); now != lastMetadata_) {
        lastMetadata_ = now;
        changed.insert(QStringLiteral("Metadata"), now);
    }
    // Exact comparison is sound for these doubles: the same volume step goes through the same
    // division and gives the same value.
    if (const double now = volume(); now != lastVolume_) {
        lastVolume_ = now;
        changed.insert(QStringLiteral("Volume"), now);
    }
    if (!changed.isEmpty()) emitChanges(changed);
}

void MprisPlayer::emitChanges(const QVariantMap& changed) {
    if (!registered_) return;
    // Built by hand because QtDBus does not send PropertiesChanged for adaptor properties.
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(MprisObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The signal's three arguments in order: the interface the properties belong to, the new
    // values, and the names of properties changed without a value. The last is empty because
    // values are sent along.
    signal << QString::fromLatin1(MprisPlayerInterface) << changed << QStringList();
    connection_.send(signal);
}

} // namespace c3

#include "Mpris.moc"
