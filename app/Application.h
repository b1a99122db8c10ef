#pragma once
// The application object. AppException: an exception that escapes an event handler is caught in
// notify() and its message shown; the event loop goes on, and whatever the failed handler had
// already changed stays changed.

#include <QApplication>
#include <QString>
#include <functional>

namespace c3 {

class Application final : public QApplication {
    Q_OBJECT
  public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    void AppException(const QString& message);

    // Where AppException shows its message; a modal message box unless replaced (tests do).
    using MessageFn = std::function<void(const QString&)>;
    void setExceptionMessageFn(MessageFn fn) { showMessage_ = std::move(fn); }

  private:
    MessageFn showMessage_;
};

} // namespace c3
