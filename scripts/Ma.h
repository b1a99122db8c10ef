#pragma once
// Track script module MaScript: stem table, group states and steps. Stub until its script lands.

#include "scripts/SharedProcedures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class MaScript {
  public:
    MaScript(Engine& engine, SharedProcedures& shared) : e(engine), shared(shared) {}

    void LemtTick();
    void MaTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    // Mode values written by track selection.
    std::uint8_t GhostPlayed = 0;
    std::uint8_t MaSection = 0;

  private:
    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
