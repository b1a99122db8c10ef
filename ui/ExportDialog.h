#pragma once
// File > "Export...": a track, a length in minutes, the seed, "Auto advance", WAV or FLAC, and
// optionally the events file and the timeline picture beside the audio; then a file chooser.
// File > "Save what played...": the last 5, 15 or 60 minutes of this session or all of it, with
// the same format and files beside it; the session's seed and actions so far are played again.
// The renderer's own run (render::ExportJob) makes the files on a worker thread while a progress
// dialog shows percent, speed and time left, with Cancel. The live music is not touched.

#include "render/ExportJob.h"
#include "render/LivePlayer.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLineEdit;
class QProgressDialog;
class QTimer;

namespace c3 {

class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Kind { Track, WhatPlayed };
    // The session so far, as a copy taken when it is asked for (on this thread).
    using SessionSoFar = std::function<SessionSnapshot()>;
    // shown: the player's state as the window shows it (entries, selection, auto advance).
    // sessionSoFar: what "what played" saves, asked for when the user saves; none for a track.
    ExportDialog(const render::PlayerState& shown, std::string dataFolder,
                 QWidget* parent = nullptr, Kind kind = Kind::Track,
                 SessionSoFar sessionSoFar = {});
    ~ExportDialog() override;

    // Asks for the audio file's name (suggested: a name in the last folder); empty: cancelled.
    // A save-file dialog unless replaced (tests replace it).
    using FileChooser = std::function<QString(const QString& suggested, bool flac)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // Asks once whether the files that exist already (the audio file with its ending, the events
    // and the timeline beside it) may be replaced; true: yes. A message box unless replaced
    // (tests replace it). The file chooser does not ask: it knows neither the ending added after
    // it nor the files beside.
    using ReplaceQuestion = std::function<bool(const QStringList& existing)>;
    void setReplaceQuestion(ReplaceQuestion ask) { askReplace_ = std::move(ask); }

    // Shows why an export failed; a message box unless replaced (tests replace it).
    void setFailureFn(std::function<void(const QString&)> fn) { showFailure_ = std::move(fn); }

    // The options the form describes, for the audio file path (what played: the session so far).
    render::RenderOptions options(const QString& audioPath) const;
    // Called when a run ends, on the GUI thread (tests wait for it).
    std::function<void(const render::RenderOutcome&)> onFinished;

    // "Export...": asks for the file and starts the run.
    void startExport();
    void cancelExport();
    bool exporting() const { return job_.running() || progress_ != nullptr; }
    QProgressDialog* progressDialog() const { return progress_; }
    // The last progress text shown ("42%  310x real time  0:12 left").
    QString progressText() const { return progressText_; }

  private:
    void poll();
    void finish(const render::RenderOutcome& outcome);

    void addTrackRows(QFormLayout* form, const render::PlayerState& shown);
    render::RenderOptions whatPlayedOptions() const;

    std::string dataFolder_;
    SessionSoFar sessionSoFar_;
    Kind kind_;
    FileChooser chooseFile_;
    ReplaceQuestion askReplace_;
    std::function<void(const QString&)> showFailure_;
    render::ExportJob job_;
    QComboBox* span_ = nullptr; // what played
    QComboBox* track_ = nullptr;
    QDoubleSpinBox* minutes_ = nullptr;
    QLineEdit* seed_ = nullptr;
    QCheckBox* autoAdvance_ = nullptr;
    QComboBox* format_ = nullptr;
    QCheckBox* events_ = nullptr;
    QCheckBox* timeline_ = nullptr;
    QProgressDialog* progress_ = nullptr;
    QTimer* poll_ = nullptr;
    QString progressText_;
    QString title_;
    QString lastFolder_;
};

} // namespace c3
