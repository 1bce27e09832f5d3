// Stops the program when an internal invariant of the storage engine is broken.
#include "storage/invariant.h"

#include <cstdio>
#include <cstdlib>

void storageInvariantFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "storage invariant broken at %s:%d: %s\n", file, line, condition);
  std::abort();
}
