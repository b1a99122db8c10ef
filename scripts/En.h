#pragma once
// The EN suite (tracks 19-23: EN_THEME_Full, EN_THEME, EN_M1, EN_M2, EN_M3) and its ghost track
// LEET (track 18).

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class EnScript : public TableScript<80> {
  public:
    EnScript(Engine& engine, SharedProcedures& procedures)
        : TableScript(engine, procedures, Stems) {}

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

    static const std::array<StemEntry, 6> GhostStems;
    static const std::array<StemEntry, StemCount> Stems;
    std::array<StemSlot, 6> ghostSlots{};

  private:
    void EnThemePhase();
    void EnM1Phase();
    void EnM2Phase();
    void EnM3Phase();

    ScheduleState ghostGroup{};
    // Section 1 (track 20)
    ScheduleState stingerGroup{}, thudGroup{}, melodyAGroup{}, melodyBGroup{};
    // Section 2 (track 21; its stinger group uses the slot of "EN_M2_stinger2")
    ScheduleState m1StingerGroup{}, m1BowlGroup{}, m1MelodyGroup{}, m1MandolinGroup{};
    // Section 3 (track 22)
    ScheduleState m2ThudGroup{}, m2Pad2Group{}, m2StingerGroup{}, m2SetAGroup{}, m2SetBGroup{},
        m2SetCGroup{};
    // Section 4 (track 23)
    ScheduleState m3LoopGroup{}, m3MixedGroup{}, m3NoiseGroup{}, m3MelodyGroup{};
};

} // namespace c3
