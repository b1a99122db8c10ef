#pragma once
// The procedures the track scripts share: the phase switch, the hologram voices offered in rests,
// the announcement of the next entry of a suite, and the two frames several scripts are built
// in: the ghost track and the suite.

#include "engine/Engine.h"
#include "scripts/StemTable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace c3 {

// What the frame of a suite (MA, LI, EN) needs to know of it.
struct SuiteFrame {
    std::uint16_t hologramGroup = 0;      // offered in the suite's rests
    int firstSectionTrack = 0;            // announced when the opening has run its time
    std::uint16_t openingSeconds = 0;     // the opening piece's time with Auto advance off
    std::uint16_t openingSecondsAuto = 0; // and with it on
};

class SharedProcedures {
  public:
    explicit SharedProcedures(Engine& engine) : e(engine) {}

    // A selection begins with a wait (WaitSeconds). True while it runs, and the pass does nothing
    // more; once it has run out the track is no longer just selected.
    bool InSelectionWait();

    void TogglePhase();
    void ScheduleHolograms();
    void AnnounceTrack(int n);
    // Reports PhaseFlag and WaitSeconds as they stand, for a script that switches the phase itself.
    void TracePhase();

    // One pass of a suite's frame: the selection's wait, the opening piece while section is 0, the
    // phase switch, and the hologram voice of a rest. True when the current section is to play
    // its phase in this pass.
    bool SuitePass(const SuiteFrame& suite, std::uint8_t& section, const StemEntry& opening,
                   StemSlot& openingSlot);

    // One pass of a ghost track (LEMT, LELT, LEET): its stems in table order with random gaps,
    // without phases. With Auto advance on it moves on once the group has requested its last
    // stem and that stem's slot is empty again. played is the track's own flag, cleared by track
    // selection.
    template <std::size_t N>
    void GhostTrackPass(const std::array<StemEntry, N>& stems, std::array<StemSlot, N>& stemSlots,
                        ScheduleState& group, std::uint16_t minGap, std::uint16_t maxGap,
                        std::uint8_t& played) {
        // Does not wait for the selection's wait: the first gap is far longer anyway.
        if (e.TrackJustSelected && e.WaitSeconds == 0) e.TrackJustSelected = false;

        e.ScheduleInOrder(group, &stemSlots[0], static_cast<std::uint16_t>(N), minGap, maxGap);
        StartLines(e, stems, stemSlots, 0, N);
        if (e.SequenceWrapped) played = 1;

        // A missing stem empties the slot in the pass it is requested, so the track moves on at
        // once.
        if (played == 1 && e.AutoAdvance && stemSlots[N - 1].isEmpty()) {
            played = 0;
            if (MainWindowLink* w = e.mainWindow()) w->AdvanceToNextTrack();
        }
    }

    // Rows of HologramStems, by group: the four LEIS vox, the three B and the two D voices.
    enum Hologram : std::size_t { HologramVox = 0, HologramB = 4, HologramD = 7 };
    static constexpr std::array<const char*, 9> HologramStems = {
        "LEIS_SAAV2_vox1", "LEIS_SAAV2_vox2", "LEIS_SAAV2_vox3", "LEIS_SAAV2_vox4", "HOLO_B1",
        "HOLO_B2",         "HOLO_B3",         "HOLO_D1",         "HOLO_D2"};

  private:
    void StartOpening(const SuiteFrame& suite, std::uint8_t& section, const StemEntry& opening,
                      StemSlot& openingSlot);
    void HologramStartLines(std::size_t first, std::size_t count);

    Engine& e;
    std::array<StemSlot, 9> hologramSlots{};
    std::array<ScheduleState, 3> hologramGroups{};
};

} // namespace c3
