#pragma once
// The EN suite (tracks 19-23: EN_THEME_Full, EN_THEME, EN_M1, EN_M2, EN_M3) and its ghost track
// LEET (track 18).

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstddef>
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

    static const std::array<StemEntry, 6> GhostStems;
    static const std::array<StemEntry, StemCount> Stems;
    std::array<StemSlot, 6> ghostSlots{};

    // Table rows the steps name; every group is a run of consecutive rows from here.
    enum Stem : std::size_t {
        ThemeFull = 0,
        Pad = 1,
        Stinger = 2, // 2
        Thud = 4,    // 2
        MelodyA = 6, // 3
        MelodyB = 9, // 4
        M1Pad = 13,
        M1Bowl = 14,     // 4: bowl1, bowl2, thud1, thud2
        M1Melody = 18,   // 8
        M1Mandolin = 26, // 3: mandolin1, mandolin2, rhythm1
        M2Pad1 = 29,
        M2Pad2 = 30,
        M2Stinger = 31, // 7
        M2Stinger2 = 32,
        M2Thud = 38, // 4
        M2SetA = 42, // 4
        M2SetB = 46, // 6
        M2SetC = 52, // 2
        M3Pad = 54,
        M3Loop = 55,
        M3Harp = 56,   // 15: mharp1-4, stinger1-8, hits1-3
        M3Hits = 68,   // 3
        M3Noise = 71,  // 4
        M3Melody = 75, // 5
    };

    // Mode values written by track selection.
    std::uint8_t LeetGhostPlayed = 0;
    std::uint8_t EnSection = 0; // 0 opening not yet started, 1-4 sections 1-4

  private:
    void EnThemePhase();
    void EnM1Phase();
    void EnM2Phase();
    void EnM3Phase();

    // Counters of the sections; they carry over across selections and phases.
    std::uint8_t EnPassesA = 0;
    std::uint8_t EnPassesB = 0;
    std::uint8_t EnM2StingersLeft = 0;
    std::uint8_t EnM2MelodySet = 0; // 0 set A, 1 set B, 2 set C
    std::uint16_t EnM2GapMin = 0;   // 0: not set, 300-450 is used
    std::uint16_t EnM2GapMax = 0;
    std::uint8_t EnM3HitsLeft = 0;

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
