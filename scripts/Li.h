#pragma once
// The LI suite (tracks 13-17: LI_THEME_Full, LI_THEME, LI_M1, LI_M2, LI_M3) and its ghost track
// LELT (track 12).

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstddef>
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

    static const std::array<StemEntry, 6> GhostStems;
    static const std::array<StemEntry, StemCount> Stems;
    std::array<StemSlot, 6> ghostSlots{};

    // Table rows the steps name; every group is a run of consecutive rows from here.
    enum Stem : std::size_t {
        ThemeC = 0,
        Pad1 = 1,
        Rhythm = 2, // 5
        Pad2 = 7,
        Wail = 8,     // 8: wail, whine, wf1-6
        Pipe = 16,    // 2
        MelodyA = 18, // 7
        MelodyB = 25, // 4
        M1Pad = 29,
        M1Ostinato = 30,
        M1Perc = 31,   // 11
        M1Melody = 42, // 4
        M2Pad = 46,
        M2Loop = 47,    // 3: the loop, drum1, drum2
        M2Stinger = 50, // 4
        M2Sfx = 54,     // 3
        M2Melody = 57,  // 3
        M3Pad = 60,
        M3Bells1 = 61,
        M3Bells2 = 62,
        M3Bells3 = 63,
        M3Mixed = 64, // 13: stingers and pipes
    };

    // Mode values written by track selection.
    std::uint8_t LeltGhostPlayed = 0;
    std::uint8_t LiSection = 0; // 0 opening not yet started, 1-4 sections 1-4

  private:
    void LiThemePhase();
    void LiM1Phase();
    void LiM2Phase();
    void LiM3Phase();

    // Section 1 counters; they carry over across selections and phases.
    std::uint8_t LiWailsLeft = 0;
    std::uint8_t LiMelodySet = 0; // 0 set A, 1 set B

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
