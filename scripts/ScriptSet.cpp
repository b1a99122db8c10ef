#include "scripts/ScriptSet.h"

#include <set>

namespace c3 {

ScriptSet::ScriptSet(Engine& e)
    : engine(e), shared(e), menu(e, shared), leis(e, shared), leof(e, shared), ma(e, shared),
      li(e, shared), en(e, shared), na(e, shared), credits(e, shared) {
    engine.setSuiteSwitches(this);
}

void ScriptSet::SelectTrack(int n) {
    auto script = [this](auto method, auto* module) {
        engine.CurrentScriptTick = [module, method] { (module->*method)(); };
    };
    // clang-format off
    switch (n) {
    case 0: script(&MenuScript::MenuTick, &menu); menu.MenuStarted = 0; break;
    case 1: script(&LeisScript::LeisTick, &leis); leis.LeisSaavTrack = 1; leis.LeisSaav1Turn = 0; break;
    case 2: script(&LeisScript::LeisTick, &leis); leis.LeisSaavTrack = 1; leis.LeisSaav1Turn = 1; break;
    case 3: script(&LeofScript::LeofTick, &leof); leof.LeofSaavTrack = 1; break;
    case 4: script(&LeofScript::LeofTick, &leof); leof.LeofSaavTrack = 0; break;
    case 5: script(&LeisScript::LeisTick, &leis); leis.LeisSaavTrack = 0; break;
    case 6: script(&MaScript::LemtTick, &ma); ma.GhostPlayed = 0; break;
    case 7: case 8: case 9: case 10: case 11:
        script(&MaScript::MaTick, &ma); ma.MaSection = static_cast<std::uint8_t>(n - 7); break;
    case 12: script(&LiScript::LeltTick, &li); li.LeltGhostPlayed = 0; break;
    case 13: case 14: case 15: case 16: case 17:
        script(&LiScript::LiTick, &li); li.LiSection = static_cast<std::uint8_t>(n - 13); break;
    case 18: script(&EnScript::LeetTick, &en); en.LeetGhostPlayed = 0; break;
    case 19: case 20: case 21: case 22: case 23:
        script(&EnScript::EnTick, &en); en.EnSection = static_cast<std::uint8_t>(n - 19); break;
    case 24: script(&NaScript::NaTick, &na); break;
    case 25: script(&CreditsScript::CreditsTick, &credits); credits.CreditsPiece = 0; break;
    case 26: script(&CreditsScript::CreditsTick, &credits); credits.CreditsPiece = 1; break;
    default: break;
    }
    // clang-format on
}

int ScriptSet::SuiteSwitchFor(int currentTrack) const {
    if (currentTrack == 1 && leis.LeisSaav1Turn != 0) return 2;
    if (currentTrack == 7 && ma.MaSection == 1) return 8;
    if (currentTrack == 13 && li.LiSection == 1) return 14;
    if (currentTrack == 19 && en.EnSection == 1) return 20;
    return -1;
}

std::vector<std::string> ScriptSet::StemNamesFor(int n) {
    if (n == 0) return MenuScript::StemNames();
    if (n == 1 || n == 2 || n == 5) return LeisScript::StemNames();
    if (n == 3 || n == 4) return LeofScript::StemNames();
    if (n >= 6 && n <= 11) return MaScript::StemNames();
    if (n >= 12 && n <= 17) return LiScript::StemNames();
    if (n >= 18 && n <= 23) return EnScript::StemNames();
    if (n == 24) return NaScript::StemNames();
    if (n == 25 || n == 26) return CreditsScript::StemNames();
    return {};
}

std::vector<std::string> ScriptSet::AllStemNames() const {
    std::vector<std::string> all;
    std::set<std::string> seen;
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
