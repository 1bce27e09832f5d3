// The fault seam of the file layer: failure rules, the crash point and the
// durability tracking that lets a test take back unsynced writes.
#include "storage/os_fault_seam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "storage/os_file.h"

namespace os::seam {
namespace {

// One counter slot per Op; this relies on allocate being the last enumerator, so that per_op
// covers every kind.
constexpr size_t kOpKinds = static_cast<size_t>(Op::allocate) + 1;

// One failAt request. `seen` counts the calls of `op` that reached this rule since it was added,
// so `nth` counts from the failAt call, and a sticky rule keeps firing once `seen` passes `nth`.
struct Rule {
  Op op;
  uint64_t nth;
  int error;
  bool sticky;
  uint64_t seen = 0;
};

// How a file looked at its last sync: its size, and the old content of every
// block changed since (nullopt: the block lay beyond the end).
struct TrackedFile {
  // Set when the entry is created or by noteSync, and restore truncates back to it.
  uint64_t synced_size = 0;
  std::map<uint64_t, std::optional<std::vector<char>>> blocks;
};

// The lock `mutex` guards all seam state; every setter and hook takes it, so the file layer may
// call in from several threads.
struct State {
  std::mutex mutex;
  std::vector<Rule> rules;
  uint64_t crash_at = 0;  // 0: no crash point
  bool crashed = false;
  // Changing calls since reset; crash_at is a value of this same counter.
  uint64_t changing = 0;
  uint64_t per_op[kOpKinds] = {};
  bool tracking = false;
  bool refuse_direct = false;
  bool simulate_syncs = false;
  // An entry appears at a file's first noted change, and only powerLoss, reset or turning tracking
  // off drop it; noteSync empties its blocks but keeps it.
  std::map<std::string, TrackedFile> files;
};

State& state() {
  static State s;
  return s;
}

// Kept outside State as an atomic so that armed() needs no mutex on every file call; relaxed
// loads, as it only decides whether the locked path is taken.
std::atomic<bool> g_armed{false};

// Any use of the seam arms it until the next reset.
void rearm(State&) { g_armed.store(true, std::memory_order_relaxed); }

// read, seek, size, close and allocate fall to default and never move the crash counter; an open
// counts only when it creates or truncates.
bool isChanging(Op op, bool creates) {
  switch (op) {
    case Op::write:
    case Op::setEnd:
    case Op::sync:
    case Op::rename:
    case Op::remove:
      return true;
    case Op::open:
      return creates;
    default:
      return false;
  }
}

// `exists` is false when stat fails for any reason, and the size is then 0.
uint64_t fileSize(const std::string& path, bool& exists) {
  struct stat st;
  exists = ::stat(path.c_str(), &st) == 0;
  return exists ? static_cast<uint64_t>(st.st_size) : 0;
}

// Reads the current content of one block of `path` (short at the end of the
// file, nullopt beyond it), through a descriptor of its own.
std::optional<std::vector<char>> readBlock(const std::string& path, uint64_t block) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<char> bytes(kBlockSize);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                        static_cast<off_t>(block * kBlockSize + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // An unopenable file and a block at or past the end both give nullopt; a short read keeps only
  // the bytes found, so a 70000-byte file gives block 1 as 4464 bytes.
  if (done == 0) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

// The note hooks run before the change is made, so a new entry records the size the file had
// before its first change; later calls reuse the entry.
TrackedFile& tracked(State& s, const std::string& path) {
  auto it = s.files.find(path);
  if (it != s.files.end()) return it->second;
  TrackedFile& file = s.files[path];
  bool exists = false;
  file.synced_size = fileSize(path, exists);
  return file;
}

void remember(TrackedFile& file, const std::string& path, uint64_t firstBlock, uint64_t endBlock) {
  for (uint64_t block = firstBlock; block < endBlock; ++block) {
    // Only the first change of a block since the last sync saves it, so the saved copy is the
    // synced content, not an intermediate one.
    if (file.blocks.count(block) == 0) file.blocks[block] = readBlock(path, block);
  }
}

// Stops quietly at the first error or zero-byte write, since restore has no one to report to.
void writeAll(int fd, const char* bytes, size_t length, uint64_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void restore(const std::string& path, TrackedFile& file, PowerLoss mode, std::mt19937_64& random) {
  bool exists = false;
  uint64_t current = fileSize(path, exists);
  // Without the file or without unsynced blocks, the file stays as it is, size included.
  if (!exists || file.blocks.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  // dropUnsynced returns to the synced size; random flips a coin between the synced and the
  // current size.
  uint64_t finalSize = mode == PowerLoss::dropUnsynced ? file.synced_size
                       : (random() & 1)                 ? file.synced_size
                                                        : current;
  std::vector<char> zeros(kBlockSize, 0);
  for (auto& [block, old] : file.blocks) {
    // 0 keeps the new content, 1 takes it back, 2 tears the block: its first
    // part new (as written), the rest old.
    unsigned choice = mode == PowerLoss::dropUnsynced ? 1 : static_cast<unsigned>(random() % 3);
    if (choice == 0) continue;
    size_t from = 0;
    // The tear point is a 4096-byte multiple inside the block: kBlockSize / 4096 - 1 = 15, so
    // `from` runs from 4096 to 61440.
    if (choice == 2) from = 4096 * (1 + random() % (kBlockSize / 4096 - 1));
    // A block that lay beyond the end at the sync goes back as a full block of zeros, which the
    // truncation below may cut away.
    const char* bytes = old ? old->data() : zeros.data();
    size_t length = old ? old->size() : kBlockSize;
    // A short old block can end before the tear point, and then nothing of it is written back.
    if (from < length) writeAll(fd, bytes + from, length - from, block * kBlockSize + from);
  }
  // Truncating after the block writes also cuts off zeros that the writes may have placed past
  // finalSize.
  while (::ftruncate(fd, static_cast<off_t>(finalSize)) != 0 && errno == EINTR) {
  }
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void failAt(Op op, uint64_t n, int error, bool sticky) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.rules.push_back(Rule{op, n, error, sticky});
  rearm(s);
}

void crashAt(uint64_t n) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Counted from now: after 5 changing calls, crashAt(2) crashes on the 7th.
  s.crash_at = s.changing + n;
  rearm(s);
}

bool crashed() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.crashed;
}

uint64_t changingCalls() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.changing;
}

uint64_t calls(Op op) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.per_op[static_cast<size_t>(op)];
}

void refuseDirectIo(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.refuse_direct = on;
  rearm(s);
}

void simulateSyncs(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.simulate_syncs = on;
  rearm(s);
}

void trackDurability(bool on) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.tracking = on;
  // Turning tracking off forgets the saved blocks, so a later powerLoss has nothing to take back.
  if (!on) s.files.clear();
  rearm(s);
}

void powerLoss(PowerLoss mode, uint64_t seed) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // One generator serves all files in the map's path order, so the same seed and the same tracked
  // state give the same result.
  std::mt19937_64 random(seed);
  if (mode != PowerLoss::keepAll) {
    for (auto& [path, file] : s.files) restore(path, file, mode, random);
  }
  // Every mode forgets the tracked state; for keepAll that is all that happens.
  s.files.clear();
}

void reset() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.rules.clear();
  s.crash_at = 0;
  s.crashed = false;
  s.changing = 0;
  std::fill(std::begin(s.per_op), std::end(s.per_op), 0);
  s.tracking = false;
  s.refuse_direct = false;
  s.simulate_syncs = false;
  s.files.clear();
  g_armed.store(false, std::memory_order_relaxed);
}

void arm() { g_armed.store(true, std::memory_order_relaxed); }

namespace detail {

bool armed() { return g_armed.load(std::memory_order_relaxed); }

bool directIoRefused() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.refuse_direct;
}

bool syncsSimulated() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.simulate_syncs;
}

int enter(Op op, bool creates) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // After the crash nothing is counted. close reports success so that objects can be destroyed and
  // descriptors released; every other call gets EIO.
  if (s.crashed) return op == Op::close ? 0 : EIO;
  ++s.per_op[static_cast<size_t>(op)];
  if (isChanging(op, creates)) {
    ++s.changing;
    // The crash check precedes the rules, so the crashing call throws even when a rule would have
    // failed it.
    if (s.crash_at != 0 && s.changing == s.crash_at) {
      s.crashed = true;
      throw SimulatedCrash{};
    }
  }
  // Rules are checked in the order added, and the first one that fires ends the loop, so that call
  // is not counted by later rules for the same op.
  for (Rule& rule : s.rules) {
    if (rule.op != op) continue;
    ++rule.seen;
    if (rule.seen == rule.nth || (rule.sticky && rule.seen > rule.nth)) {
      // An error of 0 asks for a half transfer and reaches the layer as kShortTransfer.
      return rule.error == 0 ? kShortTransfer : rule.error;
    }
  }
  return 0;
}

void noteWrite(const std::string& path, uint64_t offset, size_t length) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.tracking || length == 0) return;
  TrackedFile& file = tracked(s, path);
  // Covers every block the range touches: offset 65536 with length 100 gives blocks 1 up to (65536
  // + 100 + 65535) / 65536 = 2, so only block 1.
  remember(file, path, offset / kBlockSize, (offset + length + kBlockSize - 1) / kBlockSize);
}

void noteSetEnd(const std::string& path, uint64_t length) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.tracking) return;
  TrackedFile& file = tracked(s, path);
  bool exists = false;
  uint64_t current = fileSize(path, exists);
  // Only a shrink destroys content. For example, going from 200000 to 100000 bytes saves blocks
  // 100000 / 65536 = 1 up to (200000 + 65535) / 65536 = 4, so blocks 1 to 3.
  if (length < current) {
    remember(file, path, length / kBlockSize, (current + kBlockSize - 1) / kBlockSize);
  }
}

void noteSync(const std::string& path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.tracking) return;
  auto it = s.files.find(path);
  // A file without an entry has no saved blocks to clear.
  if (it == s.files.end()) return;
  bool exists = false;
  it->second.synced_size = fileSize(path, exists);
  // The current content becomes the durable baseline, and later writes save blocks afresh.
  it->second.blocks.clear();
}

}  // namespace detail
}  // namespace os::seam
