// Request log (logging switched off until the log file format lands).
#include "core/logger.h"

#include "core/parser.h"

Logger::Logger(std::string logDirectory, Parser& parser)
    : logDir_(std::move(logDirectory)), parser_(parser) {}

Logger::~Logger() = default;

bool Logger::write(ConstString) { return true; }

void Logger::rotate() {}

void Logger::close() {}
