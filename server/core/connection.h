// The two threads of one client connection. The reading thread reads and
// checks each request, takes it through the execution lane and hands the
// framed answer to the writing thread, which alone writes to the socket: the
// answer, and a status line every five seconds in which nothing else was
// sent. The threads share one block; whichever of them finds the connection
// already failed when it is about to end frees it, so exactly one does, and
// removes the connection from the registry of live connections before it
// closes the socket.
//
// The connection keeps to the server's limits: its body takes room from the
// body budget as it arrives and gives it back once the request has run; a
// body that receives nothing for the body time-out ends the connection; the
// answers to its failed logons are held back as the logon throttle says,
// after the lane has been given back, and it is closed after too many. A
// connection the registry shut down (displaced, or idle too long) ends
// without a failure message of its own: the accept loop reports it.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/connection_limits.h"
#include "base/const_string.h"
#include "core/execution_lane.h"

class Logger;
class Parser;

// Declared in this order; a connection moves QUIET -> RECEIVING -> IN_QUEUE
// -> RUNNING -> READY for each request of non-zero length, stays QUIET
// during a request of length 0, and ends in ERROR.
enum ConnectionState {
  STATE_QUIET,      // nothing to report
  STATE_ERROR,      // failed; the next thread to look frees the block
  STATE_RECEIVING,  // a header was accepted, the body is arriving
  STATE_IN_QUEUE,   // the body is complete and waits for the lane
  STATE_RUNNING,    // the request holds the lane
  STATE_READY,      // the answer was sent; waiting for the next request
};

// Handed by the accept loop to each new reading thread, which copies the
// fields and frees the block before anything else.
struct READING_THREAD_PARAM {
  int socket;
  LaneSemaphore* parserSemaphore;
  Parser* parser;
  Logger* logger;
  ConnectionLimits* limits;
  ConnectionRegistry::Entry* entry;  // the connection's place in limits->registry
  uint32_t peerAddress;              // IPv4, host order
};

// Shared by the reading and the writing thread of one connection.
struct WRITING_THREAD_PARAM {
  WRITING_THREAD_PARAM(int s, ConnectionLimits* l, ConnectionRegistry::Entry* e)
      : socket(s), limits(l), entry(e) {}

  int socket;
  ConnectionLimits* limits;
  ConnectionRegistry::Entry* entry;
  Semaphore answer_ready{0};  // released by the reader: an answer is ready, or the connection failed
  Semaphore answer_sent{0};    // released by the writer: the answer went out
  StringBuffer answerHeader;              // the answer's framing header
  StringBuffer answer;                    // the answer text, sent after answerHeader;
                                          // its memory is kept between requests, up to a bound
  ConnectionState state = STATE_QUIET;    // guarded by `lock`
  bool answer_pending = false;            // guarded by `lock`: answer_ready was released for an answer
  std::mutex lock;                        // guards `state` and the decision to free
};

// After an answer has been sent: empties `answer`, keeping its memory for
// the next answer when it is no larger than kKeptAnswerBuffer, so a
// connection holds at most that much between requests.
void releaseAnswerMemory(WRITING_THREAD_PARAM& block);

// The status line sent for a state; empty for STATE_QUIET and STATE_ERROR.
ConstString statusLine(ConnectionState state);

// Starts the reading thread of an accepted connection, which then owns
// `param`. Returns false when no thread could be started; `param` and the
// socket are then still the caller's.
bool startReadingThread(READING_THREAD_PARAM* param);
