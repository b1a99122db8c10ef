/*
 * Passes a table row to the engine only when its slot holds a start request, so start lines can
 * run on every pass.
 */
#include "scripts/StemTable.h"

namespace c3 {

void StartLine(Engine& e, const StemEntry& stem, StemSlot& slot) {
    if (!slot.isStartRequested()) return;
    if (stem.loop)
        e.StartLoop(stem.name, slot, stem.volume, stem.fadeIn, stem.hold, stem.fadeOut);
    else
        e.StartOneShot(stem.name, slot, stem.volume);
}

bool StartIfEmpty(Engine& e, const StemEntry& stem, StemSlot& slot) {
    if (!slot.isEmpty()) return false;
    // StartLine ignores a slot without a request.
    slot.requestStart();
    StartLine(e, stem, slot);
    return true;
}

} // namespace c3
