#pragma once

class Workflow;

// Step 3's work, behind its gate: connects to the server and selects the database.
void connectToServer(Workflow& workflow);
