// ExecRequest: the only way the workbench sends a request. It frames the
// text with the user's name and password, sends it on the server object's
// connection, shows the server's progress words in the status panes while it
// waits, and gives back the whole answer with a status (0 success, -1
// failure). A failed answer always begins with "ERROR"; error texts are
// converted from CP866.
#pragma once

#include <QString>
#include <string>

class tServer;

// Text form: the request is sent as CP1251 (a character CP1251 cannot hold
// is refused with a message before anything is sent); the answer is decoded
// from CP1251.
int ExecRequest(tServer& server, const QString& request, QString& answer);

// Byte form for requests and answers that carry binary values: `request`
// is CP1251 bytes, `answer` comes back as bytes (error texts in CP1251).
int ExecRequestBytes(tServer& server, const std::string& request, std::string& answer);

// Largest header buffer; filled again from its start when full.
inline constexpr size_t kHeaderBufferSize = 0x40000;
