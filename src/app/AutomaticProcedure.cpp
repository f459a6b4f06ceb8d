#include "app/Workflow.h"

void Workflow::FormShow(const QStringList&) {}
