#pragma once
// The track catalogue and every script module of one run. A test or the renderer creates a fresh
// set; the program creates exactly one. Script state starts at zero and is never reset.

#include "scripts/Credits.h"
#include "scripts/En.h"
#include "scripts/Leis.h"
#include "scripts/Leof.h"
#include "scripts/Li.h"
#include "scripts/Ma.h"
#include "scripts/Menu.h"
#include "scripts/Na.h"
#include "scripts/SharedProcedures.h"

#include <array>
#include <string>
#include <vector>

namespace c3 {

inline constexpr int TrackCount = 27;

inline constexpr std::array<const char*, TrackCount> DefaultTrackNames = {
    "MENU",  "LEIS_SAAV1",    "LEIS_SAAV2", "LEOF_SAAV", "LEOF_OS_MUSIC", "LEIS_MUSIC",
    "LEMT",  "MA_THEME_Full", "MA_THEME",   "MA_M1",     "MA_M2",         "MA_M3",
    "LELT",  "LI_THEME_Full", "LI_THEME",   "LI_M1",     "LI_M2",         "LI_M3",
    "LEET",  "EN_THEME_Full", "EN_THEME",   "EN_M1",     "EN_M2",         "EN_M3",
    "NA_M1", "NA_SCENE12",    "End Credits"};

class ScriptSet final : public SuiteSwitches {
  public:
    explicit ScriptSet(Engine& engine);

    // The scripts' share of a selection, after the player has set the wait and faded the old
    // voices: makes row n's script the current one and writes the mode values of its row.
    void SelectTrack(int n);

    int SuiteSwitchFor(int currentTrack) const override;

    // Every stem name of every script table, each once, in table order.
    static std::vector<std::string> AllStemNames();
    // The stem names of the table whose script row n runs (empty outside the list), so a
    // selection can have them decoded during its wait.
    static std::vector<std::string> StemNamesFor(int n);

    Engine& engine;
    SharedProcedures shared;
    MenuScript menu;
    LeisScript leis;
    LeofScript leof;
    MaScript ma;
    LiScript li;
    EnScript en;
    NaScript na;
    CreditsScript credits;
};

} // namespace c3
