#include "app/WindowsProgram.h"

#include "app/HeadlessUi.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string besideThisProgram()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string self(path, static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + "plinth-windows";
}

} // namespace

const char* windowsProgramPath()
{
    static const std::string found = [] {
        for (const std::string& candidate : { besideThisProgram(), std::string(PLINTH_WINDOWS_PROGRAM) })
            if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        return std::string();
    }();
    return found.empty() ? nullptr : found.c_str();
}

int startWindowsProgram(char** argv)
{
    const char* program = windowsProgramPath();
    if (!program) {
        writeLine(stderr, "Plinth: ",
            "the windows are in the package plinth-desktop, which is not installed: install it (apt-get "
            "install plinth-desktop), or use --batch or --preview");
        return 2;
    }
    ::execv(program, argv);
    writeLine(stderr,
        "Plinth: ", std::string("cannot start the windows (") + program + "): " + std::strerror(errno));
    return 2;
}
