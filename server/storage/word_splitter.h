// Which keys a document value produces for one index: the single key of a
// `whole` index, and the cutting of a text into words for the word kinds
// (`words`, `words-prefix`, `words-suffix`, `words-substr`, `words-near` N).
// Keys are built one at a time in one local buffer and handed on at once.
#pragma once

#include <cstdint>

#include "core/const_string.h"
#include "lang/table_definition.h"
#include "lang/typed_values.h"
#include "storage/error_codes.h"
#include "storage/index_key.h"

class merge_index;

// Receives the keys of a value one by one; `take` answers false to stop.
class key_receiver {
 public:
  virtual bool take(key_ptr key) = 0;

 protected:
  ~key_receiver() = default;
};

// Hands every key that the text (raw, not yet folded) produces for an index
// of a word kind, in order, to the receiver. The text is folded on the way.
// `whole` gives the one key of the first 250 folded bytes.
void splitIntoKeys(IndexKind kind, int nearFactor, ConstString text, key_receiver& receiver);

// Hands every key of one document value for an index of the kind to the
// receiver: the words of a text, the one key of any other type. Values of
// number, date and time types that do not parse give no key.
void valueKeys(IndexKind kind, int nearFactor, FieldType type, ConstString value,
               key_receiver& receiver);

// Enters every key of one document value into an index, each with the data
// word documentNumber * 2 + removed. Values of number, date and time types
// that do not parse give no key. A document number of 2^30 or more sets
// em_number_too_large. Stops at the first failure of the index.
void indexValue(merge_index& index, IndexKind kind, int nearFactor, FieldType type,
                ConstString value, uint32_t documentNumber, bool removed, storage_error& error);

inline void indexValue(merge_index& index, const IndexDefinition& definition, FieldType type,
                       ConstString value, uint32_t documentNumber, bool removed,
                       storage_error& error) {
  indexValue(index, definition.kind(), definition.nearFactor(), type, value, documentNumber,
             removed, error);
}
