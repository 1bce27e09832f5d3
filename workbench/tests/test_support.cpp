#include "test_support.h"

#include <cstdlib>

#include "model/settings_files.h"
#include "model/user_messages.h"

Recorder::Recorder() {
  status::setPanes(this);
  settingsfiles::setConfigFolder(config.path());
  messages::setHandlers([this](const QString& text) { messages << text; },
                        [this](const QString& text) {
                          questions << text;
                          return answerYes;
                        });
}

Recorder::~Recorder() {
  if (status::panes() == this) status::setPanes(nullptr);
  messages::setHandlers({}, {});
  settingsfiles::setConfigFolder(QString());
}

std::unique_ptr<tServer> connectedServer(uint16_t port, const std::string& user, const std::string& password) {
  auto server = std::make_unique<tServer>();
  server->userName = QString::fromStdString(user);
  server->password = QString::fromStdString(password);
  server->hostText = QStringLiteral("127.0.0.1");
  server->address = {127, 0, 0, 1};
  server->port = port;
  ConnectServer(*server);
  return server;
}

void useServerPort(int port) { setenv("VORL_PORT", std::to_string(port).c_str(), 1); }
