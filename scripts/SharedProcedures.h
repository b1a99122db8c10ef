#pragma once
// The procedures the track scripts share: the phase switch, the hologram voices offered in rests,
// and the announcement of the next entry of a suite. Also the stem table row every script module
// keeps its stems in, with the start line that plays a row.

#include "engine/Engine.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

// A loop hold that lasts until something fades the voice out.
inline constexpr std::uint16_t Held = 65535;

// One row of a script's stem table: the stem and how its start line plays it.
struct StemEntry {
    const char* name = "";
    bool loop = false;
    std::uint8_t volume = 0;
    std::uint16_t fadeIn = 0;
    std::uint16_t hold = 0;
    std::uint16_t fadeOut = 0;
};

constexpr StemEntry OneShot(const char* name, std::uint8_t volume) {
    return {name, false, volume, 0, 0, 0};
}

constexpr StemEntry Loop(const char* name, std::uint8_t volume, std::uint16_t fadeIn,
                         std::uint16_t hold, std::uint16_t fadeOut) {
    return {name, true, volume, fadeIn, hold, fadeOut};
}

// A start line: when the slot holds the start request, the stem starts as its row says.
void StartLine(Engine& e, const StemEntry& stem, StemSlot& slot);

// Start lines for count members of a table from index first, in table order.
template <std::size_t N>
void StartLines(Engine& e, const std::array<StemEntry, N>& stems, std::array<StemSlot, N>& slots,
                std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i) StartLine(e, stems[i], slots[i]);
}

// True when none of count slots from index first holds anything.
template <std::size_t N>
bool AllEmpty(const std::array<StemSlot, N>& slots, std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i)
        if (!slots[i].isEmpty()) return false;
    return true;
}

template <std::size_t N> std::vector<std::string> NamesOf(const std::array<StemEntry, N>& stems) {
    std::vector<std::string> names;
    names.reserve(N);
    for (const auto& s : stems) names.emplace_back(s.name);
    return names;
}

class SharedProcedures {
  public:
    explicit SharedProcedures(Engine& engine) : e(engine) {}

    void TogglePhase();
    void ScheduleHolograms();
    void AnnounceTrack(int n);
    // Reports PhaseFlag and WaitSeconds as they stand, for a script that switches the phase itself.
    void TracePhase();

    static constexpr std::array<const char*, 9> HologramStems = {
        "LEIS_SAAV2_vox1", "LEIS_SAAV2_vox2", "LEIS_SAAV2_vox3", "LEIS_SAAV2_vox4", "HOLO_B1",
        "HOLO_B2",         "HOLO_B3",         "HOLO_D1",         "HOLO_D2"};
    std::array<StemSlot, 9> HologramSlots{};
    std::array<ScheduleState, 3> HologramStates{};

  private:
    void HologramStartLines(std::size_t first, std::size_t count);

    Engine& e;
};

} // namespace c3
