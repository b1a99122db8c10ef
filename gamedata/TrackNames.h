#pragma once
// The track list's display names: each entry shows its built-in name until the user renames it.
// A renamed entry is stored in config.ini's section [Tracks] under its built-in name as key; an
// entry showing its built-in name has no key. Qt-free.
// Threads: whoever owns it; it does no locking.

#include "gamedata/ConfigIni.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace c3 {

inline constexpr const char* TracksSection = "Tracks";

class TrackNames {
  public:
    explicit TrackNames(std::span<const char* const> builtIn);

    int count() const { return static_cast<int>(names_.size()); }
    // Index i must be inside the list.
    const std::string& name(int i) const { return names_.at(static_cast<std::size_t>(i)); }
    const std::string& builtIn(int i) const { return builtIn_.at(static_cast<std::size_t>(i)); }
    // Any index; false outside the list.
    bool isCustom(int i) const;

    void rename(int i, std::string text);
    void restore(int i) { rename(i, builtIn(i)); }

    // Takes the stored names; a missing key gives the built-in name.
    void load(const ConfigIni& ini);
    // Writes the key of each entry whose name differs from the one read or stored last (set for
    // a renamed entry, removed for one back at its built-in name), so a name edited in the file
    // meanwhile stays as it is unless the user changed that entry too.
    void store(ConfigIni& ini) const;
    // What store() wrote has reached the file: it is what was stored last.
    void stored() { saved_ = names_; }
    // What written (a copy of these names taken earlier) stored has reached the file.
    void stored(const TrackNames& written) { saved_ = written.names_; }
    // Whether store() would write something.
    bool unstored() const { return names_ != saved_; }

  private:
    std::vector<std::string> builtIn_;
    std::vector<std::string> names_;
    std::vector<std::string> saved_; // as read or stored last
};

// The entry that text names: a number (firstNumber for the first entry) or a name, ASCII case
// ignored, the current names (when given) before the built-in ones. -1 when none. The command
// line counts entries from 1, the renderer from 0.
int findTrack(std::string_view text, std::span<const char* const> builtIn, int firstNumber,
              std::span<const std::string> current = {});

} // namespace c3
