#pragma once
// The voices view: a window of its own that shows, a few times a second, the track, the phase
// and how long the script still waits, a pending selection, every live voice with its level
// meter, and a scrolling timeline of the last two minutes drawn like the renderer's picture.
// It reads everything through the player model (Player::voices()). While hidden its timer is
// stopped and the level meters are off, so a closed view costs nothing.
// Threads: GUI thread only.

#include "player/Player.h"

#include <QWidget>
#include <functional>

class QLabel;
class QTableWidget;
class QTimer;

namespace c3 {

class VoicesTimeline;

class VoicesWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRefreshMs = 250;

    explicit VoicesWindow(Player& player, QWidget* parent = nullptr);
    ~VoicesWindow() override;

    // Reads the player's state and shows it; the timer calls it while the window is shown.
    void refresh();
    // Told when the window is shown or hidden, by the menu or by its own title bar.
    std::function<void(bool shown)> onShownChanged;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Player& player_;
    bool watching_ = false;
    QTimer* timer_ = nullptr;
    QLabel* track_ = nullptr;
    QLabel* phase_ = nullptr;
    QTableWidget* voices_ = nullptr;
    VoicesTimeline* timeline_ = nullptr;
};

} // namespace c3
