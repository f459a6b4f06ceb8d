#pragma once

class Workflow;

// Step 1's work, behind its gate: reads the configuration named in the INI File field,
// shapes the grid and applies the SETUP settings.
void loadConfiguration(Workflow& workflow);
