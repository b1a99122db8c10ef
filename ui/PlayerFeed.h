#pragma once
// The GUI thread's side of the live player: it follows the state the player thread publishes and
// moves the shown state on as the output plays it, so every view shows what is heard now. Each
// publication wakes it once; a state still ahead of the output is shown when its frame is due
// (one single-shot timer). With nothing published nothing wakes.
// Threads: GUI thread; the player thread only writes to the live player's eventfd it watches.

#include "render/LivePlayer.h"

#include <QObject>

class QTimer;

namespace c3 {

class PlayerFeed final : public QObject {
    Q_OBJECT
  public:
    explicit PlayerFeed(render::LivePlayer& live, QObject* parent = nullptr);
    ~PlayerFeed() override;

    render::LivePlayer& live() { return live_; }
    const render::PlayerState& state() const { return live_.shown(); }
    // Moves the shown state on to what the output has played; changed() when it moved.
    void check();

  Q_SIGNALS:
    void changed();

  private:
    render::LivePlayer& live_;
    QTimer* later_ = nullptr;
};

} // namespace c3
