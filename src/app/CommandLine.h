#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The options the main window's activation reads from the command line. Every argument is
// compared with its ASCII letters upper-cased; any argument that is not an option is ignored.
struct CommandLineOptions {
    bool autorun = false; // "/AUTORUN": steps 1 to 4, then EXIT
    bool autoconnect = false; // "/AUTOCONNECT": steps 1 and 3, the program stays
    // The last "/I=" argument longer than three characters, without "/I=" and upper-cased.
    std::optional<QString> iniFileName;
    // The last "/T=" argument longer than three characters, without "/T=", as written: the
    // report to read instead of the one SETUP's TXTFILE names.
    std::optional<QString> txtFileName;
};

// Only the letters a to z change; every other character stays as it is.
QString upperAsciiLetters(const QString& text);

// The arguments after the program's path.
CommandLineOptions parseCommandLine(const QStringList& arguments);
