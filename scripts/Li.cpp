#include "scripts/Li.h"

namespace c3 {

const std::array<const char*, 6> LiScript::GhostStems = {
    "LI_THEME_ghost1", "LI_THEME_ghost2",    "LI_THEME_ghost3",
    "LI_THEME_ghost4", "LI_THEME_ghostvox1", "LI_THEME_ghostvox2"};

const std::array<StemEntry, 77> LiScript::Stems = {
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
constexpr int ThemeC = 0;
constexpr int Pad1 = 1, Rhythm = 2, Pad2 = 7, Wail = 8, Pipe = 16, MelodyA = 18, MelodyB = 25;
constexpr int M1Pad = 29, M1Ostinato = 30, M1Perc = 31, M1Melody = 42;
constexpr int M2Pad = 46, M2Loop = 47, M2Stinger = 50, M2Sfx = 54, M2Melody = 57;
constexpr int M3Pad = 60, M3Bells1 = 61, M3Bells2 = 62, M3Bells3 = 63, M3Group = 64;
constexpr int LastGhost = 5;
} // namespace

std::vector<std::string> LiScript::StemNames() {
    std::vector<std::string> names(GhostStems.begin(), GhostStems.end());
    for (const auto& stem : Stems) names.emplace_back(stem.name);
    return names;
}

void LiScript::StartLines(int first, int count) {
    c3::StartLines(e, Stems, slots, static_cast<std::size_t>(first),
                   static_cast<std::size_t>(count));
}

void LiScript::StartWithHold(int i, std::uint16_t hold) {
    StemEntry stem = Stems[i];
    stem.hold = hold;
    StartLine(e, stem, slots[i]);
}

bool LiScript::AnyBusy(int first, int count) const {
    return !AllEmpty(slots, static_cast<std::size_t>(first), static_cast<std::size_t>(count));
}

void LiScript::LeltTick() {
    if (e.TrackJustSelected && e.WaitSeconds == 0) e.TrackJustSelected = false;

    e.ScheduleInOrder(ghosts, &ghostSlots[0], 6, 150, 300);
    for (int i = 0; i < 6; ++i) e.StartOneShot(GhostStems[i], ghostSlots[i], 15);
    if (e.SequenceWrapped) LeltGhostPlayed = 1;

    if (LeltGhostPlayed == 1 && e.AutoAdvance && ghostSlots[LastGhost].isEmpty()) {
        LeltGhostPlayed = 0;
        e.mainWindow()->AdvanceToNextTrack();
    }
}

void LiScript::LiTick() {
    e.HologramGroup = 2;
    if (e.TrackJustSelected) {
        if (e.WaitSeconds > 0) return;
        e.TrackJustSelected = false;
    }
    if (LiSection == 0) {
        LiStartFullTheme();
        e.HologramDone = true;
    }
    if (e.WaitSeconds == 0) {
        if (e.PhaseFlag == 1 && LiSection == 1) shared.AnnounceTrack(14);
        shared.TogglePhase();
    }
    if (e.PhaseFlag != 1) {
        switch (LiSection) {
        case 1: LiThemePhase(); break;
        case 2: LiM1Phase(); break;
        case 3: LiM2Phase(); break;
        case 4: LiM3Phase(); break;
        default: break;
        }
    } else if (!e.HologramDone) {
        shared.ScheduleHolograms();
    }
}

void LiScript::LiStartFullTheme() {
    if (slots[ThemeC].isBusy()) return;
    slots[ThemeC].requestStart();
    StartLines(ThemeC, 1);
    e.WaitSeconds = 202;
    e.PhaseFlag = 1;
    shared.TracePhase();
    LiSection += 1;
}

// Section 1: pad, rhythm loops in turn, melody passes of set A and B alternating with 6-12 stems
// of the wail group; melodies and the wail group never sound together.
void LiScript::LiThemePhase() {
    if (slots[Pad1].isEmpty()) {
        slots[Pad1].requestStart();
        StartLines(Pad1, 1);
    }

    e.ScheduleInOrder(rhythm, &slots[Rhythm], 5, 900, 1800);
    for (int i = Rhythm; i < Rhythm + 5; ++i) {
        // The hold is drawn only for the loop that actually starts.
        if (slots[i].isStartRequested())
            StartWithHold(i, static_cast<std::uint16_t>(1800 + e.Random(3601)));
    }

    if (LiWailsLeft > 0 && !AnyBusy(MelodyA, 11)) {
        e.ScheduleInOrder(wails, &slots[Wail], 8, 300, 450);
        if (e.stemStarted()) LiWailsLeft -= 1;
    }
    StartLines(Wail, 8);

    e.ScheduleAtRandom(pad2, &slots[Pad2], 1, 2700, 7200);
    StartLines(Pad2, 1);

    e.ScheduleAtRandom(pipes, &slots[Pipe], 2, 1800, 5400);
    StartLines(Pipe, 2);

    if (LiWailsLeft > 0) return;
    if (AnyBusy(Wail, 10)) return; // the wail group and the pipes

    if (LiMelodySet == 0) {
        e.ScheduleInOrder(melodyA, &slots[MelodyA], 7, 300, 600);
        StartLines(MelodyA, 7);
    }
    if (LiMelodySet == 1) {
        e.ScheduleInOrder(melodyB, &slots[MelodyB], 4, 300, 600);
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
    e.ScheduleInOrderOnCue(m1Melody, &slots[M1Melody], 4, 900, 1800, slots[M1Pad].code(), 2);
    StartLines(M1Pad, 1);

    e.ScheduleInOrder(m1Ostinato, &slots[M1Ostinato], 1, 2700, 5400);
    StartLines(M1Ostinato, 1);

    e.ScheduleAtRandom(m1Perc, &slots[M1Perc], 11, 450, 900);
    StartLines(M1Perc, 11);

    StartLines(M1Melody, 4);
}

// Section 3: the loop and the drums cued to the pad's start or loop restart.
void LiScript::LiM2Phase() {
    if (slots[M2Pad].isEmpty()) slots[M2Pad].requestStart();
    e.ScheduleAtRandomOnCue(m2Loop, &slots[M2Loop], 3, 900, 1800, slots[M2Pad].code(), 2);
    StartLines(M2Pad, 4); // the pad, the loop, the two drums

    e.ScheduleAtRandom(m2Stingers, &slots[M2Stinger], 4, 900, 1800);
    StartLines(M2Stinger, 4);

    e.ScheduleAtRandom(m2Sfx, &slots[M2Sfx], 3, 900, 1800);
    StartLines(M2Sfx, 3);

    e.ScheduleAtRandom(m2Melody, &slots[M2Melody], 3, 1200, 1800);
    StartLines(M2Melody, 3);
}

// Section 4: pad, three independent bell loops, and a group of stingers and pipes.
void LiScript::LiM3Phase() {
    if (slots[M3Pad].isEmpty()) {
        slots[M3Pad].requestStart();
        StartLines(M3Pad, 1);
    }

    e.ScheduleAtRandom(m3Bells1, &slots[M3Bells1], 1, 900, 2700);
    StartLines(M3Bells1, 1);
    e.ScheduleAtRandom(m3Bells2, &slots[M3Bells2], 1, 900, 3600);
    StartLines(M3Bells2, 1);
    e.ScheduleAtRandom(m3Bells3, &slots[M3Bells3], 1, 900, 1800);
    StartLines(M3Bells3, 1);

    e.ScheduleAtRandom(m3Group, &slots[M3Group], 13, 300, 600);
    StartLines(M3Group, 13);
}

} // namespace c3
