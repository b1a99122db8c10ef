#pragma once
// The MENU track: plays the menu stem once and, with Auto advance on, moves on when it has ended.

#include "scripts/SharedProcedures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class MenuScript {
  public:
    MenuScript(Engine& engine, SharedProcedures& procedures) : e(engine), shared(procedures) {}

    void MenuTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static constexpr StemEntry MenuStem = OneShot("TOHO_MUSIC2", 55);
    StemSlot MenuSlot;

    // Mode values written by track selection.
    std::uint8_t MenuStarted = 0;

  private:
    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
