#pragma once

#include <QString>

// The directory that systemd gives a service for its files (StateDirectory=, passed as
// $STATE_DIRECTORY; the first when it names several), or empty when the program does not run
// as such a service. There the log file of each run and a relative REJECTFILE go by default.
QString serviceStateDirectory();

// A relative path taken from the service's state directory when there is one; otherwise the
// path as it stands (from the working directory).
QString inStateDirectory(const QString& path);
