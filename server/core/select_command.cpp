// The search command `select`.
#include "core/parser.h"

void Parser::commandSelect(StringBuffer&) {
  requireLevel(1);
  notSupported();
}
