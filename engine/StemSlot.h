#pragma once
// A stem slot: one cell per stem a track script may play. It is empty, holds a start request,
// shows that its looped voice has just restarted, or holds the live voice.

#include <cstdint>

namespace c3 {

class TESoundManager;

class StemSlot {
  public:
    static constexpr std::int32_t CodeEmpty = 0;
    static constexpr std::int32_t CodeStartRequested = 2;
    static constexpr std::int32_t CodeLoopRestarted = 3;
    // What code() reports for a live voice: outside 0..255, so it never matches a cue.
    static constexpr std::int32_t CodeLiveVoice = -1;

    std::int32_t code() const { return voice_ ? CodeLiveVoice : static_cast<std::int32_t>(code_); }
    bool isEmpty() const { return !voice_ && code_ == CodeEmpty; }
    bool isBusy() const { return !isEmpty(); }
    bool isStartRequested() const { return !voice_ && code_ == CodeStartRequested; }
    bool isLoopRestarted() const { return !voice_ && code_ == CodeLoopRestarted; }
    bool hasVoice() const { return voice_ != nullptr; }
    TESoundManager* voice() const { return voice_; }

    void clear() { set(CodeEmpty); }
    void requestStart() { set(CodeStartRequested); }
    void markLoopRestarted() { set(CodeLoopRestarted); }
    void holdVoice(TESoundManager* v) {
        voice_ = v;
        code_ = CodeEmpty;
    }

  private:
    void set(std::int32_t c) {
        voice_ = nullptr;
        code_ = c;
    }
    TESoundManager* voice_ = nullptr;
    std::int32_t code_ = CodeEmpty;
};

} // namespace c3
