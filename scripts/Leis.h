#pragma once
// The LEIS script: the suite LEIS_SAAV1 / LEIS_SAAV2 (a recorded piece alternating with a
// generative part) and the separate generative piece LEIS_MUSIC.

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class LeisScript : public TableScript<49> {
  public:
    LeisScript(Engine& engine, SharedProcedures& procedures)
        : TableScript(engine, procedures, Stems) {}

    void LeisTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static const std::array<StemEntry, StemCount> Stems;
    // Table rows the steps name; every group is a run of consecutive rows from here.
    enum Stem : std::size_t {
        Saav1 = 0,
        Saav2Pad = 1,
        Saav2Vox = 2,       // 4
        Saav2Wf = 6,        // 4
        Saav2Stingers = 10, // 7
        MusicPad = 17,
        MusicRhythm = 18,    // 3
        MusicPipeSheet = 21, // 11
        MusicTo = 32,        // 12
        MusicPizzHarp = 44,  // 5
    };

    // Mode values written by track selection.
    std::uint8_t LeisSaavTrack = 1;
    std::uint8_t LeisSaav1Turn = 1;

  private:
    void LeisSaavPhase();
    void LeisMusicPhase();

    // Toggled whenever a LEIS_SAAV2 part or a long LEIS_MUSIC phase begins.
    std::uint8_t LeisPadOn = 0;

    ScheduleState voxGroup{};
    ScheduleState wfGroup{};
    ScheduleState stingerGroup{};
    ScheduleState rhythmGroup{};
    ScheduleState pipeSheetGroup{};
    ScheduleState toGroup{};
    ScheduleState pizzHarpGroup{};
};

} // namespace c3
