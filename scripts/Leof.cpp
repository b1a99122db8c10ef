#include "scripts/Leof.h"

namespace c3 {

const std::array<StemEntry, LeofScript::StemCount> LeofScript::Stems = {
    // LEOF_SAAV
    Loop("LEOF_SAAV_pad", 40, 90, Held, 0), // 0
    OneShot("LEOF_SAAV_drum1", 50),         // 1-3 drum, at random
    OneShot("LEOF_SAAV_drum2", 50),
    OneShot("LEOF_SAAV_drum3", 50),
    OneShot("LEOF_SAAV_mldy1", 50), // 4-7 melody, in order
    OneShot("LEOF_SAAV_mldy2", 50),
    OneShot("LEOF_SAAV_mldy3", 50),
    OneShot("LEOF_SAAV_tonal", 50),
    Loop("LEOF_SAAV_rhythm", 50, 60, 1800, 450), // 8 rhythm
    // LEOF_OS_MUSIC
    Loop("LEOF_OS_MUSIC_pad", 50, 90, Held, 0),   // 9
    Loop("LEOF_OS_MUSIC_logs", 30, 120, 60, 180), // 10-23 the fourteen-stem group, at random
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
    if (e.TrackJustSelected) {
        if (e.WaitSeconds > 0) return;
        e.TrackJustSelected = false;
    }
    if (e.WaitSeconds == 0) shared.TogglePhase();
    if (e.PhaseFlag == 0) {
        if (LeofSaavTrack == 1)
            LeofSaavPhase();
        else
            LeofOsMusicPhase();
    }
}

void LeofScript::LeofSaavPhase() {
    if (slots[0].isEmpty()) {
        slots[0].requestStart();
        StartLine(0);
    }
    e.ScheduleAtRandom(drumGroup, &slots[1], 3, 450, 900);
    StartLines(1, 3);
    e.ScheduleInOrder(melodyGroup, &slots[4], 4, 450, 900);
    StartLines(4, 4);
    e.ScheduleInOrder(rhythmGroup, &slots[8], 1, 450, 900);
    StartLines(8, 1);
}

void LeofScript::LeofOsMusicPhase() {
    if (slots[9].isEmpty()) {
        slots[9].requestStart();
        StartLine(9);
    }
    e.ScheduleAtRandom(fourteenGroup, &slots[10], 14, 150, 600);
    StartLines(10, 14);
}

std::vector<std::string> LeofScript::StemNames() {
    return NamesOf(Stems);
}

} // namespace c3
