#pragma once

#include <QDateTime>
#include <functional>

// The current local date and time; replaceable so that tests of %TODAY%, %NOW% and
// two-digit years are deterministic.
using Clock = std::function<QDateTime()>;

inline QDateTime systemClock()
{
    return QDateTime::currentDateTime();
}
