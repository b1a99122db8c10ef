#include "scripts/Li.h"

namespace c3 {

const std::array<StemEntry, 6> LiScript::GhostStems = {
    OneShot("LI_THEME_ghost1", 15),    OneShot("LI_THEME_ghost2", 15),
    OneShot("LI_THEME_ghost3", 15),    OneShot("LI_THEME_ghost4", 15),
    OneShot("LI_THEME_ghostvox1", 15), OneShot("LI_THEME_ghostvox2", 15)};

const std::array<StemEntry, LiScript::StemCount> LiScript::Stems = {
    // The opening piece of track 13
    OneShot("LI_THEME_C", 65), // ThemeC
    // Section 1 (track 14)
    Loop("LI_THEME_pad1", 50, 90, Held, 0),                         // Pad1
    Loop("LI_THEME_rhythm1", 40, 360, 0 /* drawn at start */, 600), // Rhythm
    Loop("LI_THEME_rhythm2", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_rhythm2a", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_rhythm2b", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_rhythm2c", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_pad2", 50, 240, 900, 600), // Pad2
    OneShot("LI_THEME_wail", 50),             // Wail
    OneShot("LI_THEME_whine", 50),
    OneShot("LI_THEME_wf1", 77),
    OneShot("LI_THEME_wf2", 77),
    OneShot("LI_THEME_wf3", 77),
    OneShot("LI_THEME_wf4", 77),
    OneShot("LI_THEME_wf5", 77),
    OneShot("LI_THEME_wf6", 77),
    OneShot("LI_THEME_pipe1", 50), // Pipe
    OneShot("LI_THEME_pipe2", 50),
    OneShot("LI_THEME_mldy1", 37), // MelodyA
    OneShot("LI_THEME_mldy2", 37),
    OneShot("LI_THEME_mldy3", 37),
    OneShot("LI_THEME_mldy4", 37),
    OneShot("LI_THEME_mldy5", 37),
    OneShot("LI_THEME_mldy6", 37),
    OneShot("LI_THEME_mldy7", 37),
    OneShot("LI_THEME_mldyB1", 37), // MelodyB
    OneShot("LI_THEME_mldyB2", 37),
    OneShot("LI_THEME_mldyB3", 37),
    OneShot("LI_THEME_mldyB4", 37),
    // Section 2 (track 15)
    Loop("LI_M1_pad1", 50, 90, Held, 0), // M1Pad
    OneShot("LI_M1_ostinato", 30),       // M1Ostinato
    OneShot("LI_M1_perc1", 50),          // M1Perc
    OneShot("LI_M1_perc2", 50),
    OneShot("LI_M1_perc3", 50),
    OneShot("LI_M1_perc4", 50),
    OneShot("LI_M1_perc5", 50),
    OneShot("LI_M1_gtr1", 50),
    OneShot("LI_M1_gtr2", 50),
    OneShot("LI_M1_gtr3", 50),
    OneShot("LI_M1_stinger1", 50),
    OneShot("LI_M1_stinger2", 50),
    OneShot("LI_M1_stinger3", 50),
    OneShot("LI_M1_mldy1", 50), // M1Melody
    OneShot("LI_M1_mldy2", 50),
    OneShot("LI_M1_mldy3", 50),
    OneShot("LI_M1_mldy4", 50),
    // Section 3 (track 16)
    Loop("LI_M2_pad", 40, 90, Held, 0),     // M2Pad
    Loop("LI_M2_loop", 60, 240, 1800, 600), // M2Loop
    OneShot("LI_M2_drum1", 60),
    OneShot("LI_M2_drum2", 60),
    OneShot("LI_M2_stinger1", 60), // M2Stinger
    OneShot("LI_M2_stinger2", 60),
    OneShot("LI_M2_stinger3", 60),
    OneShot("LI_M2_stinger4", 60),
    OneShot("LI_M2_sfx1", 50), // M2Sfx
    Loop("LI_M2_sfx2", 50, 102, 204, 102),
    Loop("LI_M2_sfx3", 50, 84, 168, 84),
    OneShot("LI_M2_mldy1", 50), // M2Melody
    OneShot("LI_M2_mldy2", 50),
    OneShot("LI_M2_mldy3", 50),
    // Section 4 (track 17)
    Loop("LI_M3_pad", 50, 90, Held, 0),      // M3Pad
    Loop("LI_M3_bells1", 60, 150, 300, 150), // M3Bells1
    Loop("LI_M3_bells2", 60, 150, 300, 150), // M3Bells2
    Loop("LI_M3_bells3", 60, 150, 300, 150), // M3Bells3
    OneShot("LI_M3_stinger1", 60),           // M3Mixed
    OneShot("LI_M3_stinger2", 70),
    OneShot("LI_M3_stinger3", 70),
    OneShot("LI_M3_pipe1", 60),
    OneShot("LI_M3_pipe2", 60),
    OneShot("LI_M3_pipe3", 60),
    OneShot("LI_M3_pipe4", 60),
    OneShot("LI_M3_pipe5", 60),
    OneShot("LI_M3_pipe6", 60),
    OneShot("LI_M3_pipe7", 60),
    OneShot("LI_M3_pipe8", 60),
    OneShot("LI_M3_pipe9", 60),
    OneShot("LI_M3_pipe10", 60),
};

namespace {
const SuiteFrame Suite{2, 14, 202, 202};
} // namespace

std::vector<std::string> LiScript::StemNames() {
    std::vector<std::string> names = NamesOf(GhostStems);
    for (const auto& stem : Stems) names.emplace_back(stem.name);
    return names;
}

void LiScript::LeltTick() {
    shared.GhostTrackPass(GhostStems, ghostSlots, ghostGroup, 150, 300, LeltGhostPlayed);
}

void LiScript::LiTick() {
    if (!shared.SuitePass(Suite, LiSection, Stems[ThemeC], stemSlots[ThemeC])) return;
    switch (LiSection) {
    case 1: LiThemePhase(); break;
    case 2: LiM1Phase(); break;
    case 3: LiM2Phase(); break;
    case 4: LiM3Phase(); break;
    default: break;
    }
}

// Section 1: pad, rhythm loops in turn, melody passes of set A and B alternating with 6-12 stems
// of the wail group; melodies and the wail group never sound together.
void LiScript::LiThemePhase() {
    StartIfEmpty(Pad1);

    e.ScheduleInOrder(rhythmGroup, &stemSlots[Rhythm], 5, 900, 1800);
    for (std::size_t i = Rhythm; i < Rhythm + 5; ++i) StartLineWithDrawnHold(i, 1800, 3600);

    if (LiWailsLeft > 0 && !AnyBusy(MelodyA, 11)) {
        e.ScheduleInOrder(wailGroup, &stemSlots[Wail], 8, 300, 450);
        if (e.stemStarted()) LiWailsLeft -= 1;
    }
    StartLines(Wail, 8);

    e.ScheduleAtRandom(pad2Group, &stemSlots[Pad2], 1, 2700, 7200);
    StartLine(Pad2);

    e.ScheduleAtRandom(pipeGroup, &stemSlots[Pipe], 2, 1800, 5400);
    StartLines(Pipe, 2);

    if (LiWailsLeft > 0) return;
    if (AnyBusy(Wail, 10)) return; // the wail group and the pipes

    if (LiMelodySet == 0) {
        e.ScheduleInOrder(melodyAGroup, &stemSlots[MelodyA], 7, 300, 600);
        StartLines(MelodyA, 7);
    }
    if (LiMelodySet == 1) {
        e.ScheduleInOrder(melodyBGroup, &stemSlots[MelodyB], 4, 300, 600);
        StartLines(MelodyB, 4);
    }
    if (e.SequenceWrapped) {
        LiMelodySet = LiMelodySet == 0 ? 1 : 0;
        LiWailsLeft = static_cast<std::uint8_t>(6 + e.Random(7));
    }
}

// Section 2: melodies cued to the pad's start or loop restart.
void LiScript::LiM1Phase() {
    RequestStartIfEmpty(M1Pad);
    e.ScheduleInOrderOnCue(m1MelodyGroup, &stemSlots[M1Melody], 4, 900, 1800,
                           stemSlots[M1Pad].code(), StemSlot::CodeStartRequested);
    StartLine(M1Pad);

    e.ScheduleInOrder(m1OstinatoGroup, &stemSlots[M1Ostinato], 1, 2700, 5400);
    StartLine(M1Ostinato);

    e.ScheduleAtRandom(m1PercGroup, &stemSlots[M1Perc], 11, 450, 900);
    StartLines(M1Perc, 11);

    StartLines(M1Melody, 4);
}

// Section 3: the loop and the drums cued to the pad's start or loop restart.
void LiScript::LiM2Phase() {
    RequestStartIfEmpty(M2Pad);
    e.ScheduleAtRandomOnCue(m2LoopGroup, &stemSlots[M2Loop], 3, 900, 1800, stemSlots[M2Pad].code(),
                            StemSlot::CodeStartRequested);
    StartLines(M2Pad, 4); // the pad, the loop, the two drums

    e.ScheduleAtRandom(m2StingerGroup, &stemSlots[M2Stinger], 4, 900, 1800);
    StartLines(M2Stinger, 4);

    e.ScheduleAtRandom(m2SfxGroup, &stemSlots[M2Sfx], 3, 900, 1800);
    StartLines(M2Sfx, 3);

    e.ScheduleAtRandom(m2MelodyGroup, &stemSlots[M2Melody], 3, 1200, 1800);
    StartLines(M2Melody, 3);
}

// Section 4: pad, three independent bell loops, and a group of stingers and pipes.
void LiScript::LiM3Phase() {
    StartIfEmpty(M3Pad);

    e.ScheduleAtRandom(m3Bells1Group, &stemSlots[M3Bells1], 1, 900, 2700);
    StartLine(M3Bells1);
    e.ScheduleAtRandom(m3Bells2Group, &stemSlots[M3Bells2], 1, 900, 3600);
    StartLine(M3Bells2);
    e.ScheduleAtRandom(m3Bells3Group, &stemSlots[M3Bells3], 1, 900, 1800);
    StartLine(M3Bells3);

    e.ScheduleAtRandom(m3MixedGroup, &stemSlots[M3Mixed], 13, 300, 600);
    StartLines(M3Mixed, 13);
}

} // namespace c3
