// The language layer's exceptions. SemanticError carries a message (CP866
// bytes) without a position; PositionedError carries the finished error text
// "Ошибка в строке L столбце C: message" that becomes the answer after "ERROR\r\n".
#pragma once

#include <stdexcept>
#include <string>

class SemanticError : public std::exception {
 public:
  explicit SemanticError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class PositionedError : public std::exception {
 public:
  explicit PositionedError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};
