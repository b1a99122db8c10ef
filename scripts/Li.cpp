#include "scripts/Li.h"

namespace c3 {

const std::array<const char*, 6> LiScript::GhostStems = {
    "LI_THEME_ghost1", "LI_THEME_ghost2",    "LI_THEME_ghost3",
    "LI_THEME_ghost4", "LI_THEME_ghostvox1", "LI_THEME_ghostvox2"};

const std::array<const char*, 77> LiScript::Stems = {
    // 0: the opening piece of track 13
    "LI_THEME_C",
    // 1-28: section 1
    "LI_THEME_pad1", "LI_THEME_rhythm1", "LI_THEME_rhythm2", "LI_THEME_rhythm2a",
    "LI_THEME_rhythm2b", "LI_THEME_rhythm2c", "LI_THEME_pad2", "LI_THEME_wail", "LI_THEME_whine",
    "LI_THEME_wf1", "LI_THEME_wf2", "LI_THEME_wf3", "LI_THEME_wf4", "LI_THEME_wf5", "LI_THEME_wf6",
    "LI_THEME_pipe1", "LI_THEME_pipe2", "LI_THEME_mldy1", "LI_THEME_mldy2", "LI_THEME_mldy3",
    "LI_THEME_mldy4", "LI_THEME_mldy5", "LI_THEME_mldy6", "LI_THEME_mldy7", "LI_THEME_mldyB1",
    "LI_THEME_mldyB2", "LI_THEME_mldyB3", "LI_THEME_mldyB4",
    // 29-45: section 2
    "LI_M1_pad1", "LI_M1_ostinato", "LI_M1_perc1", "LI_M1_perc2", "LI_M1_perc3", "LI_M1_perc4",
    "LI_M1_perc5", "LI_M1_gtr1", "LI_M1_gtr2", "LI_M1_gtr3", "LI_M1_stinger1", "LI_M1_stinger2",
    "LI_M1_stinger3", "LI_M1_mldy1", "LI_M1_mldy2", "LI_M1_mldy3", "LI_M1_mldy4",
    // 46-59: section 3
    "LI_M2_pad", "LI_M2_loop", "LI_M2_drum1", "LI_M2_drum2", "LI_M2_stinger1", "LI_M2_stinger2",
    "LI_M2_stinger3", "LI_M2_stinger4", "LI_M2_sfx1", "LI_M2_sfx2", "LI_M2_sfx3", "LI_M2_mldy1",
    "LI_M2_mldy2", "LI_M2_mldy3",
    // 60-76: section 4
    "LI_M3_pad", "LI_M3_bells1", "LI_M3_bells2", "LI_M3_bells3", "LI_M3_stinger1",
    "LI_M3_stinger2", "LI_M3_stinger3", "LI_M3_pipe1", "LI_M3_pipe2", "LI_M3_pipe3", "LI_M3_pipe4",
    "LI_M3_pipe5", "LI_M3_pipe6", "LI_M3_pipe7", "LI_M3_pipe8", "LI_M3_pipe9", "LI_M3_pipe10"};

namespace {
// Table indices of the slots the steps name.
constexpr int ThemeC = 0;
constexpr int Pad1 = 1, Rhythm = 2, Pad2 = 7, Wail = 8, Pipe = 16, MelodyA = 18, MelodyB = 25;
constexpr int M1Pad = 29, M1Ostinato = 30, M1Perc = 31, M1Melody = 42;
constexpr int M2Pad = 46, M2Loop = 47, M2Drum1 = 48, M2Drum2 = 49, M2Stinger = 50, M2Sfx = 54,
              M2Melody = 57;
constexpr int M3Pad = 60, M3Bells1 = 61, M3Bells2 = 62, M3Bells3 = 63, M3Group = 64;
constexpr std::uint16_t Held = 65535;
constexpr int LastGhost = 5;
} // namespace

std::vector<std::string> LiScript::StemNames() {
    std::vector<std::string> names(GhostStems.begin(), GhostStems.end());
    names.insert(names.end(), Stems.begin(), Stems.end());
    return names;
}

void LiScript::once(int i, std::uint8_t volume) { e.StartOneShot(Stems[i], slots[i], volume); }

void LiScript::loop(int i, std::uint8_t volume, std::uint16_t fadeIn, std::uint16_t hold,
                    std::uint16_t fadeOut) {
    e.StartLoop(Stems[i], slots[i], volume, fadeIn, hold, fadeOut);
}

bool LiScript::anyBusy(int first, int last) const {
    for (int i = first; i <= last; ++i)
        if (slots[i].isBusy()) return true;
    return false;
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
    once(ThemeC, 65);
    e.WaitSeconds = 202;
    e.PhaseFlag = 1;
    e.trace({.kind = TraceKind::Phase, .phase = 1, .wait = e.WaitSeconds});
    LiSection += 1;
}

// Section 1: pad, rhythm loops in turn, melody passes of set A and B alternating with 6-12 stems
// of the wail group; melodies and the wail group never sound together.
void LiScript::LiThemePhase() {
    if (slots[Pad1].isEmpty()) {
        slots[Pad1].requestStart();
        loop(Pad1, 50, 90, Held, 0);
    }

    e.ScheduleInOrder(rhythm, &slots[Rhythm], 5, 900, 1800);
    for (int i = Rhythm; i < Rhythm + 5; ++i) {
        // The hold is drawn only for the loop that actually starts.
        if (slots[i].isStartRequested())
            loop(i, 40, 360, static_cast<std::uint16_t>(1800 + e.Random(3601)), 600);
    }

    if (LiWailsLeft > 0 && !anyBusy(MelodyA, MelodyB + 3)) {
        e.ScheduleInOrder(wails, &slots[Wail], 8, 300, 450);
        if (e.StemStarted) LiWailsLeft -= 1;
    }
    once(Wail, 50);     // LI_THEME_wail
    once(Wail + 1, 50); // LI_THEME_whine
    for (int i = Wail + 2; i < Wail + 8; ++i) once(i, 77); // wf1-wf6

    e.ScheduleAtRandom(pad2, &slots[Pad2], 1, 2700, 7200);
    loop(Pad2, 50, 240, 900, 600);

    e.ScheduleAtRandom(pipes, &slots[Pipe], 2, 1800, 5400);
    once(Pipe, 50);
    once(Pipe + 1, 50);

    if (LiWailsLeft > 0) return;
    if (anyBusy(Wail, Pipe + 1)) return;

    if (LiMelodySet == 0) {
        e.ScheduleInOrder(melodyA, &slots[MelodyA], 7, 300, 600);
        for (int i = MelodyA; i < MelodyA + 7; ++i) once(i, 37);
    }
    if (LiMelodySet == 1) {
        e.ScheduleInOrder(melodyB, &slots[MelodyB], 4, 300, 600);
        for (int i = MelodyB; i < MelodyB + 4; ++i) once(i, 37);
    }
    if (e.SequenceWrapped) {
        LiMelodySet = static_cast<std::uint8_t>(1 - LiMelodySet);
        LiWailsLeft = static_cast<std::uint8_t>(6 + e.Random(7));
    }
}

// Section 2: melodies cued to the pad's start or loop restart.
void LiScript::LiM1Phase() {
    if (slots[M1Pad].isEmpty()) slots[M1Pad].requestStart();
    e.ScheduleInOrderOnCue(m1Melody, &slots[M1Melody], 4, 900, 1800, slots[M1Pad].code(), 2);
    loop(M1Pad, 50, 90, Held, 0);

    e.ScheduleInOrder(m1Ostinato, &slots[M1Ostinato], 1, 2700, 5400);
    once(M1Ostinato, 30);

    e.ScheduleAtRandom(m1Perc, &slots[M1Perc], 11, 450, 900);
    for (int i = M1Perc; i < M1Perc + 11; ++i) once(i, 50);

    for (int i = M1Melody; i < M1Melody + 4; ++i) once(i, 50);
}

// Section 3: the loop and the drums cued to the pad's start or loop restart.
void LiScript::LiM2Phase() {
    if (slots[M2Pad].isEmpty()) slots[M2Pad].requestStart();
    e.ScheduleAtRandomOnCue(m2Loop, &slots[M2Loop], 3, 900, 1800, slots[M2Pad].code(), 2);
    loop(M2Pad, 40, 90, Held, 0);
    loop(M2Loop, 60, 240, 1800, 600);
    once(M2Drum1, 60);
    once(M2Drum2, 60);

    e.ScheduleAtRandom(m2Stingers, &slots[M2Stinger], 4, 900, 1800);
    for (int i = M2Stinger; i < M2Stinger + 4; ++i) once(i, 60);

    e.ScheduleAtRandom(m2Sfx, &slots[M2Sfx], 3, 900, 1800);
    once(M2Sfx, 50);
    loop(M2Sfx + 1, 50, 102, 204, 102);
    loop(M2Sfx + 2, 50, 84, 168, 84);

    e.ScheduleAtRandom(m2Melody, &slots[M2Melody], 3, 1200, 1800);
    for (int i = M2Melody; i < M2Melody + 3; ++i) once(i, 50);
}

// Section 4: pad, three independent bell loops, and a group of stingers and pipes.
void LiScript::LiM3Phase() {
    if (slots[M3Pad].isEmpty()) {
        slots[M3Pad].requestStart();
        loop(M3Pad, 50, 90, Held, 0);
    }

    e.ScheduleAtRandom(m3Bells1, &slots[M3Bells1], 1, 900, 2700);
    loop(M3Bells1, 60, 150, 300, 150);
    e.ScheduleAtRandom(m3Bells2, &slots[M3Bells2], 1, 900, 3600);
    loop(M3Bells2, 60, 150, 300, 150);
    e.ScheduleAtRandom(m3Bells3, &slots[M3Bells3], 1, 900, 1800);
    loop(M3Bells3, 60, 150, 300, 150);

    e.ScheduleAtRandom(m3Stingers, &slots[M3Group], 13, 300, 600);
    once(M3Group, 60);     // LI_M3_stinger1
    once(M3Group + 1, 70); // LI_M3_stinger2
    once(M3Group + 2, 70); // LI_M3_stinger3
    for (int i = M3Group + 3; i < M3Group + 13; ++i) once(i, 60); // pipes
}

} // namespace c3
