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

class MaScript {
  public:
    MaScript(Engine& engine, SharedProcedures& procedures) : e(engine), shared(procedures) {}

    void LemtTick();
    void MaTick();

    // Every stem name this module can play, in table order (for the demo data set).
    static std::vector<std::string> StemNames();

    static constexpr std::size_t StemCount = 77;

    // Table indices the steps name; every group is a run of consecutive entries from here.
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

    // Module state: zero at program start and never reset, so every group carries on where it
    // stopped when a track is selected again.
    std::uint8_t MaMelodySet = 0;
    std::uint8_t MaMelodySetDone = 0;
    std::uint16_t MaMelodyGapMin = 0;
    std::uint16_t MaMelodyGapMax = 0;
    std::uint16_t MaCuePad = 0;

    std::array<StemSlot, StemCount> slots{};

    // Section 1 (track 8).
    ScheduleState ThemePadPair{};
    ScheduleState ThemeOstinatoGroup{};
    ScheduleState ThemePad2Group{};
    ScheduleState ThemeBassGroup{};
    ScheduleState ThemeStingerGroup{};
    ScheduleState ThemeHarpGroup{};
    ScheduleState ThemePercGroup{};
    ScheduleState ThemeMelodyGroup{};
    // Section 2 (track 9).
    ScheduleState M1MelodyGroup{};
    ScheduleState M1StingerGroup{};
    ScheduleState M1MetalGroup{};
    ScheduleState M1HitGroup{};
    ScheduleState M1SquealGroup{};
    // Section 3 (track 10).
    ScheduleState M2OstinatoGroup{};
    ScheduleState M2MelodySet1Group{};
    ScheduleState M2SeagullGroup{};
    ScheduleState M2BelltreeGroup{};
    ScheduleState M2MelodySet0Group{};
    // Section 4 (track 11).
    ScheduleState M3PadPair{};
    ScheduleState M3MelodyGroup{};
    ScheduleState M3PercGroup{};
    ScheduleState M3StingerGroup{};

    // The ghost track's own slot for "MA_THEME_ghost", apart from the table's.
    StemSlot GhostTrackSlot{};
    ScheduleState GhostTrackGroup{};

  private:
    void MaStartFullTheme();
    void MaThemePhase();
    void MaM1Phase();
    void MaM2Phase();
    void MaM3Phase();

    void InOrder(ScheduleState& group, std::size_t first, std::uint16_t count, std::uint16_t minGap,
                 std::uint16_t maxGap);
    void AtRandom(ScheduleState& group, std::size_t first, std::uint16_t count,
                  std::uint16_t minGap, std::uint16_t maxGap);
    void InOrderOnCue(ScheduleState& group, std::size_t first, std::uint16_t count,
                      std::uint16_t minGap, std::uint16_t maxGap, std::size_t cue);
    void OneShot(std::size_t stem, std::uint8_t volume);
    void OneShots(std::size_t first, std::size_t count, std::uint8_t volume);
    void Loop(std::size_t stem, std::uint8_t volume, std::uint16_t fadeIn, std::uint16_t hold,
              std::uint16_t fadeOut);
    std::uint16_t DrawHold(std::uint16_t base, std::uint16_t spread);

    Engine& e;
    SharedProcedures& shared;
};

} // namespace c3
