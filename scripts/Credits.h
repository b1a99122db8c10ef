#pragma once
// Track script module CreditsScript: stem table, group states and steps. Stub until its script lands.

#include "scripts/SharedProcedures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class CreditsScript {
  public:
    CreditsScript(Engine& engine, SharedProcedures& shared) : e(engine), shared(shared) {}

    void CreditsTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    // Mode values written by track selection.
    std::uint8_t CreditsPiece = 0;

  private:
    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
