// The write commands: `create table`, `drop table` and `add`.
#include "core/parser.h"

void Parser::commandCreate(StringBuffer&) {
  requireLevel(3);
  notSupported();
}

void Parser::commandDrop(StringBuffer&) {
  requireLevel(3);
  notSupported();
}

void Parser::commandAdd(StringBuffer&) {
  requireLevel(2);
  notSupported();
}
