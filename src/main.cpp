#include "app/HeadlessFrontend.h"
#include "app/WindowsProgram.h"

#include <optional>

// The command without windows: everything but the windows runs here, and it needs no window
// toolkit. A run that needs the windows hands over to their own program.
int main(int argc, char** argv)
{
    // --batch, --preview, --check, --sql, --layout, --help, --version, and the automatic
    // procedures without a display.
    if (const std::optional<int> status = runWithoutWindows(argc, argv))
        return *status;
    return startWindowsProgram(argv);
}
