// TCreateMaster (" Определение структуры документа"): the design wizard. The
// user describes a new table in a tree (the table's display name, top-level
// fields, groups with their fields, each field's type, whether it may be
// empty and its indexes), one page at a time; the wizard generates the
// "create table" text (`GenerateDefinition`), sends it to the current
// server and closes with OK only once the server accepted it. A design can
// be saved to a script file and opened again, also with no server at all.
//
// The tree stays valid at every step: groups only under the root, fields
// under the root or a group, indexes under a field of a type that allows
// them (design::MoveAllowed decides drops).
#pragma once

#include <QDialog>
#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class VorlTreeItem;
class tServer;

class TCreateMaster : public QDialog {
  Q_OBJECT
 public:
  // `server` is the current server, or nullptr when there is none (the
  // design can still be saved as a script).
  explicit TCreateMaster(tServer* server, QWidget* parent = nullptr);

  enum Page { pageBase = 0, pageHelp = 1, pageField = 2, pageGroup = 3 };

  // What a drop does: moves `dragged` with its subtree behind `target`.
  // A move that would make an invalid tree is refused with a message.
  bool moveNode(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
  // "Сохранить скрипт" and "Открыть скрипт" once the file is chosen.
  bool saveScript(const QString& file);
  bool openScript(const QString& file);
  // The definition text generated last (empty before).
  const QString& definition() const { return definition_; }

  // The widgets a test drives.
  QTreeWidget* tree() const { return BDStruct; }
  QStackedWidget* pages() const { return pages_; }
  QLineEdit* baseName() const { return eBaseName; }
  QLineEdit* fieldName() const { return eFieldName; }
  QComboBox* fieldType() const { return cFieldType; }
  QCheckBox* mayBeEmpty() const { return chNull; }
  QCheckBox* indexBox(int i) const { return indexRows_[size_t(i)].box; }
  QSpinBox* sizeSpin(int i) const { return indexRows_[size_t(i)].size; }
  QSpinBox* multSpin(int i) const { return indexRows_[size_t(i)].mult; }
  QLineEdit* groupName() const { return eGroupName; }
  QLabel* fieldHeading() const { return lFieldHeading; }
  QLabel* statusLine() const { return lStatus; }
  // Buttons by their text (wb_texts key).
  QPushButton* button(const char* text) const;
  QAction* deleteAction() const { return aDelete; }
  QAction* createAction() const { return aCreate; }

 private:
  struct IndexRow {
    QCheckBox* box = nullptr;
    QSpinBox* size = nullptr;
    QSpinBox* mult = nullptr;
  };

  QWidget* buildBasePage();
  QWidget* buildHelpPage();
  QWidget* buildFieldPage();
  QWidget* buildGroupPage();
  QPushButton* addButton(QWidget* parent, const char* text, void (TCreateMaster::*step)());

  VorlTreeItem* root() const;
  // Page steps.
  void baseNext();
  void helpBack();
  void helpNext();
  void fieldPrevious();
  void fieldAdd();
  void fieldBack();
  void fieldNext();
  void groupBack();
  void groupNext();
  void finish();
  void chooseSaveFile();
  void chooseOpenFile();

  // Stores the field on the page: updates the field shown or adds a new
  // one; nullptr (after a message) when a check fails.
  VorlTreeItem* storeField();
  // Stores the shown field when there is one to store; false when a check failed.
  bool storeShownField();
  // The field page for a new field of `group` (nullptr: top-level).
  void showNewField(VorlTreeItem* group);
  // The field page filled from `field`.
  void showField(VorlTreeItem* field);
  // The group page for `group`, or for a new group when nullptr.
  void showGroup(VorlTreeItem* group);
  void showNode(QTreeWidgetItem* item);
  void clearFieldPage();
  void applyTypeRule();
  // The check before generating: a selected group or root without children.
  bool readyToGenerate();
  bool generate();
  void deleteNode(QTreeWidgetItem* item);
  void showTreeMenu(const QPoint& at);
  void afterTreeChange();

  tServer* server_;
  QString definition_;
  VorlTreeItem* editField_ = nullptr;   // the existing field the page shows
  VorlTreeItem* fieldGroup_ = nullptr;  // the group new fields go into (nullptr: the root)
  VorlTreeItem* editGroup_ = nullptr;   // the existing group the group page shows
  bool pageFromIndex_ = false;          // the field page was opened from an index node

  QTreeWidget* BDStruct = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLineEdit* eBaseName = nullptr;
  QLineEdit* eFieldName = nullptr;
  QComboBox* cFieldType = nullptr;
  QCheckBox* chNull = nullptr;
  QWidget* indexBlock = nullptr;
  std::array<IndexRow, 5> indexRows_;
  QLineEdit* eGroupName = nullptr;
  QLabel* lFieldHeading = nullptr;
  QLabel* lStatus = nullptr;
  QAction* aDelete = nullptr;
  QAction* aCreate = nullptr;
};
