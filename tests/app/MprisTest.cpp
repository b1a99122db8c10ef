// The MPRIS2 object on a private session bus, called the way a desktop or playerctl calls it,
// over the real live player on an offline audio layer (no player thread: each call takes effect at
// once).
#include "app/Mpris.h"
#include "render/LivePlayer.h"
#include "tests/support/LivePlayerInside.h"
#include "tests/support/SessionBus.h"
#include "tests/support/StemFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <vector>

namespace c3 {
namespace {

QCoreApplication& coreApp() {
    static int argc = 1;
    static char name[] = "test_mpris";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

// Every PropertiesChanged of the player interface, as the client sees it.
class ChangeRecorder final : public QObject {
    Q_OBJECT
  public:
    std::vector<QVariantMap> changes;
  public Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList&) {
        if (interface == QLatin1String(MprisPlayerInterface)) changes.push_back(changed);
    }
};

class MprisTest : public ::testing::Test {
  protected:
    MprisTest() {
        coreApp();
        test::writeDataFolder(dir.path(), {}, 0.5);
        live_ = std::make_unique<render::LivePlayer>(PlayerGraphOptions{
            audio::AudioOptions{audio::OutputMode::Offline, false}, 1, dir.prefix()});
        live_->start();
        feed_ = std::make_unique<PlayerFeed>(*live_);
        service_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "service"));
        client_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "client"));
        mpris_ = std::make_unique<MprisPlayer>(
            *feed_, *service_, [this] { ++raised; }, [this] { ++quits; });
        client_->connect(mpris_->busName(), QString::fromLatin1(MprisObjectPath),
                         QStringLiteral("org.freedesktop.DBus.Properties"),
                         QStringLiteral("PropertiesChanged"), &recorder,
                         SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

    ~MprisTest() override {
        mpris_.reset();
        feed_.reset();
        QDBusConnection::disconnectFromBus("service");
        QDBusConnection::disconnectFromBus("client");
    }

    // Read only; a change goes through act(), as the window and the scripts' passes make theirs.
    const Player& player() { return test::insideOf(*live_).player; }
    void act(render::LivePlayer::Command command) { live_->post(std::move(command)); }

    QDBusMessage call(const char* interface, const char* method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(
            mpris_->busName(), QString::fromLatin1(MprisObjectPath), QString::fromLatin1(interface),
            QString::fromLatin1(method));
        m.setArguments(args);
        // The service answers on this thread, so the wait must run the event loop.
        return client_->call(m, QDBus::BlockWithGui);
    }
    QDBusMessage play(const char* method) { return call(MprisPlayerInterface, method); }

    QVariant get(const char* interface, const char* property) {
        const QDBusMessage reply =
            call("org.freedesktop.DBus.Properties", "Get",
                 {QString::fromLatin1(interface), QString::fromLatin1(property)});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }
    QVariant status() { return get(MprisPlayerInterface, "PlaybackStatus"); }
    double volume() { return get(MprisPlayerInterface, "Volume").toDouble(); }
    void setVolume(double v) {
        call("org.freedesktop.DBus.Properties", "Set",
             {QString::fromLatin1(MprisPlayerInterface), QStringLiteral("Volume"),
              QVariant::fromValue(QDBusVariant(v))});
    }

    // Metadata as the client decodes it: the a{sv} arrives as a QDBusArgument.
    QVariantMap metadata() {
        const QVariant v = get(MprisPlayerInterface, "Metadata");
        if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v);
        return v.toMap();
    }
    static QString trackId(const QVariantMap& m) {
        const QVariant id = m.value(QStringLiteral("mpris:trackid"));
        return id.canConvert<QDBusObjectPath>() ? id.value<QDBusObjectPath>().path()
                                                : id.toString();
    }

    // Lets the bus deliver; a hang guard, not a measure of speed.
    void waitForChanges(std::size_t count) {
        QElapsedTimer guard;
        guard.start();
        while (recorder.changes.size() < count && guard.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The latest value signalled for a property.
    QVariant lastSignalled(const char* property) {
        for (auto it = recorder.changes.rbegin(); it != recorder.changes.rend(); ++it)
            if (it->contains(QLatin1String(property))) return it->value(QLatin1String(property));
        return {};
    }

    test::SessionBus bus;
    test::TempDir dir;
    ChangeRecorder recorder;
    int raised = 0;
    int quits = 0;

  private:
    std::unique_ptr<render::LivePlayer> live_;
    std::unique_ptr<PlayerFeed> feed_;
    std::unique_ptr<QDBusConnection> service_;
    std::unique_ptr<QDBusConnection> client_;
    std::unique_ptr<MprisPlayer> mpris_;
};

TEST_F(MprisTest, RootInterfaceNamesThePlayerAndRaisesAndQuitsThroughTheWindow) {
    EXPECT_EQ(call(MprisPlayerInterface, "Play").type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(get(MprisRootInterface, "Identity").toString(), "Corvane III - music player");
    EXPECT_EQ(get(MprisRootInterface, "DesktopEntry").toString(), "corvane3-player");
    EXPECT_TRUE(get(MprisRootInterface, "CanRaise").toBool());
    EXPECT_TRUE(get(MprisRootInterface, "CanQuit").toBool());
    EXPECT_FALSE(get(MprisRootInterface, "HasTrackList").toBool());
    for (const char* yes : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanControl"})
        EXPECT_TRUE(get(MprisPlayerInterface, yes).toBool()) << yes;
    EXPECT_FALSE(get(MprisPlayerInterface, "CanSeek").toBool());

    call(MprisRootInterface, "Raise");
    EXPECT_EQ(raised, 1);
    call(MprisRootInterface, "Quit");
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
}

TEST_F(MprisTest, TransportFromTheBusActsAsTheKeyboard) {
    EXPECT_EQ(status(), "Stopped");
    EXPECT_TRUE(metadata().isEmpty());

    // Play with nothing selected starts entry 0, as Space does.
    play("Play");
    EXPECT_EQ(status(), "Playing");
    QVariantMap m = metadata();
    EXPECT_EQ(trackId(m), "/invalid/corvane3_player/Track/0");
    EXPECT_EQ(m.value("xesam:title").toString(), "MENU");
    EXPECT_EQ(m.value("xesam:album").toString(), "Corvane III");
    EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 1);

    play("Next");
    play("Next");
    EXPECT_EQ(player().transport().currentTrack, 2);
    play("Previous");
    EXPECT_EQ(player().transport().currentTrack, 1);
    EXPECT_EQ(trackId(metadata()), "/invalid/corvane3_player/Track/1");

    play("Pause");
    EXPECT_EQ(status(), "Paused");
    play("Pause"); // only pauses
    EXPECT_EQ(status(), "Paused");
    play("Play"); // resumes the paused entry
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(player().transport().currentTrack, 1);
    play("PlayPause");
    EXPECT_EQ(status(), "Paused");
    play("PlayPause");
    EXPECT_EQ(status(), "Playing");

    call(MprisPlayerInterface, "Seek", {qlonglong(5'000'000)});
    EXPECT_EQ(get(MprisPlayerInterface, "Position").toLongLong(), 0);
    EXPECT_EQ(status(), "Playing");

    play("Stop");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_TRUE(metadata().isEmpty());
    // Previous and Next with nothing playing do nothing, as Left and Right.
    play("Next");
    play("Previous");
    EXPECT_EQ(status(), "Stopped");

    // Play starts the selected entry.
    act([](Player& p) { p.setSelection(5); });
    play("PlayPause");
    EXPECT_EQ(player().transport().currentTrack, 5);
}

TEST_F(MprisTest, VolumeBothWays) {
    EXPECT_DOUBLE_EQ(volume(), 1.0);
    setVolume(0.25);
    EXPECT_EQ(player().transport().volume, 2500);
    struct Case {
        double set;
        int position;
    };
    for (const Case c : {Case{0.5, 5000}, Case{1.7, 10000}, Case{-0.2, 0}, Case{0.33333, 3333}}) {
        setVolume(c.set);
        EXPECT_EQ(player().transport().volume, c.position) << c.set;
    }
    act([](Player& p) { p.trkVolumeChange(7500); });
    EXPECT_DOUBLE_EQ(volume(), 0.75);
}

// Whatever changes the player (the window, a script, an automatic advance, the bus), the bus
// hears of it once, with the new values.
TEST_F(MprisTest, EveryChangeIsSignalledWhateverItsSource) {
    act([](Player& p) { p.setSelection(3); });
    act([](Player& p) { p.btnPlayClick(); }); // the window's Play button
    waitForChanges(1);
    EXPECT_EQ(lastSignalled("PlaybackStatus"), "Playing");
    ASSERT_TRUE(lastSignalled("Metadata").isValid());

    std::size_t before = recorder.changes.size();
    act([](Player& p) { p.trkVolumeChange(4000); }); // the volume bar
    waitForChanges(before + 1);
    EXPECT_DOUBLE_EQ(lastSignalled("Volume").toDouble(), 0.4);

    before = recorder.changes.size();
    act([](Player& p) { p.renameSelected("Harbour"); }); // renaming the entry that plays
    waitForChanges(before + 1);
    QVariant meta = lastSignalled("Metadata");
    QVariantMap m = meta.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(meta) : meta.toMap();
    EXPECT_EQ(m.value("xesam:title").toString(), "Harbour");

    before = recorder.changes.size();
    act([](Player& p) {
        static_cast<MainWindowLink&>(p).AdvanceToNextTrack();
    }); // as a script or the pass does at a track's end
    waitForChanges(before + 1);
    meta = lastSignalled("Metadata");
    m = meta.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(meta) : meta.toMap();
    EXPECT_EQ(m.value("xesam:trackNumber").toInt(), 5);

    before = recorder.changes.size();
    act([](Player& p) {
        static_cast<MainWindowLink&>(p).StopCommand();
    }); // the credits script at its end
    waitForChanges(before + 1);
    EXPECT_EQ(lastSignalled("PlaybackStatus"), "Stopped");

    // Something that changes none of the three properties sends nothing.
    before = recorder.changes.size();
    act([](Player& p) { p.setSelection(7); });
    play("Pause"); // stopped: nothing to pause
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.changes.size(), before);
}

} // namespace
} // namespace c3

#include "MprisTest.moc"
