#pragma once
// The stems each track's script may start, with the paths their files may be at, in the order to
// fetch them ahead: a script serves several tracks, so the stems named after the selected track
// come first, ready when its voices start. Made once per track and data folder, so a selection
// costs no string work however many come. The player's thread only.

#include "engine/audio/StemFiles.h"
#include "scripts/ScriptSet.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace c3 {

class TrackStems {
  public:
    using List = std::shared_ptr<const std::vector<audio::StemFiles>>;
    List of(int track, const std::string& dataFolder);

  private:
    std::string folder_;
    std::array<List, TrackCount> lists_{};
};

} // namespace c3
