// The import tests' server, folder and fresh tables.
#include "import_test_case.h"

#include <QDebug>

#include "model/answer_status.h"

bool ImportTestCase::startServer() {
  Recorder recorder;
  server_.start();
  return server_.setUsers(kAdminPassword) && files_.isValid();
}

void ImportTestCase::stopServer() {
  editModel_.reset();
  server_.stop();
}

QString ImportTestCase::freshTable() {
  const QString table = tablePrefix_ + QString::number(++tables_);
  const QString answer = server_.send(definition_(table));
  if (!answer::ok(answer)) {
    qWarning() << table << answer;
    return QString();
  }
  editModel_ = std::make_unique<tBazaLight>(server_.admin());
  editModel_->LoadStructure(table);
  return table;
}
