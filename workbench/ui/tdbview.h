// TdbView: the main window ("VORL Creator (макет)"). Server and table trees
// on the left, the search, editing and list pages on the right, the main
// menu, the status bar the request client writes into; it logs on, opens a
// table as a search model and an edit model, and starts the other windows.
#pragma once

#include <QMainWindow>
#include <memory>

#include "model/status_panes.h"
#include "model/tbaza.h"
#include "model/tserver.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class DocumentPages;

class TdbView : public QMainWindow, public StatusPanes {
  Q_OBJECT
 public:
  explicit TdbView(QWidget* parent = nullptr);
  ~TdbView() override;

  // Start-up after the window is built: local server, time format, mode
  // "save", logon flow, view setting. Gives false when the program must end.
  bool start();

  // The logon flow; `atStartup` lets a complete saved logon skip the dialog.
  // Gives true when a server was logged on to.
  bool logonFlow(bool atStartup);
  // Steps after the dialog: a new server entry, its address, connection,
  // rights, tables, saved logon, server tree, saved table.
  bool completeLogon(const QString& user, const QString& password, const QString& host, bool remember);
  void clearServers();
  void openTable(const QString& table);
  void setWindowMode(const QString& mode);
  // Drops the open models (and their connections).
  void freeModels();
  // Refreshes `cBdName` from the current server, keeping the selection.
  void refreshTableList();
  // "Активный режим" on an index node of the document tree.
  void activateIndex(QTreeWidgetItem* item);
  // Applies "view"/"vid"; false when the program must end ("onebaza").
  bool applyViewSetting();
  void setGroupWindow(bool on);
  // Closing: commit (and halt with autostart) to every server.
  void closeEvent(QCloseEvent* event) override;

  // StatusPanes
  void setInfoTekst(const QString& text) override;
  void setInfoBeg(const QString& text) override;
  void setInfoEnd(const QString& text) override;
  void repaintNow() override;

  ServerList servers;
  bool isOpen = false;
  std::unique_ptr<tBaza> searchModel;
  std::unique_ptr<tBaza> editModel;
  // The search, editing and list pages at work.
  DocumentPages* documentPages = nullptr;
  bool groupWindow = true;
  QStringList tableNames;    // of the current server, as in cBdName
  QStringList tableAliases;

  // Widgets named as on the window's form.
  QWidget* RzSizePanel1;
  QTabWidget* pageBD;
  QTreeWidget* treeBD;
  QTreeWidget* BDStructView;
  QStackedWidget* rightArea;
  QWidget* welcome;
  QTabWidget* pages;
  QWidget* sBox;
  QWidget* editBox;
  QTableWidget* table;  // the list page
  QComboBox* cSel;
  QLabel* lKolDoc;
  QComboBox* cBdName;
  QToolBar* hiddenBar;
  QLabel* clock;
  QLabel* infoTekst;
  QLabel* infoBeg;
  QLabel* infoEnd;
  QLabel* eCurrent;
  QCheckBox* chEdit;
  QAction* aSearch;
  QAction* aClearSearch;
  QAction* aSaveChanges;
  QAction* aSaveNew;
  QAction* aNewDoc;
  QAction* aClearField;
  QAction* aAddGroup;
  QAction* aDeleteGroup;
  QAction* aDelete;
  QAction* aFirst;
  QAction* aPrev;
  QAction* aNext;
  QAction* aLast;
  QAction* aViewMode;
  QAction* aDocInfo;
  QAction* aWord;
  QAction* aStatusBar;
  QAction* aStructureWindow;
  QAction* aGroupWindow;
  QMenu* menuConnection;
  QMenu* menuParams;
  QMenu* menuView;
  QMenu* activeMenu;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildLayout();
  void buildMenus();
  QWidget* buildSearchPage();
  QWidget* buildEditPage();
  QWidget* buildListPage();
  void onTreeBDDoubleClick(QTreeWidgetItem* item);
  void onStructureDoubleClick(QTreeWidgetItem* item);
  void onCreateTable();
  void onDropTable();
  void onExportStructure();
  void onSettings();
  void onUsers();
  void onExportList(bool word);
  void onCreateSystemTv();
  // A window that comes with a later version of the program.
  void notYet(const QString& window);
  bool handleKey(int key);
};
