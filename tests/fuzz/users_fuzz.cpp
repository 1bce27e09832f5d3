// Fuzz target: the users text parser. Any text either is refused or gives a
// list whose written form parses to the same written form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/users_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto users = parseUsers(ConstString(reinterpret_cast<const char*>(data), size));
  if (!users) return 0;
  const StringBuffer text = users->text();
  auto again = parseUsers(text);
  if (!again || again->text() != text) std::abort();
  return 0;
}
