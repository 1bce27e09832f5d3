#include "base/secret_compare.h"

#include <cstddef>

bool secretsEqual(ConstString stored, ConstString given) {
  // Every given byte is compared with a stored one (the stored text read
  // cyclically, or a zero when it is empty), and the differences are
  // gathered without branching on them; a length mismatch is one more
  // difference.
  unsigned difference = stored.size() == given.size() ? 0u : 1u;
  const size_t n = stored.size();
  for (size_t i = 0; i < given.size(); ++i) {
    const unsigned char want = n == 0 ? 0 : static_cast<unsigned char>(stored[i % n]);
    difference |= want ^ static_cast<unsigned char>(given[i]);
  }
  // Keep the compiler from ending the loop at the first difference.
  volatile unsigned result = difference;
  return result == 0;
}
