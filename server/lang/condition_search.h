// The index search behind one elementary test of a condition: which keys of
// the index the test visits, and the collection of their documents in
// batches of 1,024 through a ListJoiner.
#pragma once

#include "lang/condition_parser.h"

// Documents that satisfy `test` on its (open) index in the search mode (+1
// current, 0 all, -1 replaced versions). A value that makes no key of the
// field's type fails with a SemanticError, an index failure with
// DiskOrMemoryError.
DocumentNumbersList runConditionTest(const ConditionTest& test, int mode);
