// Modal message boxes and questions shown to the user. Everything the model
// and the windows report goes through here, so a test (or a run without a
// screen) can take the messages instead of a person.
#pragma once

#include <QString>
#include <functional>

namespace messages {

// Shows `text` in a modal message box.
void show(const QString& text);
// Asks a Yes/No question; true for Yes.
bool askYesNo(const QString& text, const QString& title = QString());

// Replaces the message boxes (tests). An empty function restores them.
// The answer function gets the question and gives the answer.
void setHandlers(std::function<void(const QString&)> show,
                 std::function<bool(const QString&)> ask);

// While one lives, messages are dropped and questions answered No (the
// requests sent while the program closes).
class QuietScope {
 public:
  QuietScope();
  ~QuietScope();
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;
};

}  // namespace messages
