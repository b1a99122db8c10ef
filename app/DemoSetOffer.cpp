/*
 * Offers to make a demo set when a data folder is asked for, and otherwise hands the question to
 * the wrapped FolderChooser. The set is made by a separate program that writes into a ".partial"
 * folder, while a nested event loop keeps the progress dialog alive. Only after a good exit is
 * that folder renamed to its final name, so a cancelled or failed run does not leave a half-made
 * set there. The offer needs both a maker and a target folder.
 */
#include "app/DemoSetOffer.h"

#include "app/QtDialogs.h"
#include "app/XdgPath.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <csignal>
#include <filesystem>

#ifndef C3_DEMO_MAKER_BUILT
#error "C3_DEMO_MAKER_BUILT must name the maker of the build tree"
#endif

namespace c3 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMakerName = "corvane3-make-demo-data";

// A sibling of the final folder, which lets make() put the finished set in place with a rename
// instead of a copy.
std::string partialFolder(const std::string& folder) {
    return folder + ".partial";
}

void removeQuietly(const std::string& folder) {
    // Takes the error without throwing or reporting it; callers carry on either way.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace

std::string demoSetFolder(const char* xdgDataHome, const char* home) {
    return xdgPath(xdgDataHome, home, ".local/share", "corvane3-player/demo-data");
}

std::string findDemoMaker() {
    // A maker next to the player's own program is preferred to the build tree's. An empty result,
    // given to DemoSetOffer as its maker, turns the offer off.
    const QString beside = QCoreApplication::applicationDirPath() + '/' + QLatin1String(kMakerName);
    if (QFileInfo(beside).isExecutable()) return beside.toStdString();
    if (QFileInfo(QStringLiteral(C3_DEMO_MAKER_BUILT)).isExecutable()) return C3_DEMO_MAKER_BUILT;
    return {};
}

DemoSetOffer::DemoSetOffer(FolderChooser& chooser, std::string maker, std::string folder)
    : chooser_(chooser), maker_(std::move(maker)), folder_(std::move(folder)) {}

std::optional<std::string> DemoSetOffer::chooseFolder(const std::string& title) {
    if (offered_ || maker_.empty() || folder_.empty()) return chooser_.chooseFolder(title);
    // Set before the box is shown, so one object makes the offer once, whatever the answer; later
    // calls go straight to the chooser.
    offered_ = true;
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                    QStringLiteral("No Corvane III data was found.\n\n"
                                   "The player can make a demo set instead: synthesised music "
                                   "for every track (about 240 MB in %1, a minute or two). "
                                   "Or choose the folder of an installed game.")
                        .arg(QString::fromStdString(folder_)),
                    QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* makeButton =
        box.addButton(QStringLiteral("Make the demo set"), QMessageBox::AcceptRole);
    QPushButton* chooseButton =
        box.addButton(QStringLiteral("Choose a folder..."), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(makeButton);
    box.exec();
    if (box.clickedButton() == makeButton) {
        std::string failure;
        // make() returns nothing both when cancelled and when it failed, but only a failure fills
        // in the text. A cancelled run therefore leads to the folder chooser without a message.
        if (auto made = make(failure)) return made;
        if (!failure.empty()) showPlainMessage(QString::fromStdString(failure));
        return chooser_.chooseFolder(title);
    }
    if (box.clickedButton() == chooseButton) return chooser_.chooseFolder(title);
    return std::nullopt;
}

std::optional<std::string> DemoSetOffer::make(std::string& failure) {
    failure.clear();
    const std::string partial = partialFolder(folder_);
    removeQuietly(partial); // what an earlier, killed player left

    QProcess maker;
    maker.setProgram(QString::fromStdString(maker_));
    // The player ignores SIGPIPE; the maker is to have the usual default.
    maker.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
    maker.setArguments({QStringLiteral("--quiet"), QStringLiteral("--progress-lines"),
                        QString::fromStdString(partial)});
    // The range 0 to 0 shows a busy bar until the first progress line brings a total.
    QProgressDialog dialog(QStringLiteral("Making the demo set..."), QStringLiteral("Cancel"), 0, 0,
                           QApplication::activeWindow());
    dialog.setWindowTitle(QApplication::applicationDisplayName());
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    // Without these two the dialog would close or reset itself on reaching the maximum, though the
    // maker may still be working.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);

    QEventLoop loop;
    QObject::connect(&maker, &QProcess::readyReadStandardOutput, &dialog, [&] {
        // A line that has only partly arrived waits for the next signal. "12 240" sets the bar to
        // 12 of 240; lines that are not two whole numbers with a positive total are skipped.
        while (maker.canReadLine()) {
            const QList<QByteArray> parts = maker.readLine().trimmed().split(' ');
            bool doneOk = false, totalOk = false;
            const int done = parts.size() == 2 ? parts[0].toInt(&doneOk) : 0;
            const int total = parts.size() == 2 ? parts[1].toInt(&totalOk) : 0;
            if (!doneOk || !totalOk || total <= 0) continue;
            dialog.setMaximum(total);
            dialog.setValue(done);
        }
    });
    QObject::connect(&maker, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&maker, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        // A program that never started sends no finished signal, so the loop has to be ended here;
        // a crash is followed by finished.
        if (error == QProcess::FailedToStart) loop.quit();
    });
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, &QEventLoop::quit);

    maker.start();
    dialog.show();
    loop.exec();

    // The test of error() is needed for a maker that could not start: it is not running either,
    // and its exit status and code still have their good-looking defaults.
    const bool finished = maker.state() == QProcess::NotRunning &&
                          maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0 &&
                          maker.error() == QProcess::UnknownError;
    if (!finished) {
        const bool cancelled = dialog.wasCanceled();
        // Still running here means the user cancelled. The wait has no time limit, so the maker
        // has ended and writes no more when its partial folder is removed below.
        if (maker.state() != QProcess::NotRunning) {
            maker.kill();
            maker.waitForFinished(-1);
        }
        if (!cancelled) {
            // The maker says why (a full disk among others); when it could not, how it ended.
            std::string why =
                QString::fromLocal8Bit(maker.readAllStandardError()).trimmed().toStdString();
            // The maker's own words come first; these cases fill in only when it wrote nothing to
            // its error output.
            if (why.empty() && maker.error() == QProcess::FailedToStart)
                why = maker_ + " could not be started: " + maker.errorString().toStdString();
            else if (why.empty() && maker.exitStatus() == QProcess::CrashExit)
                why = maker_ + " was ended by a signal";
            else if (why.empty())
                why = maker_ + " ended with status " + std::to_string(maker.exitCode());
            failure = "The demo set could not be made: " + why;
        }
        removeQuietly(partial);
        return std::nullopt;
    }
    dialog.close();
    // Only a finished set takes the place; an older one there goes first.
    std::error_code ec;
    // An error here is not tested by itself: without the parent folder the rename below fails and
    // sets ec anew.
    fs::create_directories(fs::path(folder_).parent_path(), ec);
    // A rename cannot replace a folder that has files in it, so the older set has to be gone
    // first.
    removeQuietly(folder_);
    fs::rename(partial, folder_, ec);
    if (ec) {
        failure = "The demo set could not be moved to " + folder_ + ": " + ec.message();
        removeQuietly(partial);
        return std::nullopt;
    }
    return folder_;
}

} // namespace c3
