#include "app/ExitStatus.h"

#include "app/Workflow.h"

int autorunExitStatus(const Workflow& workflow, int boxesShown)
{
    // A stop ends the procedure as an error would; what it wrote stays written.
    if (workflow.wasStopped())
        return 1;
    if (workflow.autorunEnd() != Workflow::AutorunEnd::Exited)
        return 2;
    return boxesShown > 0 || workflow.failedStatements() > 0 ? 1 : 0;
}
