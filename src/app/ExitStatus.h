#pragma once

class Workflow;

// The program's exit status after "/AUTORUN", the same in the window as without it (--batch),
// for the job that started it: 0 when the procedure reached its EXIT without a message box and
// the server accepted every statement; 1 when a box was shown (a refused step, a failed
// connection), the server rejected a statement, or a step was stopped; 2 when an error ended the
// procedure before its EXIT.
int autorunExitStatus(const Workflow& workflow, int boxesShown);
