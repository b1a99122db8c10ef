#pragma once
// Track script module EnScript: stem table, group states and steps. Stub until its script lands.

#include "scripts/SharedProcedures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class EnScript {
  public:
    EnScript(Engine& engine, SharedProcedures& shared) : e(engine), shared(shared) {}

    void LeetTick();
    void EnTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    // Mode values written by track selection.
    std::uint8_t LeetGhostPlayed = 0;
    std::uint8_t EnSection = 0;

  private:
    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
