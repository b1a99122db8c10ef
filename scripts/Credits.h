#pragma once
// The end credits: track 25 plays "NA_SCENE12" and, with Auto advance on, goes on to track 26,
// which plays "TOHB_Endgame_Music"; after the last piece the player stops.

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class CreditsScript : public TableScript<2> {
  public:
    CreditsScript(Engine& engine, SharedProcedures& procedures)
        : TableScript(engine, procedures, Stems) {}

    void CreditsTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static const std::array<StemEntry, StemCount> Stems;
    enum Stem : std::size_t { ScenePiece = 0, EndgamePiece = 1 };

    // Mode values written by track selection: 0 the scene piece is due, 1 the endgame piece is
    // due (the due piece's row), 2 both have run their time, 3 finished.
    std::uint8_t CreditsPiece = 0;

  private:
    void StartScenePiece();
    void StartEndgamePiece();
};

} // namespace c3
