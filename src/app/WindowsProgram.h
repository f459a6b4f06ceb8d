#pragma once

// The windows are a program of their own (plinth-windows, in the package plinth-desktop), so
// that a server installs the command line and the services without a window toolkit. The
// command `plinth` starts it in its own place when a run needs windows; the desktop entry
// starts it directly.

// The windows program beside the running one (a build tree), else where it is installed; empty
// when there is none.
const char* windowsProgramPath();

// Replaces this process with the windows program, handing it the same arguments. Returns only
// when that cannot be done: after saying so on standard error (naming the package that brings
// the windows when they are not installed), with the exit status, 2.
int startWindowsProgram(char** argv);
