#include "import/DateTimeSettings.h"

DateTimeSettings DateTimeSettings::fromLocale()
{
    return {};
}
