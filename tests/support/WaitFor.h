#pragma once

#include <QElapsedTimer>
#include <functional>
#include <unistd.h>

// How long a test waits for something that should happen before it fails. It only ends a test
// that fails: far beyond what the slowest machine needs, and a passing test never waits for it.
constexpr qint64 kGiveUpMilliseconds = 60000;

// Waits until done() holds, looking again every millisecond; false when it did not within the
// give-up bound.
inline bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > kGiveUpMilliseconds)
            return false;
        ::usleep(1000);
    }
    return true;
}
