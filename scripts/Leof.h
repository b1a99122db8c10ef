#pragma once
// Track script module LeofScript: stem table, group states and steps. Stub until its script lands.

#include "scripts/SharedProcedures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class LeofScript {
  public:
    LeofScript(Engine& engine, SharedProcedures& shared) : e(engine), shared(shared) {}

    void LeofTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    // Mode values written by track selection.
    std::uint8_t LeofSaavTrack = 0;

  private:
    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
