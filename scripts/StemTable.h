#pragma once
// A script's stem table: the rows its stems are kept in, the slots beside them (slot i belongs to
// row i), and the start lines and slot tests every script's steps are written in.

#include "engine/Engine.h"
#include "engine/SoundManager.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class SharedProcedures;

// A loop hold that lasts until something fades the voice out.
inline constexpr std::uint16_t Held = TESoundManager::HoldUntilFaded;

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

// Starts the row at once when its slot is empty (a held pad, a piece that runs its time); true when
// it did. A missing stem leaves the slot empty again.
bool StartIfEmpty(Engine& e, const StemEntry& stem, StemSlot& slot);

// Start lines for count rows from index first, in table order.
template <std::size_t N>
void StartLines(Engine& e, const std::array<StemEntry, N>& stems,
                std::array<StemSlot, N>& stemSlots, std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i) StartLine(e, stems[i], stemSlots[i]);
}

template <std::size_t N> std::vector<std::string> NamesOf(const std::array<StemEntry, N>& stems) {
    std::vector<std::string> names;
    names.reserve(N);
    for (const auto& s : stems) names.emplace_back(s.name);
    return names;
}

// What every script module with a stem table is built on: the engine, the shared procedures,
// and its table's slots with the start lines and slot tests over them. Each module names the rows
// its steps use in a public enum Stem (the first row of every group), which its tests use too.
template <std::size_t N> class TableScript {
  public:
    static constexpr std::size_t StemCount = N;

    // Slot i belongs to row i of the table.
    std::array<StemSlot, N> stemSlots{};

  protected:
    TableScript(Engine& engine, SharedProcedures& procedures, const std::array<StemEntry, N>& stems)
        : e(engine), shared(procedures), table(stems) {}

    void StartLine(std::size_t i) { c3::StartLine(e, table[i], stemSlots[i]); }
    void StartLines(std::size_t first, std::size_t count) {
        c3::StartLines(e, table, stemSlots, first, count);
    }
    bool StartIfEmpty(std::size_t i) { return c3::StartIfEmpty(e, table[i], stemSlots[i]); }
    // The request alone, for a pad whose request is the cue of a group scheduled before the
    // pad's start line.
    void RequestStartIfEmpty(std::size_t i) {
        if (stemSlots[i].isEmpty()) stemSlots[i].requestStart();
    }
    // The start line of a loop whose hold is drawn only for the start that happens: base plus a
    // random integer 0..spread, both ends included.
    void StartLineWithDrawnHold(std::size_t i, std::uint16_t base, std::uint16_t spread) {
        if (!stemSlots[i].isStartRequested()) return;
        StemEntry stem = table[i];
        stem.hold = static_cast<std::uint16_t>(base + e.Random(spread + 1u));
        c3::StartLine(e, stem, stemSlots[i]);
    }
    // True when one of count slots from index first is not empty.
    bool AnyBusy(std::size_t first, std::size_t count) const {
        for (std::size_t i = first; i < first + count; ++i)
            if (stemSlots[i].isBusy()) return true;
        return false;
    }

    Engine& e;
    SharedProcedures& shared;

  private:
    const std::array<StemEntry, N>& table;
};

} // namespace c3
