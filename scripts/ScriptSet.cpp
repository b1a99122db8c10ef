/*
 * Turns a track number into a running script. One table row per track names the script and the
 * mode values to write; a selection hands that script's tick to the engine, then writes the values
 * into the module. The suite switch reads the same module fields back after the scripts have moved
 * them on. The stem name queries are static and change no script state.
 */
#include "scripts/ScriptSet.h"

#include <set>

namespace c3 {

namespace {

// The script a catalogue row runs. The ghost tracks run in the module of their suite.
enum class Script { Menu, Leis, Leof, Lemt, Ma, Lelt, Li, Leet, En, Na, Credits };

// Marks a value that selection must leave alone: NA has no mode value, and a row without a turn
// keeps the LeisSaav1Turn of an earlier selection.
constexpr int None = -1;

// One row of the track catalogue: its script and the mode values selection writes. mode is the
// script's one mode value (MenuStarted, LeisSaavTrack, LeofSaavTrack, a ghost track's played
// flag, a suite's section, CreditsPiece); turn is LEIS's second (LeisSaav1Turn).
struct CatalogueRow {
    Script script;
    int mode = None;
    int turn = None;
};

// The row index is the track number, so the order must match DefaultTrackNames and the numbers
// written out in SuiteSwitchFor. A row left out still compiles: the array then ends in a Menu row
// with None.
constexpr std::array<CatalogueRow, TrackCount> Catalogue = {{
    {Script::Menu, 0},    // MENU
    {Script::Leis, 1, 0}, // LEIS_SAAV1
    {Script::Leis, 1, 1}, // LEIS_SAAV2
    {Script::Leof, 1},    // LEOF_SAAV
    {Script::Leof, 0},    // LEOF_OS_MUSIC
    {Script::Leis, 0},    // LEIS_MUSIC
    {Script::Lemt, 0},    // LEMT
    {Script::Ma, 0},      // MA_THEME_Full
    {Script::Ma, 1},      // MA_THEME
    {Script::Ma, 2},      // MA_M1
    {Script::Ma, 3},      // MA_M2
    {Script::Ma, 4},      // MA_M3
    {Script::Lelt, 0},    // LELT
    {Script::Li, 0},      // LI_THEME_Full
    {Script::Li, 1},      // LI_THEME
    {Script::Li, 2},      // LI_M1
    {Script::Li, 3},      // LI_M2
    {Script::Li, 4},      // LI_M3
    {Script::Leet, 0},    // LEET
    {Script::En, 0},      // EN_THEME_Full
    {Script::En, 1},      // EN_THEME
    {Script::En, 2},      // EN_M1
    {Script::En, 3},      // EN_M2
    {Script::En, 4},      // EN_M3
    {Script::Na},         // NA_M1
    {Script::Credits, 0}, // NA_SCENE12
    {Script::Credits, 1}, // End Credits
}};

std::vector<std::string> StemNamesOf(Script script) {
    switch (script) {
    case Script::Menu: return MenuScript::StemNames();
    case Script::Leis: return LeisScript::StemNames();
    case Script::Leof: return LeofScript::StemNames();
    case Script::Lemt:
    case Script::Ma: return MaScript::StemNames();
    case Script::Lelt:
    case Script::Li: return LiScript::StemNames();
    case Script::Leet:
    case Script::En: return EnScript::StemNames();
    case Script::Na: return NaScript::StemNames();
    case Script::Credits: return CreditsScript::StemNames();
    }
    return {};
}

// The callable holds the module by reference, so the ScriptSet must live as long as the engine may
// run it.
template <typename Module>
void MakeCurrent(Engine& engine, void (Module::*tick)(), Module& module) {
    engine.setCurrentScriptTick([&module, tick] { (module.*tick)(); });
}

} // namespace

// shared is declared ahead of the modules because each is constructed with it. The engine is given
// this object's address, so the set must stay where it is.
ScriptSet::ScriptSet(Engine& e)
    : engine(e), shared(e), menu(e, shared), leis(e, shared), leof(e, shared), ma(e, shared),
      li(e, shared), en(e, shared), na(e, shared), credits(e, shared) {
    engine.setSuiteSwitches(this);
}

void ScriptSet::SelectTrack(int n) {
    if (n < 0 || n >= TrackCount) return;
    const CatalogueRow& row = Catalogue[static_cast<std::size_t>(n)];
    // For NA this turns -1 into 255, but its case writes no mode.
    const auto mode = static_cast<std::uint8_t>(row.mode);
    switch (row.script) {
    case Script::Menu:
        MakeCurrent(engine, &MenuScript::MenuTick, menu);
        // Zero makes MenuTick start the stem again, once its slot is empty.
        menu.MenuStarted = mode;
        break;
    case Script::Leis:
        MakeCurrent(engine, &LeisScript::LeisTick, leis);
        leis.LeisSaavTrack = mode;
        if (row.turn != None) leis.LeisSaav1Turn = static_cast<std::uint8_t>(row.turn);
        break;
    case Script::Leof:
        MakeCurrent(engine, &LeofScript::LeofTick, leof);
        leof.LeofSaavTrack = mode;
        break;
    case Script::Lemt:
        MakeCurrent(engine, &MaScript::LemtTick, ma);
        ma.GhostPlayed = mode;
        break;
    case Script::Ma:
        MakeCurrent(engine, &MaScript::MaTick, ma);
        ma.MaSection = mode;
        break;
    case Script::Lelt:
        MakeCurrent(engine, &LiScript::LeltTick, li);
        li.LeltGhostPlayed = mode;
        break;
    case Script::Li:
        MakeCurrent(engine, &LiScript::LiTick, li);
        li.LiSection = mode;
        break;
    case Script::Leet:
        MakeCurrent(engine, &EnScript::LeetTick, en);
        en.LeetGhostPlayed = mode;
        break;
    case Script::En:
        MakeCurrent(engine, &EnScript::EnTick, en);
        en.EnSection = mode;
        break;
    case Script::Na: MakeCurrent(engine, &NaScript::NaTick, na); break;
    case Script::Credits:
        MakeCurrent(engine, &CreditsScript::CreditsTick, credits);
        credits.CreditsPiece = mode;
        break;
    }
}

// The numbers are catalogue rows. Selecting track 7 writes MaSection 0 and the answer is -1; once
// the section has moved on to 1 it is 8. For track 1 the selection writes turn 0, so any other
// value means the turn has changed since.
int ScriptSet::SuiteSwitchFor(int currentTrack) const {
    if (currentTrack == 1 && leis.LeisSaav1Turn != 0) return 2;
    if (currentTrack == 7 && ma.MaSection == 1) return 8;
    if (currentTrack == 13 && li.LiSection == 1) return 14;
    if (currentTrack == 19 && en.EnSection == 1) return 20;
    return -1;
}

// A ghost track gets the table of its whole suite: n = 6, LEMT, gives MaScript's names.
std::vector<std::string> ScriptSet::StemNamesFor(int n) {
    if (n < 0 || n >= TrackCount) return {};
    return StemNamesOf(Catalogue[static_cast<std::size_t>(n)].script);
}

std::vector<std::string> ScriptSet::AllStemNames() {
    std::vector<std::string> all;
    std::set<std::string> seen;
    // A name found in two tables keeps the place where it first came up.
    auto add = [&](const std::vector<std::string>& names) {
        for (const auto& n : names)
            if (seen.insert(n).second) all.push_back(n);
    };
    add(MenuScript::StemNames());
    add({SharedProcedures::HologramStems.begin(), SharedProcedures::HologramStems.end()});
    add(LeisScript::StemNames());
    add(LeofScript::StemNames());
    add(MaScript::StemNames());
    add(LiScript::StemNames());
    add(EnScript::StemNames());
    add(NaScript::StemNames());
    add(CreditsScript::StemNames());
    return all;
}

} // namespace c3
