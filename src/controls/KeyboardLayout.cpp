/*
 * Keeps the layout name last asked for in one function-local string that activate overwrites and
 * lastRequested copies out.
 */
#include "controls/KeyboardLayout.h"

namespace {

QString& requested()
{
    static QString name;
    return name;
}

} // namespace

namespace KeyboardLayout {

void activate(const QString& layoutName)
{
    requested() = layoutName;
}

QString lastRequested()
{
    return requested();
}

} // namespace KeyboardLayout
