// Index search: the walk over the keys of one merge_index as if all its
// chains were one sorted list (the operations are members of merge_index,
// implemented in index_search.cpp). This header holds what callers of the
// search need besides the index: the modes and the key line of listings.
#pragma once

#include "base/const_string.h"
#include "base/typed_values.h"
#include "storage/index_key.h"

// Which documents count: the newest entry of each document for the key
// decides.
inline constexpr int mode_current = 1;    // newest entry is an addition
inline constexpr int mode_all = 0;        // every document, every key
inline constexpr int mode_replaced = -1;  // newest entry is a removal

// Appends "#" + length of the key's text + "#" + the text + "#" + CR LF.
void appendKeyLine(key_ptr key, FieldType type, StringBuffer& out);
