// Checks of the storage engine's internal invariants (positions on block
// boundaries, states, bounds). A violated invariant is a programming error,
// never a reported failure: it stops the program with the place of the check.
#pragma once

#define STORAGE_INVARIANT(condition)                                   \
  do {                                                                 \
    if (!(condition)) storageInvariantFailed(#condition, __FILE__, __LINE__); \
  } while (0)

[[noreturn]] void storageInvariantFailed(const char* condition, const char* file, int line);
