/*
 * Runs one of two layered pieces, chosen by LeofSaavTrack, in phases that LeofTick flips whenever
 * WaitSeconds is 0. Stems are scheduled and started only while PhaseFlag is 0. The two pieces use
 * separate rows and separate ScheduleState members, so running one leaves the other's group
 * positions untouched.
 */
#include "scripts/Leof.h"

namespace c3 {

// The rows must stay in enum order: OsMusicFourteen starts at 10 and takes 14 rows, ending at 23,
// the last of the 24.
const std::array<StemEntry, LeofScript::StemCount> LeofScript::Stems = {
    // LEOF_SAAV
    Loop("LEOF_SAAV_pad", 40, 90, Held, 0), // SaavPad
    OneShot("LEOF_SAAV_drum1", 50),         // SaavDrums, at random
    OneShot("LEOF_SAAV_drum2", 50),
    OneShot("LEOF_SAAV_drum3", 50),
    OneShot("LEOF_SAAV_mldy1", 50), // SaavMelody, in order
    OneShot("LEOF_SAAV_mldy2", 50),
    OneShot("LEOF_SAAV_mldy3", 50),
    OneShot("LEOF_SAAV_tonal", 50),
    Loop("LEOF_SAAV_rhythm", 50, 60, 1800, 450), // SaavRhythm
    // LEOF_OS_MUSIC
    Loop("LEOF_OS_MUSIC_pad", 50, 90, Held, 0),   // OsMusicPad
    Loop("LEOF_OS_MUSIC_logs", 30, 120, 60, 180), // OsMusicFourteen, at random
    Loop("LEOF_OS_MUSIC_pizz1", 30, 0, 45, 180),
    OneShot("LEOF_OS_MUSIC_pizz2", 30),
    OneShot("LEOF_OS_MUSIC_drum1", 30),
    Loop("LEOF_OS_MUSIC_drum2", 30, 0, 120, 210),
    Loop("LEOF_OS_MUSIC_drum3", 30, 0, 120, 210),
    OneShot("LEOF_OS_MUSIC_perc1", 40),
    OneShot("LEOF_OS_MUSIC_perc2", 40),
    OneShot("LEOF_OS_MUSIC_perc3", 40),
    OneShot("LEOF_OS_MUSIC_perc4", 30),
    OneShot("LEOF_OS_MUSIC_perc5", 40),
    OneShot("LEOF_OS_MUSIC_zither1", 50),
    OneShot("LEOF_OS_MUSIC_zither2", 50),
    OneShot("LEOF_OS_MUSIC_zither3", 50),
};

void LeofScript::LeofTick() {
    if (shared.InSelectionWait()) return;
    if (e.WaitSeconds == 0) shared.TogglePhase();
    if (e.PhaseFlag == 0) {
        if (LeofSaavTrack == 1)
            LeofSaavPhase();
        else
            LeofOsMusicPhase();
    }
}

void LeofScript::LeofSaavPhase() {
    StartIfEmpty(SaavPad);
    e.ScheduleAtRandom(drumGroup, &stemSlots[SaavDrums], 3, 450, 900);
    StartLines(SaavDrums, 3);
    // The four members include LEOF_SAAV_tonal in row 7, which therefore follows the three mldy
    // stems in the cycle.
    e.ScheduleInOrder(melodyGroup, &stemSlots[SaavMelody], 4, 450, 900);
    StartLines(SaavMelody, 4);
    // With one member, the group simply brings the same loop back after a gap between 450 and 900.
    e.ScheduleInOrder(rhythmGroup, &stemSlots[SaavRhythm], 1, 450, 900);
    StartLine(SaavRhythm);
}

void LeofScript::LeofOsMusicPhase() {
    StartIfEmpty(OsMusicPad);
    // One ScheduleState covers all 14 rows, so they share a single gap instead of forming
    // independent layers.
    e.ScheduleAtRandom(fourteenGroup, &stemSlots[OsMusicFourteen], 14, 150, 600);
    StartLines(OsMusicFourteen, 14);
}

std::vector<std::string> LeofScript::StemNames() {
    return NamesOf(Stems);
}

} // namespace c3
