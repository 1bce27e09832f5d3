// The import tests' server, folder and fresh tables.
#include "import_test_case.h"

#include <QDebug>

#include "model/answer_status.h"
#include "ui/field_picker.h"
#include "ui/structure_trees.h"
#include "wb_texts.h"

QTreeWidgetItem* pickerNode(FieldPicker* picker, const char* group, const QString& field) {
  QTreeWidgetItem* parent = picker->topLevelItem(0);
  // Only one level is searched: the table's top-level item, or the group node found by its caption
  // (the tree-group text followed by the group name), whose direct children are compared by column
  // 0.
  if (group != nullptr) parent = picker->nodeWithCaption(u(wbtexts::kTreeGroup) + u(group));
  if (parent == nullptr) return nullptr;
  for (int i = 0; i < parent->childCount(); ++i) {
    if (parent->child(i)->text(0) == field) return parent->child(i);
  }
  return nullptr;
}

const tVorldata* nodeRecord(QTreeWidgetItem* item) {
  auto* node = dynamic_cast<VorlTreeItem*>(item);
  return node == nullptr ? nullptr : &node->record();
}

bool ImportTestCase::startServer() {
  Recorder recorder;
  server_.start();
  // setUsers runs first, so if it fails the folder check is skipped.
  return server_.setUsers(kAdminPassword) && files_.isValid();
}

void ImportTestCase::stopServer() {
  // The edit model was built from server_.admin(), so it is dropped before the server stops.
  editModel_.reset();
  server_.stop();
}

QString ImportTestCase::freshTable() {
  // Pre-increment numbers tables from 1, so prefix "imp" gives "imp1", then "imp2". The counter
  // advances even when the definition is refused, so a name is never reused.
  const QString table = tablePrefix_ + QString::number(++tables_);
  const QString answer = server_.send(definition_(table));
  if (!answer::ok(answer)) {
    qWarning() << table << answer;
    return QString();
  }
  // Replacing the model drops the previous table's model, and this happens only after the server
  // accepted the definition.
  editModel_ = std::make_unique<tBazaLight>(server_.admin());
  editModel_->LoadStructure(table);
  return table;
}
