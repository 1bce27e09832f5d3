// The request log written only when the workbench was started with the
// argument "debug": every request appends the message sent, the header
// received and the body received to "vorl_" + date + ".log".
#pragma once

#include <QString>
#include <string_view>

namespace requestlog {

// Fixed once at start-up.
void setDebugMode(bool on);
bool debugMode();

// "vorl_" + the current date in the short date form + ".log" (points in
// place of any '/', so the date stays one file name).
QString fileName();

// Appends a time line and `text` to `file` when the debug mode is on.
void WriteRequestLog(const QString& file, std::string_view text);

}  // namespace requestlog
