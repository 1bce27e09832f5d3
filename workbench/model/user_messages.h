// Messages and Yes/No questions for the user. Everything the model and the
// windows report goes through here, so a test (or a run without a screen)
// can take the messages instead of a person. The program shows them in
// modal message boxes (ui/message_boxes, installed at start-up); the model
// itself draws nothing.
#pragma once

#include <QString>
#include <functional>

namespace messages {

// Shows `text` (a modal message box in the program).
void show(const QString& text);
// Asks a Yes/No question; true for Yes.
bool askYesNo(const QString& text, const QString& title = QString());

// How the program presents messages and questions (the question's title is
// empty for the program's title). Without it messages go to stderr and
// questions are answered No.
void setPresenter(std::function<void(const QString&)> show,
                  std::function<bool(const QString& text, const QString& title)> ask);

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
