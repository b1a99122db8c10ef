#pragma once
// With no game data found, the folder chooser is about to open: first the player offers to make
// the demo data set (the same maker as the run command, corvane3-make-demo-data) into the
// user's data folder, with a progress dialog and Cancel. A finished set is returned as the chosen
// folder, so it is remembered like one. The set is made in a folder beside its place and moved
// there only when finished: a cancelled or failed make leaves nothing that looks like data.

#include "gamedata/DataFolder.h"

#include <optional>
#include <string>

namespace c3 {

// $XDG_DATA_HOME/corvane3-player/demo-data (~/.local/share/... when XDG_DATA_HOME is unset or
// relative); empty when neither variable gives a folder.
std::string demoSetFolder(const char* xdgDataHome, const char* home);

// The maker next to the running program, or the one built beside it; empty when there is none.
std::string findDemoMaker();

class DemoSetOffer final : public FolderChooser {
  public:
    // chooser: the folder chooser that opens when the offer is declined. The offer is made once,
    // and only with a maker and a folder.
    DemoSetOffer(FolderChooser& chooser, std::string maker, std::string folder);

    std::optional<std::string> chooseFolder(const std::string& title) override;

    // Runs the maker into folder with the progress dialog. Returns the folder when the set is
    // there; nullopt when cancelled or failed (failed: failure says why).
    std::optional<std::string> make(std::string& failure);

  private:
    FolderChooser& chooser_;
    std::string maker_;
    std::string folder_;
    bool offered_ = false;
};

} // namespace c3
