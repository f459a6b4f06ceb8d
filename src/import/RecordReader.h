#pragma once

class Workflow;

// Step 2's work, behind its gate: reads the report named in the TXT File field, or the
// pending serial line, into the record grid.
void readReport(Workflow& workflow);
