#pragma once
// SIGTERM and SIGINT (logout, kill, Ctrl+C) act as the window manager's close command on the main
// window, so the voices stop and the track names and the data folder are stored.
//
// Thread rule: the signal handler only writes one byte to a socket pair; the GUI thread reads it
// through a QSocketNotifier and does the work there.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace c3 {

// Installs the handlers, then unblocks both signals (a launcher may have blocked them; a signal
// that arrived meanwhile is delivered now and handled once the event loop runs). Call it first
// thing in main(), before any thread exists. Returns false when the handlers could not be set.
bool installCloseSignals();

class CloseOnSignal final : public QObject {
    Q_OBJECT
  public:
    // closeMainWindow runs on the GUI thread for each signal; it returns false while there is no
    // main window yet, and the signal then ends the process as it would without this program's
    // handler. Does nothing when installCloseSignals() was not called.
    explicit CloseOnSignal(std::function<bool()> closeMainWindow, QObject* parent = nullptr);
    ~CloseOnSignal() override;

  private:
    void readSignal();

    std::function<bool()> closeMainWindow_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace c3
