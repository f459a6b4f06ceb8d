#include "import/RecordReader.h"

#include <stdexcept>

void readReport(Workflow&)
{
    throw std::logic_error("Reading a report is not available yet");
}
