#pragma once

class Workflow;

// Step 4's work, behind its gate: writes the grid's records to the table.
void updateTable(Workflow& workflow);
