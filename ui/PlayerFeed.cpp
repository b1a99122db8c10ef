#include "ui/PlayerFeed.h"

#include <QTimer>
#include <cmath>

namespace c3 {

PlayerFeed::PlayerFeed(render::LivePlayer& live, QObject* parent) : QObject(parent), live_(live) {
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    later_->setTimerType(Qt::PreciseTimer);
    connect(later_, &QTimer::timeout, this, [this] { check(); });
    // From the player thread this is queued to the GUI thread; on the GUI thread (no player
    // thread runs) it is a direct call, so the views follow at once.
    live_.setPublishedHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { check(); }, Qt::AutoConnection);
    });
    check();
}

PlayerFeed::~PlayerFeed() {
    live_.setPublishedHandler({});
}

void PlayerFeed::check() {
    if (live_.refreshShown()) Q_EMIT changed();
    const std::uint64_t pending = live_.pendingFrames();
    if (pending == 0) return;
    const auto ms =
        static_cast<int>(std::ceil(static_cast<double>(pending) * 1000.0 / audio::kOutputRate));
    if (!later_->isActive() || later_->remainingTime() > ms) later_->start(ms);
}

} // namespace c3
