#pragma once
// The engine reports to one trace observer; this one hands each event on to several (the
// renderer's recorder, the voices watch). On the thread that runs the player, like the trace
// itself.

#include "engine/Trace.h"

#include <algorithm>
#include <vector>

namespace c3 {

class TraceFanOut final : public TraceObserver {
  public:
    // Not owned; one is removed before it goes. Adding one twice adds it once.
    void add(TraceObserver* observer) {
        if (observer &&
            std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }
    void remove(TraceObserver* observer) { std::erase(observers_, observer); }

    void onTrace(const TraceEvent& event) override {
        // By index: an observer may remove itself while it is told.
        for (std::size_t i = 0; i < observers_.size(); ++i) observers_[i]->onTrace(event);
    }

  private:
    std::vector<TraceObserver*> observers_;
};

} // namespace c3
