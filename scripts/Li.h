#pragma once
// The LI suite (tracks 13-17: LI_THEME_Full, LI_THEME, LI_M1, LI_M2, LI_M3) and its ghost track
// LELT (track 12).

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class LiScript {
  public:
    LiScript(Engine& engine, SharedProcedures& procedures) : e(engine), shared(procedures) {}

    void LeltTick();
    void LiTick();

    static std::vector<std::string> StemNames();

    // Mode values written by track selection.
    std::uint8_t LeltGhostPlayed = 0;
    std::uint8_t LiSection = 0; // 0 opening not yet started, 1-4 sections 1-4

    // Section 1 counters; they carry over across selections and phases.
    std::uint8_t LiWailsLeft = 0;
    std::uint8_t LiMelodySet = 0; // 0 set A, 1 set B

    static const std::array<const char*, 6> GhostStems;
    static const std::array<StemEntry, 77> Stems;
    std::array<StemSlot, 6> ghostSlots{};
    std::array<StemSlot, 77> slots{};

  private:
    void LiStartFullTheme();
    void LiThemePhase();
    void LiM1Phase();
    void LiM2Phase();
    void LiM3Phase();

    // Start lines of count members from table index first, in table order.
    void StartLines(int first, int count);
    // The start line of a loop whose hold is drawn for the start that happens.
    void StartWithHold(int i, std::uint16_t hold);
    bool AnyBusy(int first, int count) const;

    Engine& e;
    SharedProcedures& shared;

    ScheduleState ghosts{};
    // Section 1
    ScheduleState rhythm{}, wails{}, pad2{}, pipes{}, melodyA{}, melodyB{};
    // Section 2
    ScheduleState m1Melody{}, m1Ostinato{}, m1Perc{};
    // Section 3
    ScheduleState m2Loop{}, m2Stingers{}, m2Sfx{}, m2Melody{};
    // Section 4
    ScheduleState m3Bells1{}, m3Bells2{}, m3Bells3{}, m3Group{};
};

} // namespace c3
