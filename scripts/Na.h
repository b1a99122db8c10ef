#pragma once
// The NA script (NA_M1): a held pad under hits, stingers and an orchestral group, and a long
// ordered melody that takes turns with the orchestra. It plays in both phases.

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class NaScript : public TableScript<35> {
  public:
    NaScript(Engine& engine, SharedProcedures& procedures)
        : TableScript(engine, procedures, Stems) {}

    void NaTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static const std::array<StemEntry, StemCount> Stems;
    // Table rows the steps name; every group is a run of consecutive rows from here.
    enum Stem : std::size_t {
        Pad = 0,
        Hits = 1,       // 6
        Stingers = 7,   // 5
        Orchestra = 12, // 5
        Melody = 17,    // 18
    };

    // Mode values written by track selection: none.

  private:
    void NaM1Phase();

    ScheduleState hitGroup{};
    ScheduleState stingerGroup{};
    ScheduleState orchestraGroup{};
    ScheduleState melodyGroup{};
};

} // namespace c3
