#pragma once
// Track script module MaScript: the MA suite (tracks 7 to 11, MaTick) and the LEMT ghost track
// (track 6, LemtTick). Stem table and steps in Ma.cpp.

#include "scripts/SharedProcedures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace c3 {

class MaScript : public TableScript<77> {
  public:
    MaScript(Engine& engine, SharedProcedures& procedures)
        : TableScript(engine, procedures, Stems) {}

    void LemtTick();
    void MaTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static const std::array<StemEntry, StemCount> Stems;
    // The ghost track's own table and slot for "MA_THEME_ghost", apart from the suite's.
    static const std::array<StemEntry, 1> GhostStems;
    std::array<StemSlot, 1> ghostSlots{};

    // Table rows the steps name; every group is a run of consecutive rows from here.
    enum Stem : std::size_t {
        ThemePad1 = 0,
        ThemeGhost = 1,
        ThemePad2 = 2,
        ThemeFull = 3,
        ThemeBass = 4,
        ThemeOstinato = 5,
        ThemeStingers = 6, // 8: stinger1-5, chime1-3
        ThemeHarp = 14,
        ThemePerc = 15,   // 5
        ThemeMelody = 20, // 11: mldy1-5, mldyB1-3, mldyC1-3
        M1Pad = 31,
        M1Stingers = 32, // 2
        M1Metal = 34,    // 3
        M1Hits = 37,     // 4
        M1Squeals = 41,  // 3
        M1Melody = 44,   // 3
        M2Pad = 47,
        M2Ostinato = 48,
        M2Seagulls = 49,   // 3
        M2Belltrees = 52,  // 3
        M2MelodySet0 = 55, // 5: mldy1_1-mldy1_5
        M2MelodySet1 = 60, // 5: mldy2-mldy6
        M3Pad1 = 65,
        M3Pad2 = 66,
        M3Perc = 67,     // 3
        M3Stingers = 70, // 4: stinger1-3, bell
        M3Melody = 74,   // 3
    };

    // Mode values written by track selection.
    std::uint8_t GhostPlayed = 0;
    std::uint8_t MaSection = 0;

    // The row of the section 4 pad the melody line follows (0 before section 4 has run).
    std::uint16_t cuePad() const { return MaCuePad; }

  private:
    void MaThemePhase();
    void MaM1Phase();
    void MaM2Phase();
    void MaM3Phase();

    // Module state: zero at program start and never reset, so every group carries on where it
    // stopped when a track is selected again.
    std::uint8_t MaMelodySet = 0;
    std::uint8_t MaMelodySetDone = 0;
    std::uint16_t MaMelodyGapMin = 0;
    std::uint16_t MaMelodyGapMax = 0;
    std::uint16_t MaCuePad = 0;

    ScheduleState ghostGroup{};
    // Section 1 (track 8)
    ScheduleState themePadPairGroup{}, themeOstinatoGroup{}, themePad2Group{}, themeBassGroup{},
        themeStingerGroup{}, themeHarpGroup{}, themePercGroup{}, themeMelodyGroup{};
    // Section 2 (track 9)
    ScheduleState m1MelodyGroup{}, m1StingerGroup{}, m1MetalGroup{}, m1HitGroup{}, m1SquealGroup{};
    // Section 3 (track 10)
    ScheduleState m2OstinatoGroup{}, m2MelodySet1Group{}, m2SeagullGroup{}, m2BelltreeGroup{},
        m2MelodySet0Group{};
    // Section 4 (track 11)
    ScheduleState m3PadPairGroup{}, m3MelodyGroup{}, m3PercGroup{}, m3StingerGroup{};
};

} // namespace c3
