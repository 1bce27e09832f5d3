// DiskOrMemoryError: raised when a file operation of the storage engine fails
// or memory runs out. It reaches the executor, which puts the server into its
// error state and answers with the positioned form of the message (CP866).
#pragma once

#include <stdexcept>
#include <string>

class DiskOrMemoryError : public std::exception {
 public:
  explicit DiskOrMemoryError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};
