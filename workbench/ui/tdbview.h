// TdbView: the main window ("VORL Creator (макет)"). Server and table trees
// on the left, the search, editing and list pages on the right, the main
// menu, the status bar the request client writes into; it logs on, opens a
// table as a search model and an edit model, and starts the other windows.
#pragma once

#include <QMainWindow>
#include <memory>

#include "model/status_panes.h"
#include "model/tserver.h"
#include "ui/document_pages_host.h"
#include "ui/tbaza.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class DocumentPages;
class Tslovar;

class TdbView : public QMainWindow, public StatusPanes, public DocumentPagesHost {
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
  // Frees the open table and empties what it showed: the list, the
  // document, the counters and the document tree.
  void closeTable();
  // Reads the tables of server `index` again and rebuilds its branch of the
  // server tree (on expanding it and on F5).
  void refreshServerBranch(int index);
  void openTable(const QString& table);
  // Drops the open models (and their connections).
  void freeModels();
  // Refreshes `cBdName` from the current server, keeping the selection.
  void refreshTableList();
  // "Активный режим" on an index node of the document tree.
  void activateIndex(QTreeWidgetItem* item);
  // Applies "view"/"vid"; false when the program must end ("onebaza").
  bool applyViewSetting();
  void setGroupWindow(bool on);
  // Search mode: status bar, structure panel and group panels hidden.
  void enterSearchMode();
  // The dictionary mode ("book"): this window disabled and hidden, the
  // dictionary window open on the open table. Its "Обычный режим" and
  // "Режим поиска" bring this window back.
  void enterDictionary();
  Tslovar* dictionary() const { return dictionary_; }
  QAction* dictModeAction() const { return aDictMode; }
  // Closing: commit (and halt with autostart) to every server.
  void closeEvent(QCloseEvent* event) override;

  // StatusPanes
  void setInfoTekst(const QString& text) override;
  void setInfoBeg(const QString& text) override;
  void setInfoEnd(const QString& text) override;
  void repaintNow() override;

  // DocumentPagesHost
  QWidget* hostWindow() override { return this; }
  const DocumentPageWidgets& pageWidgets() const override { return pw_; }
  tBaza* searchModel() const override { return searchModel_.get(); }
  tBaza* editModel() const override { return editModel_.get(); }
  bool isOpen() const override { return isOpen_; }
  void setWindowMode(const QString& mode) override;
  ServerList& servers() override { return servers_; }

  // The search, editing and list pages at work.
  DocumentPages* documentPages() const { return documentPages_; }
  // The tables of the current server, as in the table choice.
  const QStringList& tableNames() const { return tableNames_; }
  // "Окно групп" is on.
  bool groupWindow() const { return groupWindow_; }

  // The widgets of the left panel and the menus a test drives.
  QTabWidget* treePages() const { return pageBD; }
  QTreeWidget* serverTree() const { return treeBD; }
  QTreeWidget* structureTree() const { return BDStructView; }
  QComboBox* tableChoice() const { return cBdName; }
  QMenu* connectionMenu() const { return menuConnection; }
  QAction* statusBarAction() const { return aStatusBar; }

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
  // "Выгрузить данные в файл": the definition and the found documents.
  void onExportData();
  // "Выгрузить выборку в базу данных...": the quiet search, then TSimpleUnion.
  void onCopySelection();
  void onSettings();
  void onUsers();
  void onExportList(bool word);
  void onCreateSystemTv();
  // A window that comes with a later version of the program.
  void notYet(const QString& window);
  // Enables the commands that need a server or an open table.
  void updateCommands();
  // The command a function key runs on the current page, or nullptr.
  QAction* commandForKey(int key) const;

  ServerList servers_;
  bool isOpen_ = false;
  std::unique_ptr<tBaza> searchModel_;
  std::unique_ptr<tBaza> editModel_;
  DocumentPages* documentPages_ = nullptr;
  bool groupWindow_ = true;
  QStringList tableNames_;  // of the current server, as in cBdName
  QStringList tableAliases_;
  bool refreshingTree_ = false;
  QList<QAction*> needServer_;  // commands that need a logged-on server
  QList<QAction*> needTable_;   // commands that need an open table

  // Widgets named as on the window's form; the pages' own are in `pw_`.
  DocumentPageWidgets pw_;
  QWidget* RzSizePanel1 = nullptr;
  QTabWidget* pageBD = nullptr;
  QTreeWidget* treeBD = nullptr;
  QTreeWidget* BDStructView = nullptr;
  QStackedWidget* rightArea = nullptr;
  QWidget* welcome = nullptr;
  QWidget* sBox = nullptr;
  QWidget* editBox = nullptr;
  QComboBox* cBdName = nullptr;
  QToolBar* hiddenBar = nullptr;
  QLabel* clock = nullptr;
  QLabel* infoTekst = nullptr;
  QLabel* infoBeg = nullptr;
  QLabel* infoEnd = nullptr;
  QAction* aWord = nullptr;
  QAction* aStatusBar = nullptr;
  QAction* aStructureWindow = nullptr;
  QAction* aGroupWindow = nullptr;
  QAction* aDictMode = nullptr;
  Tslovar* dictionary_ = nullptr;
  QMenu* menuConnection = nullptr;
  QMenu* menuParams = nullptr;
  QMenu* menuView = nullptr;
  QMenu* activeMenu = nullptr;
};
