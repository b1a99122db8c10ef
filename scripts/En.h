#pragma once
// The EN suite (tracks 19-23: EN_THEME_Full, EN_THEME, EN_M1, EN_M2, EN_M3) and its ghost track
// LEET (track 18).

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class EnScript {
  public:
    EnScript(Engine& engine, SharedProcedures& procedures) : e(engine), shared(procedures) {}

    void LeetTick();
    void EnTick();

    static std::vector<std::string> StemNames();

    // Mode values written by track selection.
    std::uint8_t LeetGhostPlayed = 0;
    std::uint8_t EnSection = 0; // 0 opening not yet started, 1-4 sections 1-4

    // Counters of the sections; they carry over across selections and phases.
    std::uint8_t EnPassesA = 0;
    std::uint8_t EnPassesB = 0;
    std::uint8_t EnM2StingersLeft = 0;
    std::uint8_t EnM2MelodySet = 0; // 0 set A, 1 set B, 2 set C
    std::uint16_t EnM2GapMin = 0;   // 0: not set, 300-450 is used
    std::uint16_t EnM2GapMax = 0;
    std::uint8_t EnM3HitsLeft = 0;

    static const std::array<const char*, 6> GhostStems;
    static const std::array<StemEntry, 80> Stems;
    std::array<StemSlot, 6> ghostSlots{};
    std::array<StemSlot, 80> slots{};

  private:
    void EnStartFullTheme();
    void EnThemePhase();
    void EnM1Phase();
    void EnM2Phase();
    void EnM3Phase();

    // Start lines of count members from table index first, in table order.
    void StartLines(int first, int count);
    // The start line of a loop whose hold is drawn for the start that happens.
    void StartWithHold(int i, std::uint16_t hold);
    bool AnyBusy(int first, int count) const;

    Engine& e;
    SharedProcedures& shared;

    ScheduleState ghosts{};
    // Section 1
    ScheduleState stingers{}, thuds{}, melodyA{}, melodyB{};
    // Section 2 (its stinger group uses the slot of "EN_M2_stinger2")
    ScheduleState m1Stinger{}, m1Bowls{}, m1Melody{}, m1Mandolins{};
    // Section 3
    ScheduleState m2Thuds{}, m2Pad2{}, m2Stingers{}, m2SetA{}, m2SetB{}, m2SetC{};
    // Section 4
    ScheduleState m3Loop{}, m3Group{}, m3Noise{}, m3Melody{};
};

} // namespace c3
