#pragma once

#include <QString>

// Switching the keyboard layout when an edit box takes the focus. The layouts are named as
// Windows names them: "0000040D" Hebrew, "00000409" English (United States).
namespace KeyboardLayout {

inline const QString hebrew = QStringLiteral("0000040D");
inline const QString english = QStringLiteral("00000409");

// Loads the layout and makes it active. On Linux the input source belongs to the desktop,
// so the request is only recorded.
void activate(const QString& layoutName);

// The layout most recently asked for; empty before the first request.
QString lastRequested();

} // namespace KeyboardLayout
