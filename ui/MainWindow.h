#pragma once
// The main window TfrmMain: a thin Qt view over the player model, built entirely in code.

#include "engine/Engine.h"
#include "engine/audio/AudioLayer.h"
#include "player/Player.h"

#include <QMainWindow>
#include <string>

namespace c3 {

class TForm2;

class TfrmMain : public QMainWindow {
    Q_OBJECT
  public:
    // Builds every control, menu and event assignment, fills the list from configPath's track
    // names, then runs FormCreate (timer, clock, audio start).
    TfrmMain(Player& player, Engine& engine, audio::AudioLayer& audio, std::string configPath,
             QWidget* parent = nullptr);
    ~TfrmMain() override;

    void setAboutWindow(TForm2* about) { about_ = about; }

  private:
    TForm2* about_ = nullptr;
};

} // namespace c3
