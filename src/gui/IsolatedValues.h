#pragma once

#include <QString>

// A log line as the screen should lay it out: each quoted value, and each run of Hebrew outside
// quotes, wrapped in Unicode isolates (FSI ... PDI), so that the bidirectional algorithm orders
// it as a unit. Without them a Hebrew value pulls the numbers and punctuation around it into its
// right-to-left run: the values of an INSERT appear out of the order they were sent, and -3
// shows as 3-. Inside an isolate Hebrew still reads right to left. For display only: the log
// file, the clipboard and search keep the text as written.
QString withValuesIsolated(const QString& line);
