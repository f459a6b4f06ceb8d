#include "db/TableUpdate.h"

#include <stdexcept>

void updateTable(Workflow&)
{
    throw std::logic_error("Updating the table is not available yet");
}
