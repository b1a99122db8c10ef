#include "scripts/Li.h"

namespace c3 {

const std::array<StemEntry, 6> LiScript::GhostStems = {
    OneShot("LI_THEME_ghost1", 15),    OneShot("LI_THEME_ghost2", 15),
    OneShot("LI_THEME_ghost3", 15),    OneShot("LI_THEME_ghost4", 15),
    OneShot("LI_THEME_ghostvox1", 15), OneShot("LI_THEME_ghostvox2", 15)};

const std::array<StemEntry, LiScript::StemCount> LiScript::Stems = {
    // 0: the opening piece of track 13
    OneShot("LI_THEME_C", 65),
    // 1-28: section 1 (track 14)
    Loop("LI_THEME_pad1", 50, 90, Held, 0),
    Loop("LI_THEME_rhythm1", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_rhythm2", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_rhythm2a", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_rhythm2b", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_rhythm2c", 40, 360, 0 /* drawn at start */, 600),
    Loop("LI_THEME_pad2", 50, 240, 900, 600),
    OneShot("LI_THEME_wail", 50),
    OneShot("LI_THEME_whine", 50),
    OneShot("LI_THEME_wf1", 77),
    OneShot("LI_THEME_wf2", 77),
    OneShot("LI_THEME_wf3", 77),
    OneShot("LI_THEME_wf4", 77),
    OneShot("LI_THEME_wf5", 77),
    OneShot("LI_THEME_wf6", 77),
    OneShot("LI_THEME_pipe1", 50),
    OneShot("LI_THEME_pipe2", 50),
    OneShot("LI_THEME_mldy1", 37),
    OneShot("LI_THEME_mldy2", 37),
    OneShot("LI_THEME_mldy3", 37),
    OneShot("LI_THEME_mldy4", 37),
    OneShot("LI_THEME_mldy5", 37),
    OneShot("LI_THEME_mldy6", 37),
    OneShot("LI_THEME_mldy7", 37),
    OneShot("LI_THEME_mldyB1", 37),
    OneShot("LI_THEME_mldyB2", 37),
    OneShot("LI_THEME_mldyB3", 37),
    OneShot("LI_THEME_mldyB4", 37),
    // 29-45: section 2 (track 15)
    Loop("LI_M1_pad1", 50, 90, Held, 0),
    OneShot("LI_M1_ostinato", 30),
    OneShot("LI_M1_perc1", 50),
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
    OneShot("LI_M1_mldy1", 50),
    OneShot("LI_M1_mldy2", 50),
    OneShot("LI_M1_mldy3", 50),
    OneShot("LI_M1_mldy4", 50),
    // 46-59: section 3 (track 16)
    Loop("LI_M2_pad", 40, 90, Held, 0),
    Loop("LI_M2_loop", 60, 240, 1800, 600),
    OneShot("LI_M2_drum1", 60),
    OneShot("LI_M2_drum2", 60),
    OneShot("LI_M2_stinger1", 60),
    OneShot("LI_M2_stinger2", 60),
    OneShot("LI_M2_stinger3", 60),
    OneShot("LI_M2_stinger4", 60),
    OneShot("LI_M2_sfx1", 50),
    Loop("LI_M2_sfx2", 50, 102, 204, 102),
    Loop("LI_M2_sfx3", 50, 84, 168, 84),
    OneShot("LI_M2_mldy1", 50),
    OneShot("LI_M2_mldy2", 50),
    OneShot("LI_M2_mldy3", 50),
    // 60-76: section 4 (track 17)
    Loop("LI_M3_pad", 50, 90, Held, 0),
    Loop("LI_M3_bells1", 60, 150, 300, 150),
    Loop("LI_M3_bells2", 60, 150, 300, 150),
    Loop("LI_M3_bells3", 60, 150, 300, 150),
    OneShot("LI_M3_stinger1", 60),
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
// Table indices of the slots the steps name.
constexpr std::size_t ThemeC = 0;
constexpr std::size_t Pad1 = 1, Rhythm = 2, Pad2 = 7, Wail = 8, Pipe = 16, MelodyA = 18,
                      MelodyB = 25;
constexpr std::size_t M1Pad = 29, M1Ostinato = 30, M1Perc = 31, M1Melody = 42;
constexpr std::size_t M2Pad = 46, M2Loop = 47, M2Stinger = 50, M2Sfx = 54, M2Melody = 57;
constexpr std::size_t M3Pad = 60, M3Bells1 = 61, M3Bells2 = 62, M3Bells3 = 63, M3Mixed = 64;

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
    if (!shared.SuitePass(Suite, LiSection, Stems[ThemeC], slots[ThemeC])) return;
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
    if (slots[Pad1].isEmpty()) {
        slots[Pad1].requestStart();
        StartLine(Pad1);
    }

    e.ScheduleInOrder(rhythmGroup, &slots[Rhythm], 5, 900, 1800);
    for (std::size_t i = Rhythm; i < Rhythm + 5; ++i) StartLineWithDrawnHold(i, 1800, 3600);

    if (LiWailsLeft > 0 && !AnyBusy(MelodyA, 11)) {
        e.ScheduleInOrder(wailGroup, &slots[Wail], 8, 300, 450);
        if (e.stemStarted()) LiWailsLeft -= 1;
    }
    StartLines(Wail, 8);

    e.ScheduleAtRandom(pad2Group, &slots[Pad2], 1, 2700, 7200);
    StartLine(Pad2);

    e.ScheduleAtRandom(pipeGroup, &slots[Pipe], 2, 1800, 5400);
    StartLines(Pipe, 2);

    if (LiWailsLeft > 0) return;
    if (AnyBusy(Wail, 10)) return; // the wail group and the pipes

    if (LiMelodySet == 0) {
        e.ScheduleInOrder(melodyAGroup, &slots[MelodyA], 7, 300, 600);
        StartLines(MelodyA, 7);
    }
    if (LiMelodySet == 1) {
        e.ScheduleInOrder(melodyBGroup, &slots[MelodyB], 4, 300, 600);
        StartLines(MelodyB, 4);
    }
    if (e.SequenceWrapped) {
        LiMelodySet = LiMelodySet == 0 ? 1 : 0;
        LiWailsLeft = static_cast<std::uint8_t>(6 + e.Random(7));
    }
}

// Section 2: melodies cued to the pad's start or loop restart.
void LiScript::LiM1Phase() {
    if (slots[M1Pad].isEmpty()) slots[M1Pad].requestStart();
    e.ScheduleInOrderOnCue(m1MelodyGroup, &slots[M1Melody], 4, 900, 1800, slots[M1Pad].code(),
                           StemSlot::CodeStartRequested);
    StartLine(M1Pad);

    e.ScheduleInOrder(m1OstinatoGroup, &slots[M1Ostinato], 1, 2700, 5400);
    StartLine(M1Ostinato);

    e.ScheduleAtRandom(m1PercGroup, &slots[M1Perc], 11, 450, 900);
    StartLines(M1Perc, 11);

    StartLines(M1Melody, 4);
}

// Section 3: the loop and the drums cued to the pad's start or loop restart.
void LiScript::LiM2Phase() {
    if (slots[M2Pad].isEmpty()) slots[M2Pad].requestStart();
    e.ScheduleAtRandomOnCue(m2LoopGroup, &slots[M2Loop], 3, 900, 1800, slots[M2Pad].code(),
                            StemSlot::CodeStartRequested);
    StartLines(M2Pad, 4); // the pad, the loop, the two drums

    e.ScheduleAtRandom(m2StingerGroup, &slots[M2Stinger], 4, 900, 1800);
    StartLines(M2Stinger, 4);

    e.ScheduleAtRandom(m2SfxGroup, &slots[M2Sfx], 3, 900, 1800);
    StartLines(M2Sfx, 3);

    e.ScheduleAtRandom(m2MelodyGroup, &slots[M2Melody], 3, 1200, 1800);
    StartLines(M2Melody, 3);
}

// Section 4: pad, three independent bell loops, and a group of stingers and pipes.
void LiScript::LiM3Phase() {
    if (slots[M3Pad].isEmpty()) {
        slots[M3Pad].requestStart();
        StartLine(M3Pad);
    }

    e.ScheduleAtRandom(m3Bells1Group, &slots[M3Bells1], 1, 900, 2700);
    StartLine(M3Bells1);
    e.ScheduleAtRandom(m3Bells2Group, &slots[M3Bells2], 1, 900, 3600);
    StartLine(M3Bells2);
    e.ScheduleAtRandom(m3Bells3Group, &slots[M3Bells3], 1, 900, 1800);
    StartLine(M3Bells3);

    e.ScheduleAtRandom(m3MixedGroup, &slots[M3Mixed], 13, 300, 600);
    StartLines(M3Mixed, 13);
}

} // namespace c3
