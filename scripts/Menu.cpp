#include "scripts/Menu.h"

namespace c3 {

void MenuScript::MenuTick() {
    // Unlike the other scripts this one does not wait for WaitSeconds: it waits for its slot.
    if (e.TrackJustSelected && e.WaitSeconds == 0) e.TrackJustSelected = false;

    if (MenuStarted == 0) {
        // A voice of the stem from an earlier selection may still be fading.
        if (!MenuSlot.isEmpty()) return;
        e.WaitSeconds = 0;
        e.PhaseFlag = 0;
        shared.TracePhase();
        MenuSlot.requestStart();
        MenuStarted = 1;
        StartLine(e, MenuStem, MenuSlot);
        return;
    }

    if (e.AutoAdvance && MenuSlot.isEmpty()) {
        if (MainWindowLink* w = e.mainWindow()) w->AdvanceToNextTrack();
    }
}

std::vector<std::string> MenuScript::StemNames() {
    return {MenuStem.name};
}

} // namespace c3
