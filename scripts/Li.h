#pragma once
// The LI suite (tracks 13-17: LI_THEME_Full, LI_THEME, LI_M1, LI_M2, LI_M3) and its ghost track
// LELT (track 12).

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class LiScript : public TableScript<77> {
  public:
    LiScript(Engine& engine, SharedProcedures& procedures)
        : TableScript(engine, procedures, Stems) {}

    void LeltTick();
    void LiTick();

    static std::vector<std::string> StemNames();

    // Mode values written by track selection.
    std::uint8_t LeltGhostPlayed = 0;
    std::uint8_t LiSection = 0; // 0 opening not yet started, 1-4 sections 1-4

    // Section 1 counters; they carry over across selections and phases.
    std::uint8_t LiWailsLeft = 0;
    std::uint8_t LiMelodySet = 0; // 0 set A, 1 set B

    static const std::array<StemEntry, 6> GhostStems;
    static const std::array<StemEntry, StemCount> Stems;
    std::array<StemSlot, 6> ghostSlots{};

  private:
    void LiThemePhase();
    void LiM1Phase();
    void LiM2Phase();
    void LiM3Phase();

    ScheduleState ghostGroup{};
    // Section 1 (track 14)
    ScheduleState rhythmGroup{}, wailGroup{}, pad2Group{}, pipeGroup{}, melodyAGroup{},
        melodyBGroup{};
    // Section 2 (track 15)
    ScheduleState m1MelodyGroup{}, m1OstinatoGroup{}, m1PercGroup{};
    // Section 3 (track 16)
    ScheduleState m2LoopGroup{}, m2StingerGroup{}, m2SfxGroup{}, m2MelodyGroup{};
    // Section 4 (track 17)
    ScheduleState m3Bells1Group{}, m3Bells2Group{}, m3Bells3Group{}, m3MixedGroup{};
};

} // namespace c3
