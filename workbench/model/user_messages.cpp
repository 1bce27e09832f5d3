// Message boxes and Yes/No questions, replaceable by tests.
#include "model/user_messages.h"

#include <cstdio>

namespace messages {
namespace {

// Each handler is a function-local static, created on its first use.
std::function<void(const QString&)>& showHandler() {
  static std::function<void(const QString&)> handler;
  return handler;
}

std::function<bool(const QString&)>& askHandler() {
  static std::function<bool(const QString&)> handler;
  return handler;
}

std::function<void(const QString&)>& presentShow() {
  static std::function<void(const QString&)> present;
  return present;
}

std::function<bool(const QString&, const QString&)>& presentAsk() {
  static std::function<bool(const QString&, const QString&)> present;
  return present;
}

// A counter, so nested QuietScope objects keep messages dropped until the last one ends.
int quiet = 0;

}  // namespace

QuietScope::QuietScope() { ++quiet; }
QuietScope::~QuietScope() { --quiet; }

void show(const QString& text) {
  // A text goes to the first that applies: dropped while quiet, then the test handler, then the
  // presenter, then stderr.
  if (quiet > 0) return;
  if (showHandler()) {
    showHandler()(text);
    return;
  }
  if (presentShow()) {
    presentShow()(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

bool askYesNo(const QString& text, const QString& title) {
  // While quiet, every question is answered No without being shown.
  if (quiet > 0) return false;
  if (askHandler()) return askHandler()(text);
  if (presentAsk()) return presentAsk()(text, title);
  // With neither handler nor presenter, the question is printed and answered No.
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  return false;
}

void setPresenter(std::function<void(const QString&)> show,
                  std::function<bool(const QString& text, const QString& title)> ask) {
  presentShow() = std::move(show);
  presentAsk() = std::move(ask);
}

// An empty function tests false in `show` and `askYesNo`, so the presenter takes over again.
void setHandlers(std::function<void(const QString&)> show, std::function<bool(const QString&)> ask) {
  showHandler() = std::move(show);
  askHandler() = std::move(ask);
}

}  // namespace messages
