// Fault seam of the operating-system file layer, for tests. Inactive (and
// free) unless a test arms it. It can make the n-th call of one kind fail
// with a chosen errno (or transfer only half the bytes), stop "the machine"
// at the n-th call that changes a file, and simulate a power loss that drops
// or tears the writes not yet made durable by a sync. After the crash point
// every call fails with EIO and changes nothing, so objects can be destroyed
// and the files reopened as a restarted server would find them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os::seam {

enum class Op { open, read, write, seek, size, setEnd, sync, close, rename, remove, allocate };

// Thrown at the crash point. Deliberately not a std::exception, so that code
// which turns failures into error codes lets it pass.
struct SimulatedCrash {};

// The n-th call (1-based, counted from now) of `op` fails with `error`; with
// `sticky` every later call of `op` fails too. An error of 0 makes a read or
// write transfer half its bytes and report success.
void failAt(Op op, uint64_t n, int error, bool sticky = false);

// Calls that change a file are counted: open with create, write, setEnd,
// sync, rename, remove. The n-th of them (1-based, counted from now) throws
// SimulatedCrash before it has any effect; from then on everything fails.
void crashAt(uint64_t n);
bool crashed();
// Changing calls made since the last reset (to enumerate crash points).
uint64_t changingCalls();
// Calls of one kind made since the last reset.
uint64_t calls(Op op);

// Makes the filesystem refuse O_DIRECT (EINVAL), as tmpfs does on older
// kernels, so that the plain-I/O path can be tested anywhere.
void refuseDirectIo(bool on);

// While tracking, the seam remembers, per file, how each block looked at the
// file's last sync, so that powerLoss can take unsynced writes back.
void trackDurability(bool on);

// While on, syncs count and mark the tracked blocks durable as usual but are
// not passed on to the disk, so that tests which sync thousands of times run
// at memory speed. The crash and power-loss model only needs the order of
// writes and syncs, which stays the same.
void simulateSyncs(bool on);

enum class PowerLoss {
  keepAll,       // a process crash: every completed write survives
  dropUnsynced,  // every block written since its file's last sync is lost
  random,        // each such block independently survives, is lost, or is torn
};
// Puts the tracked files into the state a machine would find after the
// crash, then leaves them alone. Call after the crash and after every object
// that held the files is gone.
void powerLoss(PowerLoss mode, uint64_t seed = 0);

// Forgets rules, counters, the crash and the tracked blocks (a restart), and
// disarms the seam.
void reset();
// Starts counting calls without any rule (every other setter arms too).
void arm();

// Arms a fresh seam for a test scope and resets it when the scope ends.
struct Guard {
  Guard() {
    reset();
    arm();
  }
  ~Guard() { reset(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

}  // namespace os::seam

// ---- Hooks called by the file layer (not for tests) -----------------------
namespace os::seam::detail {

// Set while a test has armed anything; the layer skips the seam otherwise.
bool armed();

// Returned by `enter` for a transfer that should move only half its bytes.
inline constexpr int kShortTransfer = -1;

// Decides the fate of one call: 0 = go ahead, kShortTransfer, or the errno to
// fail with. Throws SimulatedCrash at the crash point. `creates` marks an
// open that creates or truncates.
int enter(Op op, bool creates = false);

// True when opens with O_DIRECT are to fail with EINVAL.
bool directIoRefused();
// True when syncs are only to be recorded (simulateSyncs).
bool syncsSimulated();

// Durability tracking, called before the change is made.
void noteWrite(const std::string& path, uint64_t offset, size_t length);
void noteSetEnd(const std::string& path, uint64_t length);
// Called after a successful sync of the file.
void noteSync(const std::string& path);

}  // namespace os::seam::detail
