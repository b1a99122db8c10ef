#include "scripts/Ma.h"

namespace c3 {

const std::array<StemEntry, MaScript::StemCount> MaScript::Stems = {
    // Section 1, track 8 (ThemeFull is the opening of track 7). Holds written 0 are drawn at start.
    Loop("MA_THEME_pad1", 40, 90, 0, 90),       // ThemePad1
    OneShot("MA_THEME_ghost", 40),              // ThemeGhost
    Loop("MA_THEME_pad2", 40, 0, 0, 450),       // ThemePad2
    OneShot("MA_THEME_full", 55),               // ThemeFull
    Loop("MA_THEME_bass", 50, 0, 450, 300),     // ThemeBass
    Loop("MA_THEME_ostinato", 35, 0, 660, 900), // ThemeOstinato
    OneShot("MA_THEME_stinger1", 50),           // ThemeStingers
    OneShot("MA_THEME_stinger2", 50),
    OneShot("MA_THEME_stinger3", 50),
    OneShot("MA_THEME_stinger4", 50),
    OneShot("MA_THEME_stinger5", 50),
    OneShot("MA_THEME_chime1", 50),
    OneShot("MA_THEME_chime2", 50),
    OneShot("MA_THEME_chime3", 50),
    OneShot("MA_THEME_harp", 60),  // ThemeHarp
    OneShot("MA_THEME_perc1", 50), // ThemePerc
    OneShot("MA_THEME_perc2", 50),
    OneShot("MA_THEME_perc3", 50),
    OneShot("MA_THEME_perc4", 50),
    OneShot("MA_THEME_perc5", 50),
    OneShot("MA_THEME_mldy1", 40), // ThemeMelody
    OneShot("MA_THEME_mldy2", 40),
    OneShot("MA_THEME_mldy3", 40),
    OneShot("MA_THEME_mldy4", 40),
    OneShot("MA_THEME_mldy5", 40),
    OneShot("MA_THEME_mldyB1", 40),
    OneShot("MA_THEME_mldyB2", 40),
    OneShot("MA_THEME_mldyB3", 40),
    OneShot("MA_THEME_mldyC1", 40),
    OneShot("MA_THEME_mldyC2", 40),
    OneShot("MA_THEME_mldyC3", 40),
    // Section 2, track 9.
    Loop("MA_M1_pad", 50, 90, Held, 0), // M1Pad
    OneShot("MA_M1_stinger1", 50),      // M1Stingers
    OneShot("MA_M1_stinger2", 50),
    OneShot("MA_M1_metal1", 50), // M1Metal
    OneShot("MA_M1_metal2", 50),
    OneShot("MA_M1_metal3", 50),
    OneShot("MA_M1_hit1", 60), // M1Hits
    OneShot("MA_M1_hit2", 60),
    OneShot("MA_M1_hit3", 60),
    OneShot("MA_M1_hit4", 60),
    OneShot("MA_M1_squeal1", 50), // M1Squeals
    OneShot("MA_M1_squeal2", 50),
    OneShot("MA_M1_squeal3", 50),
    OneShot("MA_M1_mldy1", 40), // M1Melody
    OneShot("MA_M1_mldy2", 40),
    OneShot("MA_M1_mldy3", 40),
    // Section 3, track 10.
    Loop("MA_M2_pad", 50, 90, Held, 0),         // M2Pad
    Loop("MA_M2_ostinato", 50, 180, 3900, 360), // M2Ostinato
    OneShot("MA_M2_seagull1", 60),              // M2Seagulls
    OneShot("MA_M2_seagull2", 60),
    OneShot("MA_M2_seagull3", 60),
    OneShot("MA_M2_belltree1", 30), // M2Belltrees
    OneShot("MA_M2_belltree2", 30),
    OneShot("MA_M2_belltree3", 30),
    OneShot("MA_M2_mldy1_1", 50), // M2MelodySet0
    OneShot("MA_M2_mldy1_2", 50),
    OneShot("MA_M2_mldy1_3", 50),
    OneShot("MA_M2_mldy1_4", 50),
    OneShot("MA_M2_mldy1_5", 50),
    OneShot("MA_M2_mldy2", 50), // M2MelodySet1
    OneShot("MA_M2_mldy3", 50),
    OneShot("MA_M2_mldy4", 50),
    OneShot("MA_M2_mldy5", 50),
    OneShot("MA_M2_mldy6", 50),
    // Section 4, track 11.
    Loop("MA_M3_pad1", 50, 30, 5686, 30), // M3Pad1
    Loop("MA_M3_pad2", 50, 30, 2376, 30), // M3Pad2
    OneShot("MA_M3_perc1", 50),           // M3Perc
    OneShot("MA_M3_perc2", 50),
    OneShot("MA_M3_perc3", 50),
    OneShot("MA_M3_stinger1", 50), // M3Stingers
    OneShot("MA_M3_stinger2", 50),
    OneShot("MA_M3_stinger3", 50),
    OneShot("MA_M3_bell", 50),
    OneShot("MA_M3_mldy1", 50), // M3Melody
    OneShot("MA_M3_mldy2", 50),
    OneShot("MA_M3_mldy3", 50),
};

const std::array<StemEntry, 1> MaScript::GhostStems = {OneShot("MA_THEME_ghost", 15)};

namespace {
const SuiteFrame Suite{3, 8, 160, 135};
} // namespace

std::vector<std::string> MaScript::StemNames() {
    return NamesOf(Stems);
}

// --- The ghost track (track 6) ---

void MaScript::LemtTick() {
    shared.GhostTrackPass(GhostStems, ghostSlots, ghostGroup, 450, 1800, GhostPlayed);
}

// --- The MA suite (tracks 7 to 11) ---

void MaScript::MaTick() {
    if (!shared.SuitePass(Suite, MaSection, Stems[ThemeFull], stemSlots[ThemeFull])) return;
    switch (MaSection) {
    case 1: MaThemePhase(); break;
    case 2: MaM1Phase(); break;
    case 3: MaM2Phase(); break;
    case 4: MaM3Phase(); break;
    default: break;
    }
}

// Section 1: pad 1 and the ghost take turns; pad 2, the bass, the harp and the melody line count
// their gaps only while pad 1's slot is occupied.
void MaScript::MaThemePhase() {
    e.ScheduleInOrder(themePadPairGroup, &stemSlots[ThemePad1], 2, 0, 0);
    StartLineWithDrawnHold(ThemePad1, 3600, 1800);

    // Between the pair's request and the ghost's start line, so the ghost's request is the cue:
    // the ostinato starts only in the pass of a ghost.
    e.ScheduleInOrderOnCue(themeOstinatoGroup, &stemSlots[ThemeOstinato], 1, 600, 1200,
                           stemSlots[ThemeGhost].code(), StemSlot::CodeStartRequested);
    StartLine(ThemeGhost);

    if (stemSlots[ThemePad1].isBusy())
        e.ScheduleInOrder(themePad2Group, &stemSlots[ThemePad2], 1, 900, 1800);
    // Pad 2 is held back while the ghost or the ostinato sounds. A slot that shows the
    // loop-restart marker is left alone for that pass.
    if (stemSlots[ThemeGhost].isBusy() || stemSlots[ThemeOstinato].isBusy()) {
        StemSlot& pad2 = stemSlots[ThemePad2];
        if (pad2.isStartRequested())
            pad2.clear(); // the group draws a new gap
        else if (pad2.hasVoice())
            pad2.voice()->RequestFadeOut(30);
    }
    StartLineWithDrawnHold(ThemePad2, 600, 600);

    if (stemSlots[ThemePad1].isBusy())
        e.ScheduleInOrder(themeBassGroup, &stemSlots[ThemeBass], 1, 600, 1200);
    StartLine(ThemeBass);
    StartLine(ThemeOstinato);

    e.ScheduleAtRandom(themeStingerGroup, &stemSlots[ThemeStingers], 8, 600, 1200);
    StartLines(ThemeStingers, 8);

    if (stemSlots[ThemePad1].isBusy())
        e.ScheduleInOrder(themeHarpGroup, &stemSlots[ThemeHarp], 1, 1500, 2700);
    StartLine(ThemeHarp);

    e.ScheduleAtRandom(themePercGroup, &stemSlots[ThemePerc], 5, 600, 1200);
    StartLines(ThemePerc, 5);

    if (stemSlots[ThemePad1].isBusy())
        e.ScheduleInOrder(themeMelodyGroup, &stemSlots[ThemeMelody], 11, 450, 750);
    StartLines(ThemeMelody, 11);
}

// Section 2: the melodies wait for the held pad's request or one of its loop restarts.
void MaScript::MaM1Phase() {
    RequestStartIfEmpty(M1Pad);
    e.ScheduleInOrderOnCue(m1MelodyGroup, &stemSlots[M1Melody], 3, 450, 900,
                           stemSlots[M1Pad].code(), StemSlot::CodeStartRequested);
    StartLine(M1Pad);

    e.ScheduleAtRandom(m1StingerGroup, &stemSlots[M1Stingers], 2, 600, 1200);
    StartLines(M1Stingers, 2);
    e.ScheduleAtRandom(m1MetalGroup, &stemSlots[M1Metal], 3, 900, 1500);
    StartLines(M1Metal, 3);
    e.ScheduleAtRandom(m1HitGroup, &stemSlots[M1Hits], 4, 1050, 1350);
    StartLines(M1Hits, 4);
    e.ScheduleAtRandom(m1SquealGroup, &stemSlots[M1Squeals], 3, 1050, 1800);
    StartLines(M1Squeals, 3);

    StartLines(M1Melody, 3);
}

// Section 3: two melody sets take turns, switching in the pass that requests a set's last member.
void MaScript::MaM2Phase() {
    RequestStartIfEmpty(M2Pad);
    e.ScheduleInOrderOnCue(m2OstinatoGroup, &stemSlots[M2Ostinato], 1, 4200, 4200,
                           stemSlots[M2Pad].code(), StemSlot::CodeStartRequested);
    if (MaMelodySet == 1) {
        e.ScheduleInOrderOnCue(m2MelodySet1Group, &stemSlots[M2MelodySet1], 5, 900, 974,
                               stemSlots[M2Pad].code(), StemSlot::CodeStartRequested);
        if (e.SequenceWrapped) MaMelodySetDone = 1;
    }
    StartLine(M2Pad);
    StartLine(M2Ostinato);

    e.ScheduleAtRandom(m2SeagullGroup, &stemSlots[M2Seagulls], 3, 600, 1800);
    StartLines(M2Seagulls, 3);
    e.ScheduleAtRandom(m2BelltreeGroup, &stemSlots[M2Belltrees], 3, 900, 1500);
    StartLines(M2Belltrees, 3);

    if (MaMelodySet == 0) {
        e.ScheduleInOrder(m2MelodySet0Group, &stemSlots[M2MelodySet0], 5, 450, 900);
        if (e.SequenceWrapped) MaMelodySetDone = 1;
    }
    StartLines(M2MelodySet0, 5);
    StartLines(M2MelodySet1, 5);

    if (MaMelodySetDone == 1) {
        MaMelodySet = static_cast<std::uint8_t>(1 - MaMelodySet);
        MaMelodySetDone = 0;
    }
}

// Section 4: the pads take turns without a gap; the melody line follows the pad that sounds, and
// its gap depends on the melody last started.
void MaScript::MaM3Phase() {
    e.ScheduleInOrder(m3PadPairGroup, &stemSlots[M3Pad1], 2, 0, 0);
    if (MaMelodyGapMin == 0) {
        MaMelodyGapMin = 300;
        MaMelodyGapMax = 600;
    }
    if (MaCuePad == 0) MaCuePad = static_cast<std::uint16_t>(M3Pad1);
    // While the pair's gap runs no pad sounds; Index names the pad it requests next.
    if (m3PadPairGroup.Stage == 1)
        MaCuePad = static_cast<std::uint16_t>(M3Pad1 + m3PadPairGroup.Index);
    e.ScheduleInOrderOnCue(m3MelodyGroup, &stemSlots[M3Melody], 3, MaMelodyGapMin, MaMelodyGapMax,
                           stemSlots[MaCuePad].code(), StemSlot::CodeStartRequested);

    StartLine(M3Pad1);
    StartLine(M3Pad2);

    e.ScheduleAtRandom(m3PercGroup, &stemSlots[M3Perc], 3, 600, 900);
    StartLines(M3Perc, 3);
    e.ScheduleAtRandom(m3StingerGroup, &stemSlots[M3Stingers], 4, 450, 1200);
    StartLines(M3Stingers, 4);

    // The gap is drawn when the group re-arms after a melody has ended, so the bounds set here
    // are the gap that follows this melody.
    if (stemSlots[M3Melody].isStartRequested()) {
        StartLine(M3Melody);
        MaMelodyGapMin = 300;
        MaMelodyGapMax = 600;
    }
    StartLine(M3Melody + 1);
    if (stemSlots[M3Melody + 2].isStartRequested()) {
        StartLine(M3Melody + 2);
        MaMelodyGapMin = 1800;
        MaMelodyGapMax = 5400;
    }
}

} // namespace c3
