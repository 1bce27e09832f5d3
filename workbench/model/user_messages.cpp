// Message boxes and Yes/No questions, replaceable by tests.
#include "model/user_messages.h"

#include <QApplication>
#include <QMessageBox>

#include "wb_texts.h"

namespace messages {
namespace {

std::function<void(const QString&)>& showHandler() {
  static std::function<void(const QString&)> handler;
  return handler;
}

std::function<bool(const QString&)>& askHandler() {
  static std::function<bool(const QString&)> handler;
  return handler;
}

int quiet = 0;

}  // namespace

QuietScope::QuietScope() { ++quiet; }
QuietScope::~QuietScope() { --quiet; }

void show(const QString& text) {
  if (quiet > 0) return;
  if (showHandler()) {
    showHandler()(text);
    return;
  }
  QMessageBox::information(QApplication::activeWindow(), wbtexts::t(wbtexts::kAppTitle), text);
}

bool askYesNo(const QString& text, const QString& title) {
  if (quiet > 0) return false;
  if (askHandler()) return askHandler()(text);
  return QMessageBox::question(QApplication::activeWindow(),
                               title.isEmpty() ? wbtexts::t(wbtexts::kAppTitle) : title, text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void setHandlers(std::function<void(const QString&)> show, std::function<bool(const QString&)> ask) {
  showHandler() = std::move(show);
  askHandler() = std::move(ask);
}

}  // namespace messages
