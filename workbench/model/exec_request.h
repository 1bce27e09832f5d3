// ExecRequest: the only way the workbench sends a request. It frames the
// text with the user's name and password, sends it on the server object's
// connection, shows the server's progress words in the status panes while it
// waits, and gives back the whole answer with a status. A failed answer
// always begins with "ERROR"; error texts are converted from CP866.
//
// A request that gets no answer from the server (no connection, the
// connection closed or silent, a broken answer frame) is reported to the
// user here, once, and its answer is the request client's own text
// beginning "ERROR: " (`FailureReported`); callers show nothing more for it.
// A lost server is said in one message, "Сервер недоступен: " and its
// address, and in the status pane; the connection is closed, and the next
// request connects again without asking.
#pragma once

#include <QString>
#include <string>

class tServer;

// Statuses of a request.
inline constexpr int kRequestOk = 0;
// The server answered with an error, or the answer frame was broken.
inline constexpr int kRequestFailed = -1;
// No connection, or the connection was closed or stayed silent.
inline constexpr int kServerLost = -2;

// True when `answer` is the request client's own text for a request that
// got no answer: the user has been told already.
bool FailureReported(const QString& answer);

// Text form: the request is sent as CP1251 (a character CP1251 cannot hold
// is refused with a message before anything is sent); the answer is decoded
// from CP1251.
int ExecRequest(tServer& server, const QString& request, QString& answer);

// Byte form for requests and answers that carry binary values: `request`
// is CP1251 bytes, `answer` comes back as bytes (error texts in CP1251).
int ExecRequestBytes(tServer& server, const std::string& request, std::string& answer);

// Largest header buffer; filled again from its start when full.
inline constexpr size_t kHeaderBufferSize = 0x40000;
