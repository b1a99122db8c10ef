// The stem scheduling primitives the track scripts are written in.

#include "engine/Engine.h"
#include "engine/SoundManager.h"

#include <algorithm>

namespace c3 {

namespace {

bool GroupBusy(const StemSlot* first, std::uint16_t count) {
    return std::any_of(first, first + count, [](const StemSlot& s) { return s.isBusy(); });
}

// A cue is the reference slot just requested (base) or just looped (base + 1, modulo 256). A live
// voice reads -1, which never matches.
bool CueMatches(std::int32_t cueCode, std::uint8_t cueBase) {
    // With cueBase 2 this accepts 2 (start requested) and 3 (loop restarted), the codes a StemSlot
    // shows.
    if (cueCode < 0 || cueCode > 255) return false;
    return cueCode == cueBase || cueCode == (cueBase + 1) % 256;
}

} // namespace

// Moves a group at most one step per call: one call draws a gap, later ones count it down, and the
// call that finds it over puts a start request in one slot. StartOneShot or StartLoop turns that
// request into a voice, and the next gap is drawn once every slot is empty again.
void Engine::Schedule(Order order, ScheduleState& st, StemSlot* first, std::uint16_t count,
                      std::uint16_t minGap, std::uint16_t maxGap, const bool* cue) {
    StemStarted = false;
    SequenceWrapped = false;
    // One busy slot freezes the whole group, countdown included, so a gap measures silence between
    // stems, not time between starts.
    if (count == 0 || GroupBusy(first, count)) return;

    if (st.Stage != 1) {
        // Both ends count: 30 and 90 give 61 possible gaps. With maxGap below minGap the gap is
        // exactly minGap.
        const std::uint32_t spread = maxGap >= minGap ? maxGap - minGap + 1u : 1u;
        st.Countdown = static_cast<std::int32_t>(minGap + Random(spread));
        if (st.Stage == 0) {
            st.Index = order == Order::InOrder ? 0 : static_cast<std::uint16_t>(Random(count));
        }
        st.Stage = 1;
        return;
    }

    // Takes off no more than is left, so 2 ticks less 5 elapsed gives 0 and the countdown stays
    // there while a cue is awaited.
    st.Countdown -= std::min<std::int32_t>(st.Countdown, ElapsedTicks);
    if (st.Countdown > 0) return;
    if (cue && !*cue) return; // the gap is over; wait for the cue on later calls

    // An Index from an older, larger group of the same state would point past this one.
    if (st.Index >= count) st.Index = 0;
    first[st.Index].requestStart();
    StemStarted = true;
    if (order == Order::InOrder) {
        st.Index = static_cast<std::uint16_t>(st.Index + 1);
        if (st.Index == count) {
            st.Index = 0;
            SequenceWrapped = true;
        }
    } else {
        std::uint16_t r;
        // Draws the next member now, and again while it equals the one just requested, so none
        // plays twice running. A group of one must repeat; without the count test it would loop
        // here for ever.
        do {
            r = static_cast<std::uint16_t>(Random(count));
        } while (count != 1 && r == st.Index);
        st.Index = r;
    }
    st.Stage = 2;
}

void Engine::ScheduleInOrder(ScheduleState& state, StemSlot* first, std::uint16_t count,
                             std::uint16_t minGap, std::uint16_t maxGap) {
    Schedule(Order::InOrder, state, first, count, minGap, maxGap, nullptr);
}

void Engine::ScheduleAtRandom(ScheduleState& state, StemSlot* first, std::uint16_t count,
                              std::uint16_t minGap, std::uint16_t maxGap) {
    Schedule(Order::AtRandom, state, first, count, minGap, maxGap, nullptr);
}

void Engine::ScheduleInOrderOnCue(ScheduleState& state, StemSlot* first, std::uint16_t count,
                                  std::uint16_t minGap, std::uint16_t maxGap, std::int32_t cueCode,
                                  std::uint8_t cueBase) {
    const bool cue = CueMatches(cueCode, cueBase);
    Schedule(Order::InOrder, state, first, count, minGap, maxGap, &cue);
}

void Engine::ScheduleAtRandomOnCue(ScheduleState& state, StemSlot* first, std::uint16_t count,
                                   std::uint16_t minGap, std::uint16_t maxGap, std::int32_t cueCode,
                                   std::uint8_t cueBase) {
    const bool cue = CueMatches(cueCode, cueBase);
    Schedule(Order::AtRandom, state, first, count, minGap, maxGap, &cue);
}

void Engine::StartOneShot(const std::string& name, StemSlot& slot, std::uint8_t volume) {
    if (!slot.isStartRequested()) return;
    TESoundManager& voice = createVoice(name, slot);
    // The slot must hold the voice before it plays: a missing file releases the voice inside
    // PlayOnce, and storing it afterwards would leave the slot pointing at a released voice.
    slot.holdVoice(&voice);
    voice.PlayOnce(volume);
}

void Engine::StartLoop(const std::string& name, StemSlot& slot, std::uint8_t volume,
                       std::uint16_t fadeInTicks, std::uint16_t holdTicks,
                       std::uint16_t fadeOutTicks) {
    if (!slot.isStartRequested()) return;
    TESoundManager& voice = createVoice(name, slot);
    slot.holdVoice(&voice);
    voice.PlayLooped(volume, fadeInTicks, holdTicks, fadeOutTicks);
}

} // namespace c3
