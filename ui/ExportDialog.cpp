/*
 * Turns a form into render options and follows one export at a time. startExport() checks the
 * session, gets a path, asks about existing files, then starts job_ and the poll_ timer. From
 * there poll() drives everything on the GUI thread: it updates the progress dialog until the job
 * has an outcome, then calls finish(), which clears the way for the next run. kind_ decides which
 * widgets exist, so code that reads them has to branch on it first.
 */
#include "ui/ExportDialog.h"

#include "render/Progress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace c3 {

namespace {

constexpr int kPollMs = 100;
constexpr int kProgressSteps = 1000;

// Only the last ending is dropped: "a.b.wav" with ".events.jsonl" gives "a.b.events.jsonl" in the
// same folder.
QString beside(const QString& audio, const QString& suffix) {
    const QFileInfo info(audio);
    return info.dir().filePath(info.completeBaseName() + suffix);
}

} // namespace

// Installs the real dialogs as the default callbacks, which the setters can replace later. They
// capture title by value because they outlive the constructor. Only one of span_ and the track
// widgets is created; the others stay null.
ExportDialog::ExportDialog(const render::PlayerState& shown, std::string dataFolder,
                           QWidget* parent, Kind kind, SessionSoFar sessionSoFar)
    : QDialog(parent), dataFolder_(std::move(dataFolder)), sessionSoFar_(std::move(sessionSoFar)),
      kind_(kind) {
    const bool whatPlayed = kind == Kind::WhatPlayed;
    const QString title =
        whatPlayed ? QStringLiteral("Save what played") : QStringLiteral("Export");
    setObjectName(whatPlayed ? QStringLiteral("dlgSaveWhatPlayed") : QStringLiteral("dlgExport"));
    setWindowTitle(title);
    chooseFile_ = [this, title](const QString& suggested, bool flac) {
        return QFileDialog::getSaveFileName(this, title, suggested,
                                            flac ? QStringLiteral("FLAC (*.flac)")
                                                 : QStringLiteral("WAV (*.wav)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    askReplace_ = [this](const QStringList& existing) {
        QStringList names;
        for (const QString& path : existing) names << QDir::toNativeSeparators(path);
        const QString text =
            (existing.size() == 1 ? QStringLiteral("This file exists already:")
                                  : QStringLiteral("These files exist already:")) +
            QStringLiteral("\n\n") + names.join(QLatin1Char('\n')) +
            QStringLiteral("\n\nReplace ") +
            (existing.size() == 1 ? QStringLiteral("it?") : QStringLiteral("them?"));
        // No is the default button, so pressing Enter by habit keeps the existing files.
        return QMessageBox::question(this, QStringLiteral("Export"), text,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };

    auto* form = new QFormLayout(this);
    if (whatPlayed) {
        span_ = new QComboBox(this);
        span_->setObjectName(QStringLiteral("cmbSpan"));
        // The seconds before the end of what played; 0: all of it.
        span_->addItem(QStringLiteral("The last 5 minutes"), 300);
        span_->addItem(QStringLiteral("The last 15 minutes"), 900);
        span_->addItem(QStringLiteral("The last 60 minutes"), 3600);
        span_->addItem(QStringLiteral("The whole session"), 0);
        form->addRow(QStringLiteral("What"), span_);
    } else {
        addTrackRows(form, shown);
    }
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("cmbFormat"));
    format_->addItems({QStringLiteral("WAV"), QStringLiteral("FLAC")});
    events_ = new QCheckBox(QStringLiteral("Events file beside it"), this);
    events_->setObjectName(QStringLiteral("chkEvents"));
    timeline_ = new QCheckBox(QStringLiteral("Timeline picture beside it"), this);
    timeline_->setObjectName(QStringLiteral("chkTimeline"));
    form->addRow(QStringLiteral("Format"), format_);
    form->addRow(QString(), events_);
    form->addRow(QString(), timeline_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go =
        buttons->addButton(whatPlayed ? QStringLiteral("Save...") : QStringLiteral("Export..."),
                           QDialogButtonBox::AcceptRole);
    go->setObjectName(QStringLiteral("btnExport"));
    buttons->addButton(QDialogButtonBox::Close);
    // The button's own click is connected and the box's accepted signal is not, so the form stays
    // open once an export starts and can be used for another.
    connect(go, &QPushButton::clicked, this, [this] { startExport(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);

    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    connect(poll_, &QTimer::timeout, this, [this] { poll(); });
    // Suggested names start in the home folder until a file has been chosen; startExport() then
    // remembers that file's folder.
    lastFolder_ = QDir::homePath();
    showFailure_ = [this, title](const QString& text) { QMessageBox::warning(this, title, text); };
}

// Entries are added in the player's order, so a row's index is also the track number that
// options() passes on.
void ExportDialog::addTrackRows(QFormLayout* form, const render::PlayerState& shown) {
    track_ = new QComboBox(this);
    track_->setObjectName(QStringLiteral("cmbTrack"));
    for (int i = 0; i < shown.count(); ++i) track_->addItem(QString::fromStdString(shown.name(i)));
    // The selected entry, else the one that plays.
    const int chosen = shown.selection >= 0 ? shown.selection : shown.currentTrack;
    // Both selection and currentTrack may be negative, meaning none; the first entry is then
    // chosen.
    track_->setCurrentIndex(std::max(chosen, 0));
    minutes_ = new QDoubleSpinBox(this);
    minutes_->setObjectName(QStringLiteral("spnMinutes"));
    minutes_->setRange(0.1, 600.0);
    // One decimal makes the smallest step 0.1 minutes, or 6 seconds.
    minutes_->setDecimals(1);
    minutes_->setValue(10.0);
    seed_ = new QLineEdit(QStringLiteral("1"), this);
    seed_->setObjectName(QStringLiteral("edtSeed"));
    seed_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,19}")), seed_));
    autoAdvance_ = new QCheckBox(QStringLiteral("Auto advance"), this);
    autoAdvance_->setObjectName(QStringLiteral("chkAutoAdvance"));
    autoAdvance_->setChecked(shown.autoAdvance);
    form->addRow(QStringLiteral("Track"), track_);
    form->addRow(QStringLiteral("Length (minutes)"), minutes_);
    form->addRow(QStringLiteral("Seed"), seed_);
    form->addRow(QString(), autoAdvance_);
}

ExportDialog::~ExportDialog() {
    job_.cancel(); // the job's destructor waits for it and removes what it wrote
}

// The session is copied into a shared constant snapshot, so the render works from a fixed state
// while the live session goes on. The combo box's item data gives the span in seconds.
render::RenderOptions ExportDialog::whatPlayedOptions() const {
    return render::whatPlayedOptions(std::make_shared<const SessionSnapshot>(sessionSoFar_()),
                                     span_->currentData().toDouble());
}

// The events and timeline paths stay empty unless their boxes are ticked, and startExport() skips
// empty paths when it looks for existing files.
render::RenderOptions ExportDialog::options(const QString& audioPath) const {
    render::RenderOptions o;
    if (kind_ == Kind::WhatPlayed) {
        o = whatPlayedOptions();
    } else {
        o.data = dataFolder_;
        o.track = track_->currentIndex();
        o.autoAdvance = autoAdvance_->isChecked();
        // Whole passes, as the command line's "--seconds" would be given.
        o.seconds = std::round(minutes_->value() * 60.0 * 100.0) / 100.0;
        // Nineteen digits fit in 64 bits, as 9999999999999999999 is below 2^64. An empty field
        // converts to 0.
        o.seed = seed_->text().toULongLong();
    }
    o.out = audioPath.toStdString();
    if (events_->isChecked())
        o.events = beside(audioPath, QStringLiteral(".events.jsonl")).toStdString();
    if (timeline_->isChecked())
        o.timeline = beside(audioPath, QStringLiteral(".timeline.svg")).toStdString();
    return o;
}

void ExportDialog::startExport() {
    // exporting() also counts an open progress dialog, so a run that has ended but not yet been
    // picked up by poll() still blocks a new one.
    if (exporting()) return;
    // Index 1 is FLAC by the order in which the constructor adds the formats.
    const bool flac = format_->currentIndex() == 1;
    if (kind_ == Kind::WhatPlayed) {
        // This copy serves only the checks, made before the user is asked for a name; options()
        // asks for its own copy later.
        const SessionSnapshot session = sessionSoFar_();
        QString why;
        if (session.actions.empty() || session.endFrame == 0)
            why = QStringLiteral("Nothing has played yet.");
        else if (!session.complete)
            why = QStringLiteral("This session is too long to be played again.");
        if (!why.isEmpty()) {
            if (showFailure_) showFailure_(why);
            return;
        }
    }
    // "The last 5 minutes" becomes "what-played-last-5-minutes"; a track's name is joined with its
    // seed, as in "Name-seed1".
    const QString stem =
        kind_ == Kind::WhatPlayed
            ? QStringLiteral("what-played-") + span_->currentText()
                                                   .remove(QStringLiteral("The "))
                                                   .replace(QLatin1Char(' '), QLatin1Char('-'))
            : QStringLiteral("%1-seed%2").arg(track_->currentText(), seed_->text());
    const QString name = stem + (flac ? QStringLiteral(".flac") : QStringLiteral(".wav"));
    QString path = chooseFile_(QDir(lastFolder_).filePath(name), flac);
    if (path.isEmpty()) return;
    const QString ending = flac ? QStringLiteral(".flac") : QStringLiteral(".wav");
    // Any letter case counts, so "a.WAV" stays as it is, while "a.mp3" becomes "a.mp3.wav".
    if (!path.endsWith(ending, Qt::CaseInsensitive)) path += ending;
    lastFolder_ = QFileInfo(path).absolutePath();
    // The options are built before the question, so the paths checked are exactly those given to
    // the run.
    const render::RenderOptions run = options(path);
    QStringList existing;
    for (const std::string& file : {run.out, run.events, run.timeline})
        if (!file.empty() && QFileInfo::exists(QString::fromStdString(file)))
            existing << QString::fromStdString(file);
    if (!existing.isEmpty() && !askReplace_(existing)) return;

    title_ =
        (kind_ == Kind::WhatPlayed ? QStringLiteral("Saving ") : QStringLiteral("Exporting ")) +
        QFileInfo(path).fileName();
    progress_ = new QProgressDialog(title_, QStringLiteral("Cancel"), 0, kProgressSteps, this);
    progress_->setObjectName(QStringLiteral("dlgExportProgress"));
    progress_->setWindowTitle(windowTitle());
    progress_->setMinimumDuration(0);
    // Reaching the last step must not close or reset the dialog, because the job may still be
    // finishing its files; finish() takes it down.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setValue(0);
    connect(progress_, &QProgressDialog::canceled, this, [this] { cancelExport(); });
    // open() returns at once, unlike exec(), so the job and the timer below can start.
    progress_->open();
    progressText_.clear();
    job_.start(run);
    poll_->start();
}

// This only asks the job to stop. The dialog is tidied up when poll() next sees the outcome.
void ExportDialog::cancelExport() {
    job_.cancel();
}

void ExportDialog::poll() {
    // An outcome alone is not enough: the worker must have stopped too, and wait() completes that
    // before anyone is told.
    if (const auto outcome = job_.outcome(); outcome && !job_.running()) {
        job_.wait();
        finish(*outcome);
        return;
    }
    const render::ExportProgress p = job_.progress();
    const ProgressEstimate e =
        estimateProgress(p.secondsDone, p.secondsTotal, p.secondsDone, p.wallSeconds);
    progressText_ = QString::fromStdString(c3::progressText(e));
    if (progress_) {
        // The fraction is scaled to the dialog's range, so 0.42 becomes step 420 of 1000.
        progress_->setValue(static_cast<int>(e.fraction * kProgressSteps));
        progress_->setLabelText(title_ + QLatin1Char('\n') + progressText_);
    }
}

// progress_ is cleared before onFinished runs, so exporting() no longer counts it there. The
// failure message comes last because a message box holds up the code after it. Only Failed is
// reported; a run with another status closes without a message.
void ExportDialog::finish(const render::RenderOutcome& outcome) {
    poll_->stop();
    if (progress_) {
        progress_->hide();
        // Deletion waits for the event loop, as events for the dialog may still be under way.
        progress_->deleteLater();
        progress_ = nullptr;
    }
    if (onFinished) onFinished(outcome);
    if (outcome.status == render::RenderStatus::Failed && showFailure_)
        showFailure_(QString::fromStdString(
            (kind_ == Kind::WhatPlayed ? "Saving what played failed: " : "The export failed: ") +
            outcome.error));
}

} // namespace c3
