#include "scripts/Ma.h"

#include "engine/SoundManager.h"

namespace c3 {

namespace {

// clang-format off
const std::array<std::string, MaScript::StemCount> Stems = {
    // Section 1, track 8 (index 3 is the opening of track 7).
    "MA_THEME_pad1", "MA_THEME_ghost", "MA_THEME_pad2", "MA_THEME_full", "MA_THEME_bass",
    "MA_THEME_ostinato",
    "MA_THEME_stinger1", "MA_THEME_stinger2", "MA_THEME_stinger3", "MA_THEME_stinger4",
    "MA_THEME_stinger5", "MA_THEME_chime1", "MA_THEME_chime2", "MA_THEME_chime3",
    "MA_THEME_harp",
    "MA_THEME_perc1", "MA_THEME_perc2", "MA_THEME_perc3", "MA_THEME_perc4", "MA_THEME_perc5",
    "MA_THEME_mldy1", "MA_THEME_mldy2", "MA_THEME_mldy3", "MA_THEME_mldy4", "MA_THEME_mldy5",
    "MA_THEME_mldyB1", "MA_THEME_mldyB2", "MA_THEME_mldyB3",
    "MA_THEME_mldyC1", "MA_THEME_mldyC2", "MA_THEME_mldyC3",
    // Section 2, track 9.
    "MA_M1_pad",
    "MA_M1_stinger1", "MA_M1_stinger2",
    "MA_M1_metal1", "MA_M1_metal2", "MA_M1_metal3",
    "MA_M1_hit1", "MA_M1_hit2", "MA_M1_hit3", "MA_M1_hit4",
    "MA_M1_squeal1", "MA_M1_squeal2", "MA_M1_squeal3",
    "MA_M1_mldy1", "MA_M1_mldy2", "MA_M1_mldy3",
    // Section 3, track 10.
    "MA_M2_pad", "MA_M2_ostinato",
    "MA_M2_seagull1", "MA_M2_seagull2", "MA_M2_seagull3",
    "MA_M2_belltree1", "MA_M2_belltree2", "MA_M2_belltree3",
    "MA_M2_mldy1_1", "MA_M2_mldy1_2", "MA_M2_mldy1_3", "MA_M2_mldy1_4", "MA_M2_mldy1_5",
    "MA_M2_mldy2", "MA_M2_mldy3", "MA_M2_mldy4", "MA_M2_mldy5", "MA_M2_mldy6",
    // Section 4, track 11.
    "MA_M3_pad1", "MA_M3_pad2",
    "MA_M3_perc1", "MA_M3_perc2", "MA_M3_perc3",
    "MA_M3_stinger1", "MA_M3_stinger2", "MA_M3_stinger3", "MA_M3_bell",
    "MA_M3_mldy1", "MA_M3_mldy2", "MA_M3_mldy3",
};
// clang-format on

const std::string GhostTrackStem = "MA_THEME_ghost";

constexpr std::uint8_t CueBase = 2;

} // namespace

std::vector<std::string> MaScript::StemNames() {
    return {Stems.begin(), Stems.end()};
}

// --- The ghost track (track 6) ---

void MaScript::LemtTick() {
    // Does not wait for the selection's wait: the first gap is far longer anyway.
    if (e.TrackJustSelected && e.WaitSeconds == 0) e.TrackJustSelected = false;

    e.ScheduleInOrder(GhostTrackGroup, &GhostTrackSlot, 1, 450, 1800);
    e.StartOneShot(GhostTrackStem, GhostTrackSlot, 15);
    if (e.SequenceWrapped) GhostPlayed = 1;

    // A missing stem empties the slot in the pass it is requested, so the track moves on at once.
    if (GhostPlayed == 1 && e.AutoAdvance && GhostTrackSlot.isEmpty()) {
        GhostPlayed = 0;
        if (MainWindowLink* window = e.mainWindow()) window->AdvanceToNextTrack();
    }
}

// --- The MA suite (tracks 7 to 11) ---

void MaScript::MaTick() {
    // Set again every pass: TogglePhase resets it.
    e.HologramGroup = 3;

    if (e.TrackJustSelected) {
        if (e.WaitSeconds > 0) return;
        e.TrackJustSelected = false;
    }

    if (MaSection == 0) {
        MaStartFullTheme();
        e.HologramDone = true;
    }

    if (e.WaitSeconds == 0) {
        // After the opening, and again after every rest of section 1.
        if (e.PhaseFlag == 1 && MaSection == 1) shared.AnnounceTrack(8);
        shared.TogglePhase();
    }

    if (e.PhaseFlag == 1) {
        if (!e.HologramDone) shared.ScheduleHolograms();
        return;
    }
    switch (MaSection) {
    case 1: MaThemePhase(); break;
    case 2: MaM1Phase(); break;
    case 3: MaM2Phase(); break;
    case 4: MaM3Phase(); break;
    default: break;
    }
}

void MaScript::MaStartFullTheme() {
    // A voice of the theme from an earlier selection may still be fading: try again next pass.
    if (slots[ThemeFull].isBusy()) return;

    slots[ThemeFull].requestStart();
    OneShot(ThemeFull, 55);
    e.WaitSeconds = e.AutoAdvance ? 135 : 160;
    // Formally a rest, so nothing but the theme sounds while it runs.
    e.PhaseFlag = 1;
    ++MaSection;
    shared.TracePhase();
}

// Section 1: pad 1 and the ghost take turns; pad 2, the bass, the harp and the melody line count
// their gaps only while pad 1's slot is occupied.
void MaScript::MaThemePhase() {
    InOrder(ThemePadPair, ThemePad1, 2, 0, 0);
    if (slots[ThemePad1].isStartRequested()) Loop(ThemePad1, 40, 90, DrawHold(3600, 1800), 90);

    // Between the pair's request and the ghost's start line, so the ghost's request is the cue:
    // the ostinato starts only in the pass of a ghost.
    InOrderOnCue(ThemeOstinatoGroup, ThemeOstinato, 1, 600, 1200, ThemeGhost);
    OneShot(ThemeGhost, 40);

    if (slots[ThemePad1].isBusy()) InOrder(ThemePad2Group, ThemePad2, 1, 900, 1800);
    // Pad 2 is held back while the ghost or the ostinato sounds. A slot that shows the
    // loop-restart marker is left alone for that pass.
    if (slots[ThemeGhost].isBusy() || slots[ThemeOstinato].isBusy()) {
        StemSlot& pad2 = slots[ThemePad2];
        if (pad2.isStartRequested())
            pad2.clear(); // the group draws a new gap
        else if (pad2.hasVoice())
            pad2.voice()->RequestFadeOut(30);
    }
    if (slots[ThemePad2].isStartRequested()) Loop(ThemePad2, 40, 0, DrawHold(600, 600), 450);

    if (slots[ThemePad1].isBusy()) InOrder(ThemeBassGroup, ThemeBass, 1, 600, 1200);
    Loop(ThemeBass, 50, 0, 450, 300);
    Loop(ThemeOstinato, 35, 0, 660, 900);

    AtRandom(ThemeStingerGroup, ThemeStingers, 8, 600, 1200);
    OneShots(ThemeStingers, 8, 50);

    if (slots[ThemePad1].isBusy()) InOrder(ThemeHarpGroup, ThemeHarp, 1, 1500, 2700);
    OneShot(ThemeHarp, 60);

    AtRandom(ThemePercGroup, ThemePerc, 5, 600, 1200);
    OneShots(ThemePerc, 5, 50);

    if (slots[ThemePad1].isBusy()) InOrder(ThemeMelodyGroup, ThemeMelody, 11, 450, 750);
    OneShots(ThemeMelody, 11, 40);
}

// Section 2: the melodies wait for the held pad's request or one of its loop restarts.
void MaScript::MaM1Phase() {
    if (slots[M1Pad].isEmpty()) slots[M1Pad].requestStart();
    InOrderOnCue(M1MelodyGroup, M1Melody, 3, 450, 900, M1Pad);
    Loop(M1Pad, 50, 90, Held, 0);

    AtRandom(M1StingerGroup, M1Stingers, 2, 600, 1200);
    OneShots(M1Stingers, 2, 50);
    AtRandom(M1MetalGroup, M1Metal, 3, 900, 1500);
    OneShots(M1Metal, 3, 50);
    AtRandom(M1HitGroup, M1Hits, 4, 1050, 1350);
    OneShots(M1Hits, 4, 60);
    AtRandom(M1SquealGroup, M1Squeals, 3, 1050, 1800);
    OneShots(M1Squeals, 3, 50);

    OneShots(M1Melody, 3, 40);
}

// Section 3: two melody sets take turns, switching in the pass that requests a set's last member.
void MaScript::MaM2Phase() {
    if (slots[M2Pad].isEmpty()) slots[M2Pad].requestStart();
    InOrderOnCue(M2OstinatoGroup, M2Ostinato, 1, 4200, 4200, M2Pad);
    if (MaMelodySet == 1) {
        InOrderOnCue(M2MelodySet1Group, M2MelodySet1, 5, 900, 974, M2Pad);
        if (e.SequenceWrapped) MaMelodySetDone = 1;
    }
    Loop(M2Pad, 50, 90, Held, 0);
    Loop(M2Ostinato, 50, 180, 3900, 360);

    AtRandom(M2SeagullGroup, M2Seagulls, 3, 600, 1800);
    OneShots(M2Seagulls, 3, 60);
    AtRandom(M2BelltreeGroup, M2Belltrees, 3, 900, 1500);
    OneShots(M2Belltrees, 3, 30);

    if (MaMelodySet == 0) {
        InOrder(M2MelodySet0Group, M2MelodySet0, 5, 450, 900);
        if (e.SequenceWrapped) MaMelodySetDone = 1;
    }
    OneShots(M2MelodySet0, 5, 50);
    OneShots(M2MelodySet1, 5, 50);

    if (MaMelodySetDone == 1) {
        MaMelodySet = static_cast<std::uint8_t>(1 - MaMelodySet);
        MaMelodySetDone = 0;
    }
}

// Section 4: the pads take turns without a gap; the melody line follows the pad that sounds, and
// its gap depends on the melody last started.
void MaScript::MaM3Phase() {
    InOrder(M3PadPair, M3Pad1, 2, 0, 0);
    if (MaMelodyGapMin == 0) {
        MaMelodyGapMin = 300;
        MaMelodyGapMax = 600;
    }
    if (MaCuePad == 0) MaCuePad = static_cast<std::uint16_t>(M3Pad1);
    // While the pair's gap runs no pad sounds; Index names the pad it requests next.
    if (M3PadPair.Stage == 1) MaCuePad = static_cast<std::uint16_t>(M3Pad1 + M3PadPair.Index);
    InOrderOnCue(M3MelodyGroup, M3Melody, 3, MaMelodyGapMin, MaMelodyGapMax, MaCuePad);

    Loop(M3Pad1, 50, 30, 5686, 30);
    Loop(M3Pad2, 50, 30, 2376, 30);

    AtRandom(M3PercGroup, M3Perc, 3, 600, 900);
    OneShots(M3Perc, 3, 50);
    AtRandom(M3StingerGroup, M3Stingers, 4, 450, 1200);
    OneShots(M3Stingers, 4, 50);

    // The gap is drawn when the group re-arms after a melody has ended, so the bounds set here
    // are the gap that follows this melody.
    if (slots[M3Melody].isStartRequested()) {
        OneShot(M3Melody, 50);
        MaMelodyGapMin = 300;
        MaMelodyGapMax = 600;
    }
    OneShot(M3Melody + 1, 50);
    if (slots[M3Melody + 2].isStartRequested()) {
        OneShot(M3Melody + 2, 50);
        MaMelodyGapMin = 1800;
        MaMelodyGapMax = 5400;
    }
}

// --- Helpers: a group by its first table index, a start line by its table index ---

void MaScript::InOrder(ScheduleState& group, std::size_t first, std::uint16_t count,
                       std::uint16_t minGap, std::uint16_t maxGap) {
    e.ScheduleInOrder(group, &slots[first], count, minGap, maxGap);
}

void MaScript::AtRandom(ScheduleState& group, std::size_t first, std::uint16_t count,
                        std::uint16_t minGap, std::uint16_t maxGap) {
    e.ScheduleAtRandom(group, &slots[first], count, minGap, maxGap);
}

void MaScript::InOrderOnCue(ScheduleState& group, std::size_t first, std::uint16_t count,
                            std::uint16_t minGap, std::uint16_t maxGap, std::size_t cue) {
    e.ScheduleInOrderOnCue(group, &slots[first], count, minGap, maxGap, slots[cue].code(), CueBase);
}

void MaScript::OneShot(std::size_t stem, std::uint8_t volume) {
    e.StartOneShot(Stems[stem], slots[stem], volume);
}

void MaScript::OneShots(std::size_t first, std::size_t count, std::uint8_t volume) {
    for (std::size_t i = first; i < first + count; ++i) OneShot(i, volume);
}

void MaScript::Loop(std::size_t stem, std::uint8_t volume, std::uint16_t fadeIn, std::uint16_t hold,
                    std::uint16_t fadeOut) {
    e.StartLoop(Stems[stem], slots[stem], volume, fadeIn, hold, fadeOut);
}

// base plus a random integer 0..spread, both ends included.
std::uint16_t MaScript::DrawHold(std::uint16_t base, std::uint16_t spread) {
    return static_cast<std::uint16_t>(base + e.Random(spread + 1u));
}

} // namespace c3
