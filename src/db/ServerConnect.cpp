#include "db/ServerConnect.h"

#include <stdexcept>

void connectToServer(Workflow&)
{
    throw std::logic_error("Connecting is not available yet");
}
