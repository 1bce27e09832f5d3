// The execution lane: the one semaphore "parserSemaphore" that a reading
// thread holds while its request is logged and executed, so that requests of
// all connections run one at a time. Also the two ways the server ends from
// inside the lane: the halt shutdown and a failure to give the lane back.
#pragma once

#include <chrono>
#include <cstddef>

#include "base/const_string.h"
#include "core/semaphore.h"

class Logger;
class Parser;

using LaneSemaphore = Semaphore;

// Every wait of the connection threads is cut into slices of this length.
constexpr std::chrono::milliseconds kWaitSlice{5000};

// How long a wait for the lane, or for the partner thread's side of an
// answer's hand-over, spins before it sleeps: about a small request's turn
// in the lane, so that a waiter whose turn comes that soon is not put to
// sleep and woken again.
constexpr std::chrono::microseconds kShortSpin{50};

// The largest answer buffer a connection keeps for its next request; a
// larger one is freed once its answer has been sent.
constexpr size_t kKeptAnswerBuffer = size_t{1} << 20;

// Waits for the lane in slices, again after each time-out. False when the
// wait itself failed.
bool acquireLane(LaneSemaphore& parserSemaphore);

// Gives the lane back. False when that failed.
bool releaseLane(LaneSemaphore& parserSemaphore);

// One turn in the lane, which the caller holds: authenticates the request,
// writes it to the log unless it only reads, and executes it into `answer`
// (emptied first, its memory kept), turning a failure into "ERROR\r\n" + its text (a commit moves
// the log aside itself, at its commit point). In the error state nothing is
// logged; a request that puts the server into the error state is withdrawn
// from the log and answered with its error alone. Returns the completion
// code (a halt, code 2, is left to the caller).
int runRequest(Parser& parser, Logger& logger, ConstString request, StringBuffer& answer);

// The halt shutdown, once the connection that asked for it is closed: prints
// the shutdown message, closes the log, saves the tables, ends the process
// with status 0. The lane is never given back.
[[noreturn]] void haltServer(Parser& parser, Logger& logger);

// The lane could not be given back: prints the message, saves the tables and
// ends the process with status 0.
[[noreturn]] void endAfterReleaseFailure(Parser& parser);
