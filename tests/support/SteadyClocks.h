#pragma once

#include "text/Pacer.h"

#include <memory>

// Monotonic clocks for tests, so that the test and not the machine's speed decides whether an
// interval has passed.

// Never moves: no interval ever passes, so a poll tick drains everything waiting and a long
// run never repaints.
inline SteadyClock frozenSteadyClock()
{
    return [] { return std::chrono::steady_clock::time_point {}; };
}

// Leaps an hour at every reading: every interval has passed whenever it is asked.
inline SteadyClock leapingSteadyClock()
{
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    return [now] { return *now += std::chrono::hours(1); };
}

// Moves only when the test moves it.
struct HandClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now
        = std::make_shared<std::chrono::steady_clock::time_point>();
    SteadyClock clock() const
    {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds by) const { *now += by; }
};
