// Placeholder executor until authentication and dispatch land.
#include "core/parser.h"

#include "core/texts.h"
#include "lang/scanner.h"

class UsersList {};

Parser::Parser(const ServerPaths& paths) : paths_(paths) {}
Parser::~Parser() = default;

void Parser::execute(ConstString, StringBuffer& answer, int& completionCode) {
  completionCode = completion_none;
  answer += "ERROR\r\n";
  answer += texts::oem(texts::kNoCommand);
}

void Parser::saveAll() {}
