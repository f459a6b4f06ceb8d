#pragma once

#include <chrono>
#include <functional>

// A monotonic clock. Long runs pace their repaints and the serial poll bounds its ticks by it;
// tests replace it so that they, not the machine's speed, decide when an interval has passed.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

inline std::chrono::steady_clock::time_point steadyNow()
{
    return std::chrono::steady_clock::now();
}

// Says when one interval of the clock has passed since it was made, or since it last said so.
class Pacer final {
public:
    Pacer(SteadyClock clock, std::chrono::milliseconds interval)
        : m_clock(std::move(clock))
        , m_interval(interval)
        , m_next(m_clock() + interval)
    {
    }

    bool due()
    {
        const auto now = m_clock();
        if (now < m_next)
            return false;
        m_next = now + m_interval;
        return true;
    }

private:
    SteadyClock m_clock;
    std::chrono::milliseconds m_interval;
    std::chrono::steady_clock::time_point m_next;
};
