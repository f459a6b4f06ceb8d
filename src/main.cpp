#include "app/HeadlessFrontend.h"
#include "app/WindowsProgram.h"

#include <csignal>
#include <optional>

// The command without windows: everything but the windows runs here, and it needs no window
// toolkit. A run that needs the windows hands over to their own program.
int main(int argc, char** argv)
{
    // A file that outgrows a size limit (ulimit -f) fails its write like a full disk, which the
    // reject and log files answer by cutting back to their last whole text, instead of ending
    // the program in the middle of one.
    std::signal(SIGXFSZ, SIG_IGN);
    // --batch, --preview, --check, --sql, --layout, --help, --version, and the automatic
    // procedures without a display.
    if (const std::optional<int> status = runWithoutWindows(argc, argv))
        return *status;
    return startWindowsProgram(argv);
}
