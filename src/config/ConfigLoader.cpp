#include "config/ConfigLoader.h"

#include <stdexcept>

void loadConfiguration(Workflow&)
{
    throw std::logic_error("Reading a configuration is not available yet");
}
