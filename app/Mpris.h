#pragma once
// MPRIS2 on the session bus, so the desktop's media keys, its sound menu and tools like playerctl
// see and drive the player. It drives and watches the player model, never the widgets: a change
// from the bus, the window, a script or an automatic advance reaches the bus the same way, as
// PropertiesChanged. Raise and Quit come to the window through the two functions it is given.
// Threads: GUI thread only (the bus's calls arrive through the event loop).

#include "player/Player.h"
#include "ui/PlayerFeed.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <string>

namespace c3 {

inline constexpr const char* MprisBusName = "org.mpris.MediaPlayer2.corvane3_player";
inline constexpr const char* MprisObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char* MprisRootInterface = "org.mpris.MediaPlayer2";
inline constexpr const char* MprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* MprisIdentity = "Corvane III - music player";
inline constexpr const char* MprisDesktopEntry = "corvane3-player";
// Object path prefix of the track ids: MprisTrackPath + catalogue index.
inline constexpr const char* MprisTrackPath = "/invalid/corvane3_player/Track/";

class MprisPlayer final : public QObject {
    Q_OBJECT
  public:
    // Registers the object and the MPRIS bus name (the plain name, or when another player holds
    // it, the name with ".instance<pid>"). Without a connection it does nothing.
    // It reads the state as heard (feed) and posts each call to the player thread, which decides
    // there what it does, on the player's state at that moment.
    MprisPlayer(PlayerFeed& feed, QDBusConnection connection, std::function<void()> raise,
                std::function<void()> quit, QObject* parent = nullptr);
    ~MprisPlayer() override;

    // The well-known name taken; empty when none could be taken.
    const QString& busName() const { return busName_; }
    // The player's config file (absolute), which our Control interface tells a command line that
    // has to choose among several players.
    const QString& configFile() const { return configFile_; }
    void setConfigFile(const QString& path) { configFile_ = path; }

    // What the two interfaces read and do; the adaptors call these.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void raise();
    void quit();
    // Plays the entry that track names (see findTrack); returns an empty string, or the line
    // saying that no entry has that name.
    QString playTrack(const QString& track);
    QStringList trackNames() const;

    // The state shown moved on: tells the bus what changed.
    void playerChanged();

  private:
    void emitChanges(const QVariantMap& changed);

    void post(render::LivePlayer::Command command) { feed_.live().post(std::move(command)); }

    PlayerFeed& feed_;
    QDBusConnection connection_;
    std::function<void()> raise_;
    std::function<void()> quit_;
    QString busName_;
    QString configFile_;
    bool registered_ = false;
    // What the bus was last told, so only changes are sent.
    QString lastStatus_;
    QVariantMap lastMetadata_;
    double lastVolume_ = -1.0;
};

} // namespace c3
