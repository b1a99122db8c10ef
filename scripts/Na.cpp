#include "scripts/Na.h"

namespace c3 {

const std::array<StemEntry, NaScript::StemCount> NaScript::Stems = {
    Loop("NA_M1_pad1", 50, 90, Held, 0), // Pad
    OneShot("NA_M1_hit1", 40),           // Hits, at random
    OneShot("NA_M1_hit2", 40),
    OneShot("NA_M1_hit3", 40),
    OneShot("NA_M1_hit4", 40),
    OneShot("NA_M1_hit5", 40),
    OneShot("NA_M1_hit6", 40),
    OneShot("NA_M1_stinger1", 45), // Stingers, at random
    OneShot("NA_M1_stinger2", 45),
    OneShot("NA_M1_stinger3", 45),
    OneShot("NA_M1_stinger4", 45),
    OneShot("NA_M1_stinger5", 45),
    Loop("NA_M1_orchloop1", 45, 120, 255, 150), // Orchestra, at random
    Loop("NA_M1_orchloop2", 25, 0, 255, 360),
    Loop("NA_M1_orchloop3", 25, 0, 180, 360),
    OneShot("NA_M1_choir1", 25),
    OneShot("NA_M1_choir2", 35),
    OneShot("NA_M1_mldyA1", 20), // Melody, in order
    OneShot("NA_M1_mldyA2", 20),
    OneShot("NA_M1_mldyA3", 20),
    OneShot("NA_M1_mldyB1", 20),
    OneShot("NA_M1_mldyB2", 20),
    OneShot("NA_M1_mldyB3", 20),
    OneShot("NA_M1_mldyC1", 40),
    OneShot("NA_M1_mldyD1", 40),
    OneShot("NA_M1_mldyE1", 40),
    OneShot("NA_M1_saavA1", 30),
    OneShot("NA_M1_saavA2", 30),
    OneShot("NA_M1_saavA3", 30),
    OneShot("NA_M1_saavB1", 45),
    OneShot("NA_M1_saavB2", 45),
    OneShot("NA_M1_saavB3", 45),
    OneShot("NA_M1_saavB4", 45),
    OneShot("NA_M1_saavB5", 45),
    OneShot("NA_M1_saavB6", 45),
};

void NaScript::NaTick() {
    // This track offers no hologram voice. A group left by an MA, LI or EN track would otherwise
    // make one due at the first rest after Auto advance is switched on, and with no script to
    // play it the advance would never come.
    e.HologramGroup = 0;

    if (shared.InSelectionWait()) return;

    if (e.WaitSeconds == 0) {
        if (e.AutoAdvance) {
            shared.TogglePhase();
        } else if (e.PhaseFlag == 1) {
            // Without Auto advance the phases only keep time: nothing fades.
            e.WaitSeconds = 720;
            e.PhaseFlag = 0;
            shared.TracePhase();
        } else {
            e.WaitSeconds = 200;
            e.PhaseFlag = 1;
            shared.TracePhase();
        }
    }

    NaM1Phase();
}

void NaScript::NaM1Phase() {
    StartIfEmpty(Pad);
    e.ScheduleAtRandom(hitGroup, &stemSlots[Hits], 6, 750, 1500);
    StartLines(Hits, 6);
    e.ScheduleAtRandom(stingerGroup, &stemSlots[Stingers], 5, 600, 1500);
    StartLines(Stingers, 5);
    // The orchestra and the melody take turns: each waits while the other sounds.
    if (!AnyBusy(Melody, 18))
        e.ScheduleAtRandom(orchestraGroup, &stemSlots[Orchestra], 5, 900, 1800);
    StartLines(Orchestra, 5);
    if (!AnyBusy(Orchestra, 5)) e.ScheduleInOrder(melodyGroup, &stemSlots[Melody], 18, 900, 1800);
    StartLines(Melody, 18);
}

std::vector<std::string> NaScript::StemNames() {
    return NamesOf(Stems);
}

} // namespace c3
