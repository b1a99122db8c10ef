/*
 * Plays one of two pieces per tick, chosen by LeisSaavTrack: the suite, or the separate generative
 * piece. LeisTick flips the phase once WaitSeconds is 0 and picks whose turn it is, and the phase
 * methods start stems only while PhaseFlag is not 1. Within a phase, a schedule call requests a
 * row from its group and the StartLines call after it acts on that request, so the order of each
 * pair matters.
 */
#include "scripts/Leis.h"

namespace c3 {

// Row order must match the Stem enum, because groups are addressed by first row and count:
// Saav2Stingers is 10 with 7 members, so it covers rows 10 to 16 and MusicPad must be row 17.
const std::array<StemEntry, LeisScript::StemCount> LeisScript::Stems = {
    // LEIS_SAAV1 part
    OneShot("LEIS_SAAV1", 35), // Saav1
    // LEIS_SAAV2 part
    Loop("LEIS_SAAV2_pad", 50, 90, Held, 0), // Saav2Pad
    OneShot("LEIS_SAAV2_vox1", 35),          // Saav2Vox, in order
    OneShot("LEIS_SAAV2_vox2", 35),
    OneShot("LEIS_SAAV2_vox3", 35),
    OneShot("LEIS_SAAV2_vox4", 35),
    OneShot("LEIS_SAAV2_wf1", 50), // Saav2Wf, at random
    OneShot("LEIS_SAAV2_wf2", 50),
    OneShot("LEIS_SAAV2_wf3", 50),
    OneShot("LEIS_SAAV2_wf4", 50),
    OneShot("LEIS_SAAV2_stng1", 50), // Saav2Stingers, at random
    Loop("LEIS_SAAV2_stng2", 50, 90, 45, 90),
    OneShot("LEIS_SAAV2_stng3", 50),
    Loop("LEIS_SAAV2_stng4", 50, 0, 225, 120),
    Loop("LEIS_SAAV2_stng5", 50, 0, 186, 186),
    OneShot("LEIS_SAAV2_stng6", 50),
    OneShot("LEIS_SAAV2_stng7", 50),
    // LEIS_MUSIC
    Loop("LEIS_MUSIC_pad2", 50, 90, Held, 0),  // MusicPad
    Loop("LEIS_MUSIC_16ths", 50, 0, 300, 150), // MusicRhythm, at random
    Loop("LEIS_MUSIC_54rhythm", 50, 0, 240, 300),
    Loop("LEIS_MUSIC_bass", 50, 0, 240, 300),
    OneShot("LEIS_MUSIC_pipe1", 50), // MusicPipeSheet, at random
    OneShot("LEIS_MUSIC_pipe2", 50),
    OneShot("LEIS_MUSIC_pipe3", 50),
    OneShot("LEIS_MUSIC_pipe4", 50),
    OneShot("LEIS_MUSIC_pipe5", 50),
    OneShot("LEIS_MUSIC_pipe6", 50),
    OneShot("LEIS_MUSIC_sheet1", 50),
    OneShot("LEIS_MUSIC_sheet2", 50),
    OneShot("LEIS_MUSIC_sheet3", 50),
    OneShot("LEIS_MUSIC_sheet4", 50),
    OneShot("LEIS_MUSIC_sheet5", 50),
    OneShot("LEIS_MUSIC_to", 50), // MusicTo, at random
    OneShot("LEIS_MUSIC_ed", 50),
    OneShot("LEIS_MUSIC_am", 50),
    OneShot("LEIS_MUSIC_na", 50),
    OneShot("LEIS_MUSIC_to2", 50),
    OneShot("LEIS_MUSIC_ed2", 50),
    OneShot("LEIS_MUSIC_am2", 50),
    OneShot("LEIS_MUSIC_vona", 50),
    OneShot("LEIS_MUSIC_jn", 50),
    OneShot("LEIS_MUSIC_strings1", 50),
    OneShot("LEIS_MUSIC_strings2", 50),
    OneShot("LEIS_MUSIC_strings3", 50),
    OneShot("LEIS_MUSIC_pizz1", 50), // MusicPizzHarp, at random
    OneShot("LEIS_MUSIC_pizz2", 50),
    OneShot("LEIS_MUSIC_pizz3", 50),
    OneShot("LEIS_MUSIC_harp1", 50),
    OneShot("LEIS_MUSIC_harp2", 50),
};

void LeisScript::LeisTick() {
    if (shared.InSelectionWait()) return;

    if (e.WaitSeconds == 0) {
        shared.TogglePhase();
        if (e.PhaseFlag == 0) {
            // The turn flips for both pieces, so LEIS_MUSIC phases also alternate between the 150
            // second wait and the one already set.
            LeisSaav1Turn = LeisSaav1Turn ? 0 : 1;
            if (LeisSaav1Turn == 1) {
                if (!e.AutoAdvance) e.WaitSeconds = 150;
                if (LeisSaavTrack == 1) shared.AnnounceTrack(1);
            } else {
                // Flips on every second playing phase. From turn 1 and pad 0, successive phases
                // give turn 0 pad 1, turn 1 pad 1, turn 0 pad 0, turn 1 pad 0.
                LeisPadOn = LeisPadOn ? 0 : 1;
                if (LeisSaavTrack == 1) shared.AnnounceTrack(2);
            }
        }
    }

    if (e.PhaseFlag != 1) {
        if (LeisSaavTrack == 1)
            LeisSaavPhase();
        else
            LeisMusicPhase();
    }
}

void LeisScript::LeisSaavPhase() {
    // Setting PhaseFlag to 1 below keeps later ticks out of this method, so the recorded piece is
    // started once per turn.
    if (LeisSaav1Turn == 1 && StartIfEmpty(Saav1)) {
        if (e.AutoAdvance) e.WaitSeconds = 135;
        // Set whether or not the stem could be started: a missing piece gives a silent part.
        e.PhaseFlag = 1;
        shared.TracePhase();
    }
    // Keeps the generative layers silent during the recorded piece's turn, even when StartIfEmpty
    // returned false.
    if (LeisSaav1Turn == 1) return;

    StartIfEmpty(Saav2Pad);
    e.ScheduleInOrder(voxGroup, &stemSlots[Saav2Vox], 4, 500, 1050);
    StartLines(Saav2Vox, 4);
    e.ScheduleAtRandom(wfGroup, &stemSlots[Saav2Wf], 4, 500, 1050);
    StartLines(Saav2Wf, 4);
    e.ScheduleAtRandom(stingerGroup, &stemSlots[Saav2Stingers], 7, 450, 900);
    StartLines(Saav2Stingers, 7);
}

void LeisScript::LeisMusicPhase() {
    // Only the pad depends on LeisPadOn; the four random groups run in every playing phase.
    if (LeisPadOn == 1) StartIfEmpty(MusicPad);
    e.ScheduleAtRandom(rhythmGroup, &stemSlots[MusicRhythm], 3, 1050, 2100);
    StartLines(MusicRhythm, 3);
    e.ScheduleAtRandom(pipeSheetGroup, &stemSlots[MusicPipeSheet], 11, 900, 1800);
    StartLines(MusicPipeSheet, 11);
    e.ScheduleAtRandom(toGroup, &stemSlots[MusicTo], 12, 900, 1800);
    StartLines(MusicTo, 12);
    e.ScheduleAtRandom(pizzHarpGroup, &stemSlots[MusicPizzHarp], 5, 900, 1800);
    StartLines(MusicPizzHarp, 5);
}

std::vector<std::string> LeisScript::StemNames() {
    return NamesOf(Stems);
}

} // namespace c3
