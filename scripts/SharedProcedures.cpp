#include "scripts/SharedProcedures.h"

namespace c3 {

// Stubs until the shared procedures land.
void SharedProcedures::TogglePhase() {}
void SharedProcedures::ScheduleHolograms() {}
void SharedProcedures::AnnounceTrack(int) {}

} // namespace c3
