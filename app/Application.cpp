/*
 * Runs Qt's event delivery inside a try block; when it throws, the text goes to the replaceable
 * message function, or to a plain message box when none is set, and the event counts as not
 * handled.
 */
#include "app/Application.h"

#include "app/QtDialogs.h"

#include <exception>

namespace c3 {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        AppException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        AppException(QStringLiteral("Unknown error"));
    }
    return false;
}

void Application::AppException(const QString& message) {
    if (showMessage_)
        showMessage_(message);
    else
        showPlainMessage(message);
}

} // namespace c3
