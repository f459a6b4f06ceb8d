#pragma once

#include <QString>

// Operators name files as the original file system found them: without regard to case.
// Returns the path itself when it exists; otherwise each component that does not exist as
// written is replaced by the one entry of its directory whose name matches without regard to
// case. When no such single entry exists the path is returned unchanged, so opening it fails
// with the system's own reason.
QString resolveFileName(const QString& path);
