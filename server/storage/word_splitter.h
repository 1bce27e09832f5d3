// Which keys a document value produces for one index: the single key of a
// `whole` index, and the cutting of a text into words for the word kinds
// (`words`, `words-prefix`, `words-suffix`, `words-substr`, `words-near` N).
// Keys are built one at a time in one local buffer and handed on at once.
//
// Two rules make keys. The current one enters every new document. The
// earlier one is how earlier servers made them, and indexes they wrote may
// hold documents entered under it; it differs in two places only: the
// substrings of a `words-substr` word ran over the whole word rather than
// its first 250 letters (so one long word made about 250 keys per letter),
// and the double -0.0 had a key of its own instead of the key of 0.0. A
// document is withdrawn under the rule it was entered under, which its
// index tells (enteredRule).
#pragma once

#include <cstdint>
#include <vector>

#include "base/const_string.h"
#include "lang/table_definition.h"
#include "base/typed_values.h"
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

enum class key_rule { current, earlier };

// Hands every key that the text (raw, not yet folded) produces for an index
// of a word kind, in order, to the receiver. The text is folded on the way.
// `whole` gives the one key of the first 250 folded bytes.
void splitIntoKeys(IndexKind kind, int nearFactor, ConstString text, key_receiver& receiver,
                   key_rule rule = key_rule::current);

// Hands every key of one document value for an index of the kind to the
// receiver: the words of a text, the one key of any other type. Values of
// number, date and time types that do not parse give no key.
void valueKeys(IndexKind kind, int nearFactor, FieldType type, ConstString value,
               key_receiver& receiver, key_rule rule = key_rule::current);

// A key that the earlier rule makes of `values` (all the values of one
// document for one index) and the current rule does not; false when both
// rules make the same keys of them. Costs time linear in the values.
bool earlierRuleKey(IndexKind kind, FieldType type, const std::vector<ConstString>& values,
                    key_buffer& out);

// The rule under which the document was entered into the index with these
// values (all of its values for the index): the earlier one when the index
// holds the document under a key that only the earlier rule makes of them.
// Such entries were all written by an earlier server, so they lie in the
// index's chains (which is where the look-up goes, not to the pool). The
// index must be idle.
key_rule enteredRule(merge_index& index, IndexKind kind, FieldType type,
                     const std::vector<ConstString>& values, uint32_t documentNumber,
                     storage_error& error);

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
