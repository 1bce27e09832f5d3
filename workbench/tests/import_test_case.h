// The import tests' common ground: a server with the administrator's
// password set, a scratch folder for the files they write, and fresh tables
// of one definition, each shown by an editing model that stands for the
// main window's (the import windows take their table from it).
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <memory>

#include "model/vorl_model.h"
#include "test_support.h"
#include "ui/tdbview.h"

class FieldPicker;

// The field picker's node whose text is `field`: below the group `group`
// when one is given, else among the table's own fields; nullptr if none.
QTreeWidgetItem* pickerNode(FieldPicker* picker, const char* group, const QString& field);
// The structure record a picker node stands for; nullptr for other items.
const tVorldata* nodeRecord(QTreeWidgetItem* item);

class ImportTestCase : public QObject {
 protected:
  // The definition request of a table named `table`.
  using Definition = QString (*)(const QString& table);

  ImportTestCase(const char* tablePrefix, Definition definition)
      : tablePrefix_(QString::fromLatin1(tablePrefix)), definition_(definition) {}

  // For initTestCase: false when the server or the folder could not be made.
  bool startServer();
  // For cleanupTestCase.
  void stopServer();

  // A new table (prefix and a running number) that `editModel_` shows;
  // empty when the server refused the definition (its answer is printed).
  QString freshTable();
  QString filePath(const char* name) const { return files_.filePath(QString::fromUtf8(name)); }

  // Opens a fresh table in a logged-on main window, triggers its action
  // `actionText` and hands the modal window of type W it opens to
  // `inspect`; false when any step fails.
  template <class W, class Inspect>
  bool openFromMainWindow(const char* actionText, Inspect&& inspect) {
    const QString table = freshTable();
    if (table.isEmpty()) return false;
    TdbView window;
    if (!logOn(window)) return false;
    window.openTable(table);
    QAction* action = actionNamed(window, QString::fromUtf8(actionText));
    return action != nullptr && inspectModal<W>(*action, inspect);
  }

  ServerFixture server_;
  std::unique_ptr<tBazaLight> editModel_;
  QTemporaryDir files_;

 private:
  QString tablePrefix_;
  Definition definition_;
  int tables_ = 0;
};
