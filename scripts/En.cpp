#include "scripts/En.h"

namespace c3 {

const std::array<StemEntry, 6> EnScript::GhostStems = {
    OneShot("EN_THEME_ghost1", 15), OneShot("EN_THEME_ghost2", 15), OneShot("EN_THEME_ghost3", 15),
    OneShot("EN_THEME_ghost4", 15), OneShot("EN_THEME_ghost5", 15), OneShot("EN_THEME_ghost6", 15)};

const std::array<StemEntry, EnScript::StemCount> EnScript::Stems = {
    // The opening piece of track 19
    OneShot("EN_THEME_full", 55), // ThemeFull
    // Section 1 (track 20)
    Loop("EN_THEME_pad", 25, 90, Held, 0), // Pad
    OneShot("EN_THEME_stinger2", 40),      // Stinger
    OneShot("EN_THEME_stinger3", 40),
    OneShot("EN_THEME_thud1", 40), // Thud
    Loop("EN_THEME_thud2", 40, 0, 150, 150),
    OneShot("EN_THEME_mldy1", 40), // MelodyA
    OneShot("EN_THEME_mldy2", 40),
    OneShot("EN_THEME_mldy3", 40),
    OneShot("EN_THEME_mldyB1", 40), // MelodyB
    OneShot("EN_THEME_mldyB2", 40),
    OneShot("EN_THEME_mldyB3", 40),
    OneShot("EN_THEME_mldyB4", 40),
    // Section 2 (track 21)
    Loop("EN_M1_pad", 40, 90, Held, 300), // M1Pad
    Loop("EN_M1_bowl1", 50, 0, 150, 360), // M1Bowl
    Loop("EN_M1_bowl2", 50, 0, 150, 360),
    OneShot("EN_M1_thud1", 50),
    Loop("EN_M1_thud2", 50, 0, 150, 300),
    OneShot("EN_M1_mldy1", 35), // M1Melody
    OneShot("EN_M1_mldy2", 35),
    OneShot("EN_M1_mldy3", 35),
    OneShot("EN_M1_mldy4", 35),
    OneShot("EN_M1_mldyB1", 35),
    OneShot("EN_M1_mldyB2", 35),
    OneShot("EN_M1_mldyB3", 35),
    OneShot("EN_M1_mldyB4", 35),
    Loop("EN_M1_mandolin1", 40, 0, 450, 300), // M1Mandolin
    Loop("EN_M1_mandolin2", 40, 0, 1110, 300),
    Loop("EN_M1_rhythm1", 30, 0, 300, 450),
    // Section 3 (track 22)
    Loop("EN_M2_pad1", 40, 90, Held, 300), // M2Pad1
    Loop("EN_M2_pad2", 50, 150, 450, 300), // M2Pad2
    OneShot("EN_M2_stinger1", 50),         // M2Stinger
    OneShot("EN_M2_stinger2", 50),         // M2Stinger2
    OneShot("EN_M2_stinger3", 50),
    OneShot("EN_M2_stinger4", 50),
    OneShot("EN_M2_stinger5", 50),
    OneShot("EN_M2_stinger6", 50),
    OneShot("EN_M2_stinger7", 50),
    OneShot("EN_M2_thud1", 50), // M2Thud
    OneShot("EN_M2_thud2", 50),
    OneShot("EN_M2_thud3", 50),
    OneShot("EN_M2_thud4", 50),
    OneShot("EN_M2_mldy1", 40), // M2SetA
    OneShot("EN_M2_mldy2", 40),
    OneShot("EN_M2_mldy3", 40),
    OneShot("EN_M2_mldy4", 40),
    OneShot("EN_M2_mldyB1", 40), // M2SetB
    OneShot("EN_M2_mldyB2", 40),
    OneShot("EN_M2_mldyB3", 40),
    OneShot("EN_M2_mldyB4", 40),
    OneShot("EN_M2_mldyB5", 40),
    OneShot("EN_M2_mldyB6", 40),
    OneShot("EN_M2_mldyC1", 40), // M2SetC
    OneShot("EN_M2_mldyC2", 40),
    // Section 4 (track 23)
    Loop("EN_M3_pad", 50, 90, Held, 300),                     // M3Pad
    Loop("EN_M3_loop", 50, 150, 0 /* drawn at start */, 150), // M3Loop
    OneShot("EN_M3_mharp1", 50),                              // M3Harp
    OneShot("EN_M3_mharp2", 50),
    OneShot("EN_M3_mharp3", 50),
    OneShot("EN_M3_mharp4", 50),
    OneShot("EN_M3_stinger1", 50),
    OneShot("EN_M3_stinger2", 50),
    OneShot("EN_M3_stinger3", 50),
    OneShot("EN_M3_stinger4", 50),
    OneShot("EN_M3_stinger5", 50),
    OneShot("EN_M3_stinger6", 50),
    OneShot("EN_M3_stinger7", 50),
    OneShot("EN_M3_stinger8", 50),
    OneShot("EN_M3_hits1", 50), // M3Hits
    OneShot("EN_M3_hits2", 50),
    OneShot("EN_M3_hits3", 50),
    OneShot("EN_M3_noise1", 50), // M3Noise
    OneShot("EN_M3_noise2", 50),
    OneShot("EN_M3_noise3", 50),
    OneShot("EN_M3_noise4", 50),
    OneShot("EN_M3_mldy1", 50), // M3Melody
    OneShot("EN_M3_mldy2", 50),
    OneShot("EN_M3_mldy3", 50),
    OneShot("EN_M3_mldy4", 50),
    OneShot("EN_M3_mldy5", 50),
};

namespace {
const SuiteFrame Suite{1, 20, 200, 190};
} // namespace

std::vector<std::string> EnScript::StemNames() {
    std::vector<std::string> names = NamesOf(GhostStems);
    for (const auto& stem : Stems) names.emplace_back(stem.name);
    return names;
}

void EnScript::LeetTick() {
    shared.GhostTrackPass(GhostStems, ghostSlots, ghostGroup, 150, 450, LeetGhostPlayed);
}

void EnScript::EnTick() {
    if (!shared.SuitePass(Suite, EnSection, Stems[ThemeFull], stemSlots[ThemeFull])) return;
    switch (EnSection) {
    case 1: EnThemePhase(); break;
    case 2: EnM1Phase(); break;
    case 3: EnM2Phase(); break;
    case 4: EnM3Phase(); break;
    default: break;
    }
}

// Section 1: three passes of melody set A, then 4, 8 or 12 passes of set B, and again; the
// stingers only while no melody sounds.
void EnScript::EnThemePhase() {
    StartIfEmpty(Pad);

    if (!AnyBusy(MelodyA, 7)) e.ScheduleAtRandom(stingerGroup, &stemSlots[Stinger], 2, 300, 600);
    StartLines(Stinger, 2);

    e.ScheduleAtRandom(thudGroup, &stemSlots[Thud], 2, 300, 600);
    StartLines(Thud, 2);

    if (AnyBusy(MelodyA, 7)) return;

    if (EnPassesA == 0 && EnPassesB == 0) EnPassesA = 3;
    if (EnPassesA > 0) {
        e.ScheduleInOrder(melodyAGroup, &stemSlots[MelodyA], 3, 600, 1200);
        StartLines(MelodyA, 3);
    }
    if (e.SequenceWrapped) {
        EnPassesA -= 1;
        // Keeps the test below from counting this pass of set A as one of set B.
        e.SequenceWrapped = false;
        if (EnPassesA == 0) {
            EnPassesB = static_cast<std::uint8_t>((e.Random(3) + 1) * 4);
            return;
        }
    }
    if (EnPassesB > 0) {
        e.ScheduleInOrder(melodyBGroup, &stemSlots[MelodyB], 4, 750, 1200);
        StartLines(MelodyB, 4);
    }
    if (e.SequenceWrapped) EnPassesB -= 1;
}

// Section 2: the melody group and the mandolin group take turns; "EN_M2_stinger2" on its own.
void EnScript::EnM1Phase() {
    StartIfEmpty(M1Pad);

    e.ScheduleAtRandom(m1StingerGroup, &stemSlots[M2Stinger2], 1, 1350, 2700);
    StartLine(M2Stinger2);

    e.ScheduleAtRandom(m1BowlGroup, &stemSlots[M1Bowl], 4, 300, 600);
    StartLines(M1Bowl, 4);

    if (!AnyBusy(M1Mandolin, 3))
        e.ScheduleInOrder(m1MelodyGroup, &stemSlots[M1Melody], 8, 750, 1200);
    StartLines(M1Melody, 8);

    if (!AnyBusy(M1Melody, 8))
        e.ScheduleInOrder(m1MandolinGroup, &stemSlots[M1Mandolin], 3, 750, 1200);
    StartLines(M1Mandolin, 3);
}

// Section 3: thuds cued to the pad's loop, melody sets A, B and C with 1-3 stingers between, and
// a long pause before set A.
void EnScript::EnM2Phase() {
    RequestStartIfEmpty(M2Pad1);
    e.ScheduleAtRandomOnCue(m2ThudGroup, &stemSlots[M2Thud], 4, 750, 1800, stemSlots[M2Pad1].code(),
                            StemSlot::CodeStartRequested);
    StartLine(M2Pad1);

    e.ScheduleAtRandom(m2Pad2Group, &stemSlots[M2Pad2], 1, 900, 1800);
    StartLine(M2Pad2);

    if (EnM2StingersLeft > 0 && !AnyBusy(M2SetA, 12)) {
        e.ScheduleAtRandom(m2StingerGroup, &stemSlots[M2Stinger], 7, 150, 300);
        if (e.stemStarted()) EnM2StingersLeft -= 1;
    }
    StartLines(M2Stinger, 7);
    StartLines(M2Thud, 4);

    if (EnM2StingersLeft > 0) return;
    if (AnyBusy(M2Stinger, 7)) return;

    if (EnM2GapMin == 0) {
        EnM2GapMin = 300;
        EnM2GapMax = 450;
    }
    e.SequenceWrapped = false;

    if (EnM2MelodySet == 0)
        e.ScheduleInOrder(m2SetAGroup, &stemSlots[M2SetA], 4, EnM2GapMin, EnM2GapMax);
    if (stemSlots[M2SetA].isStartRequested()) {
        StartLine(M2SetA);
        // Only the pause before "EN_M2_mldy1" is long; the rest of set A follows at 300-450.
        EnM2GapMin = 0;
    }
    StartLines(M2SetA + 1, 3);

    if (EnM2MelodySet == 1) {
        e.ScheduleInOrder(m2SetBGroup, &stemSlots[M2SetB], 6, 300, 450);
        StartLines(M2SetB, 6);
    }
    if (EnM2MelodySet == 2) {
        e.ScheduleInOrder(m2SetCGroup, &stemSlots[M2SetC], 2, 300, 450);
        StartLines(M2SetC, 2);
    }

    if (e.SequenceWrapped) {
        EnM2MelodySet = static_cast<std::uint8_t>((EnM2MelodySet + 1) % 3);
        EnM2StingersLeft = static_cast<std::uint8_t>(e.Random(3) + 1);
        if (EnM2MelodySet == 0) {
            EnM2GapMin = 2700;
            EnM2GapMax = 5400;
        }
    }
}

// Section 4: melody stems and the group of 15 take turns; while the loop is requested or sounds,
// harps and hits are silenced.
void EnScript::EnM3Phase() {
    StartIfEmpty(M3Pad);

    e.ScheduleInOrder(m3LoopGroup, &stemSlots[M3Loop], 1, 1800, 5400);
    StartLineWithDrawnHold(M3Loop, 1800, 3600);

    if (EnM3HitsLeft > 0 && !AnyBusy(M3Melody, 5)) {
        e.ScheduleAtRandom(m3MixedGroup, &stemSlots[M3Harp], 15, 90, 180);
        if (e.stemStarted()) EnM3HitsLeft -= 1;
    }
    if (stemSlots[M3Loop].isBusy()) {
        // A harp or hit just requested does not start (it still counts as played); one already
        // sounding plays on without occupying its slot.
        for (std::size_t i = M3Harp; i < M3Harp + 4; ++i) stemSlots[i].clear();
        for (std::size_t i = M3Hits; i < M3Hits + 3; ++i) stemSlots[i].clear();
    }
    StartLines(M3Harp, 15);

    e.ScheduleAtRandom(m3NoiseGroup, &stemSlots[M3Noise], 4, 450, 900);
    StartLines(M3Noise, 4);

    if (AnyBusy(M3Harp, 15)) return;

    e.ScheduleInOrder(m3MelodyGroup, &stemSlots[M3Melody], 5, 90, 180);
    StartLines(M3Melody, 5);
    if (e.stemStarted()) EnM3HitsLeft = static_cast<std::uint8_t>(e.Random(3) + 1);
}

} // namespace c3
