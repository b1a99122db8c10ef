#pragma once
// Track script module LeisScript: stem table, group states and steps. Stub until its script lands.

#include "scripts/SharedProcedures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class LeisScript {
  public:
    LeisScript(Engine& engine, SharedProcedures& shared) : e(engine), shared(shared) {}

    void LeisTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    // Mode values written by track selection.
    std::uint8_t LeisSaavTrack = 1;
    std::uint8_t LeisSaav1Turn = 1;

  private:
    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
