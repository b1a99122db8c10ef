#pragma once
// MPRIS2 on the session bus, so the desktop's media keys, its sound menu and tools like playerctl
// see and drive the player. It drives and watches the player model, never the widgets: a change
// from the bus, the window, a script or an automatic advance reaches the bus the same way, as
// PropertiesChanged. Raise and Quit come to the window through the two functions it is given.
// Threads: GUI thread only (the bus's calls arrive through the event loop).

#include "player/Player.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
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

class MprisPlayer final : public QObject, public PlayerView {
    Q_OBJECT
  public:
    // Registers the object and the MPRIS bus name (the plain name, or when another player holds
    // it, the name with ".instance<pid>"). Without a connection it does nothing.
    MprisPlayer(Player& player, QDBusConnection connection, std::function<void()> raise,
                std::function<void()> quit, QObject* parent = nullptr);
    ~MprisPlayer() override;

    // The well-known name taken; empty when none could be taken.
    const QString& busName() const { return busName_; }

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

    // PlayerView
    void playerChanged() override;

  private:
    void emitChanges(const QVariantMap& changed);

    Player& player_;
    QDBusConnection connection_;
    std::function<void()> raise_;
    std::function<void()> quit_;
    QString busName_;
    bool registered_ = false;
    // What the bus was last told, so only changes are sent.
    QString lastStatus_;
    QVariantMap lastMetadata_;
    double lastVolume_ = -1.0;
};

} // namespace c3
