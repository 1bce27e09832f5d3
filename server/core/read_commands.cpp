// The read commands: `get` and its forms, chosen by the word after `get`.
#include "core/parser.h"
#include "core/texts.h"
#include "lang/scanner.h"

void Parser::commandGet(StringBuffer& answer) {
  requireLevel(1);
  scanner_->next();
  if (scanner_->isKeyword("users")) {
    commandGetUsers(answer);
  } else if (scanner_->isKeyword("table") || scanner_->isKeyword("document") ||
             scanner_->isKeyword("index")) {
    notSupported();
  } else {
    scanner_->positionedError(texts::oem(texts::kExpectGetForm));
  }
}
