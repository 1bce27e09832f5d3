// What a window offers `DocumentPages` so that the search, editing and list
// pages can live in it: the widgets of the pages, the two models of the open
// table, the window mode and the logged-on servers. The main window is one
// host; the dictionary mode's document view is meant to be another.
#pragma once

#include <QString>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;
class QTableWidget;
class QWidget;
class ServerList;
class tBaza;

// The widgets of the pages, named as on the window's form. The host builds
// them (every action with a handler of its own, which `DocumentPages`
// replaces); they stay alive as long as the host.
struct DocumentPageWidgets {
  QTabWidget* pages = nullptr;  // search 0, editing 1, input 2, list 3
  QTableWidget* table = nullptr;  // the list page
  QComboBox* cSel = nullptr;      // version filter of the search
  QLabel* lKolDoc = nullptr;      // " всего документов: N "
  QLabel* eCurrent = nullptr;     // "Документ N из M"
  QCheckBox* chEdit = nullptr;    // "Режим просмотра"
  QAction* aSearch = nullptr;
  QAction* aClearSearch = nullptr;
  QAction* aSaveChanges = nullptr;
  QAction* aSaveNew = nullptr;
  QAction* aNewDoc = nullptr;
  QAction* aClearField = nullptr;
  QAction* aAddGroup = nullptr;
  QAction* aDeleteGroup = nullptr;
  QAction* aDelete = nullptr;  // the "Удалить" menu button
  QAction* aDeleteCurrent = nullptr;
  QAction* aDeleteAllFound = nullptr;
  QAction* aFirst = nullptr;
  QAction* aPrev = nullptr;
  QAction* aNext = nullptr;
  QAction* aLast = nullptr;
  QAction* aViewMode = nullptr;  // holds chEdit on the toolbar
  QAction* aDocInfo = nullptr;
  QAction* aListSetup = nullptr;
  QAction* aListSave = nullptr;
};

class DocumentPagesHost {
 public:
  virtual ~DocumentPagesHost() = default;

  // The parent of the dialogs the pages open.
  virtual QWidget* hostWindow() = 0;
  virtual const DocumentPageWidgets& pageWidgets() const = 0;
  // The models of the open table; null while none is open.
  virtual tBaza* searchModel() const = 0;
  virtual tBaza* editModel() const = 0;
  virtual bool isOpen() const = 0;
  // "save" (a new document) or "edit" (walking through found documents).
  virtual void setWindowMode(const QString& mode) = 0;
  virtual ServerList& servers() = 0;
};
