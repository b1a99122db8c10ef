/*
 * Modal Qt dialogs that block until the user closes them, converting text between std::string and
 * QString on the way in and out.
 */
#include "app/QtDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

namespace c3 {

void showPlainMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

std::optional<std::string> QtFolderChooser::chooseFolder(const std::string& title) {
    QFileDialog dialog(nullptr, QString::fromStdString(title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setViewMode(QFileDialog::Detail);
    // Cancelling and accepting without a selection both come back as nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty()) return std::nullopt;
    // Encoded as the file system expects names, which need not be the UTF-8 that toStdString alone
    // would give.
    return QFile::encodeName(chosen).toStdString();
}

void QtMessages::showMessage(const std::string& text) {
    showPlainMessage(QString::fromStdString(text));
}

} // namespace c3
