#include "app/Workflow.h"

void Workflow::Timer1Timer() {}
