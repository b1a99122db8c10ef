/*
 * Brings the shown player state up to what the output has played: the eventfd, the published
 * handler and the single-shot timer all lead to check(), which rearms the timer while frames are
 * pending.
 */
#include "ui/PlayerFeed.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <unistd.h>

namespace c3 {

PlayerFeed::PlayerFeed(render::LivePlayer& live, QObject* parent) : QObject(parent), live_(live) {
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    later_->setTimerType(Qt::PreciseTimer);
    connect(later_, &QTimer::timeout, this, [this] { check(); });
    // The player thread only writes to an eventfd; without it the views follow at once.
    auto* published = new QSocketNotifier(live_.publishedFd(), QSocketNotifier::Read, this);
    connect(published, &QSocketNotifier::activated, this, [this] {
        std::uint64_t count = 0;
        // Reading resets the eventfd counter; left unread, the notifier would keep firing.
        [[maybe_unused]] const auto got = ::read(live_.publishedFd(), &count, sizeof count);
        check();
    });
    live_.setPublishedHandler([this] { check(); });
    check();
}

PlayerFeed::~PlayerFeed() {
    live_.setPublishedHandler({});
}

void PlayerFeed::check() {
    if (live_.refreshShown()) Q_EMIT changed();
    const std::uint64_t pending = live_.pendingFrames();
    if (pending == 0) return;
    // Rounded up so the wake does not come early: 100 frames at 48000 a second are 2.08 ms, so 3.
    const auto ms =
        static_cast<int>(std::ceil(static_cast<double>(pending) * 1000.0 / audio::kOutputRate));
    if (!later_->isActive() || later_->remainingTime() > ms) later_->start(ms);
}

} // namespace c3
