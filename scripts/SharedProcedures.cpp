#include "scripts/SharedProcedures.h"

#include <string>

namespace c3 {

void StartLine(Engine& e, const StemEntry& stem, StemSlot& slot) {
    if (!slot.isStartRequested()) return;
    if (stem.loop)
        e.StartLoop(stem.name, slot, stem.volume, stem.fadeIn, stem.hold, stem.fadeOut);
    else
        e.StartOneShot(stem.name, slot, stem.volume);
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
        if (!HologramSlots[i].isStartRequested()) continue;
        e.StartOneShot(HologramStems[i], HologramSlots[i], 50);
        // Set even when the stem is missing, so a missing hologram never holds up an advance.
        e.HologramDone = true;
    }
}

void SharedProcedures::ScheduleHolograms() {
    if (e.HologramGroup == 1) e.ScheduleAtRandom(HologramStates[0], &HologramSlots[0], 4, 300, 600);
    HologramStartLines(0, 4);
    if (e.HologramGroup == 2) e.ScheduleAtRandom(HologramStates[1], &HologramSlots[4], 3, 300, 600);
    HologramStartLines(4, 3);
    if (e.HologramGroup == 3) e.ScheduleAtRandom(HologramStates[2], &HologramSlots[7], 2, 300, 600);
    HologramStartLines(7, 2);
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
