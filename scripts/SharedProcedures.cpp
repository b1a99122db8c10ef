#include "scripts/SharedProcedures.h"

namespace c3 {

bool SharedProcedures::SuitePass(const SuiteFrame& suite, std::uint8_t& section,
                                 const StemEntry& opening, StemSlot& openingSlot) {
    // Set again every pass: TogglePhase resets it.
    e.HologramGroup = suite.hologramGroup;

    if (InSelectionWait()) return false;

    if (section == 0) {
        StartOpening(suite, section, opening, openingSlot);
        e.HologramDone = true;
    }

    if (e.WaitSeconds == 0) {
        // After the opening, and again after every rest of the first section.
        if (e.PhaseFlag == 1 && section == 1) AnnounceTrack(suite.firstSectionTrack);
        TogglePhase();
    }

    if (e.PhaseFlag == 1) {
        if (!e.HologramDone) ScheduleHolograms();
        return false;
    }
    return true;
}

void SharedProcedures::StartOpening(const SuiteFrame& suite, std::uint8_t& section,
                                    const StemEntry& opening, StemSlot& openingSlot) {
    // A voice of the opening from an earlier selection may still be fading: try again next pass.
    if (!StartIfEmpty(e, opening, openingSlot)) return;
    // Set also when the stem is missing: its time then passes in silence.
    e.WaitSeconds = e.AutoAdvance ? suite.openingSecondsAuto : suite.openingSeconds;
    // Formally a rest, so nothing but the opening sounds while it runs; the opening is never
    // faded and plays on under the first section when it is longer.
    e.PhaseFlag = 1;
    ++section;
    TracePhase();
}

bool SharedProcedures::InSelectionWait() {
    if (!e.TrackJustSelected) return false;
    if (e.WaitSeconds > 0) return true;
    e.TrackJustSelected = false;
    return false;
}

void SharedProcedures::TracePhase() {
    TraceEvent ev;
    ev.kind = TraceKind::Phase;
    ev.phase = e.PhaseFlag;
    ev.wait = e.WaitSeconds;
    e.trace(ev);
}

void SharedProcedures::TogglePhase() {
    e.PhaseFlag = e.PhaseFlag == 0 ? 1 : 0;
    e.WaitSeconds = 720;
    e.HologramDone = true;
    if (e.PhaseFlag == 1) {
        e.RequestFadeOutAll(600);
        // The draw happens only for a track that offers holograms, so seeded runs of the other
        // tracks keep their sequence of random numbers.
        if (e.HologramGroup != 0 && e.Random(10) < 3) e.HologramDone = false;
        if (e.AutoAdvance) {
            if (MainWindowLink* w = e.mainWindow()) w->SetAdvancePending(true);
        } else {
            e.WaitSeconds = 200;
        }
    }
    // Scripts that offer holograms set the group again at the start of every pass.
    e.HologramGroup = 0;
    TracePhase();
}

void SharedProcedures::HologramStartLines(std::size_t first, std::size_t count) {
    for (std::size_t i = first; i < first + count; ++i) {
        if (!hologramSlots[i].isStartRequested()) continue;
        e.StartOneShot(HologramStems[i], hologramSlots[i], 50);
        // Set even when the stem is missing, so a missing hologram never holds up an advance.
        e.HologramDone = true;
    }
}

void SharedProcedures::ScheduleHolograms() {
    if (e.HologramGroup == 1)
        e.ScheduleAtRandom(hologramGroups[0], &hologramSlots[HologramVox], 4, 300, 600);
    HologramStartLines(HologramVox, 4);
    if (e.HologramGroup == 2)
        e.ScheduleAtRandom(hologramGroups[1], &hologramSlots[HologramB], 3, 300, 600);
    HologramStartLines(HologramB, 3);
    if (e.HologramGroup == 3)
        e.ScheduleAtRandom(hologramGroups[2], &hologramSlots[HologramD], 2, 300, 600);
    HologramStartLines(HologramD, 2);
}

void SharedProcedures::AnnounceTrack(int n) {
    MainWindowLink* w = e.mainWindow();
    if (!w) return;
    // CurrentTrack first: the now-playing change is reported with the entry it names.
    w->SetCurrentTrack(n);
    w->SetNowPlayingText(w->EntryText(n));
    if (e.AutoAdvance) w->SelectEntry(n);
    w->Repaint();
}

} // namespace c3
