// Who ran a request and when, and what the request may change: what the
// request log keeps of a request, so that a replay runs it exactly as it
// first ran, whatever the users file says by then.
#pragma once

#include <cstdint>
#include <string>

struct RequestOrigin {
  std::string user;
  uint32_t level = 0;
  int64_t startTime = 0;  // seconds since the epoch, taken once per request
};

// Told by a request's first word once its user is known.
enum class RequestKind {
  readOnly,     // get, select: nothing to log or replay
  usersChange,  // set users: replaces users.txt durably before it answers
  change,       // every other command: logged and replayed
};
