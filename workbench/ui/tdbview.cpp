// TdbView: the main window's layout, menus, logon flow, opening of tables and keys.
#include "ui/tdbview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "model/cell_language.h"
#include "model/document_export.h"
#include "model/exec_request.h"
#include "model/local_server.h"
#include "model/selection_copy.h"
#include "model/settings_files.h"
#include "model/system_table.h"
#include "model/table_list.h"
#include "model/user_messages.h"
#include "model/wire_text.h"
#include "ui/document_pages.h"
#include "ui/edit_grid.h"
#include "ui/fetch_progress.h"
#include "ui/list_export.h"
#include "ui/list_settings.h"
#include "ui/structure_text.h"
#include "ui/structure_trees.h"
#include "ui/tcreatemaster.h"
#include "ui/tconverter.h"
#include "ui/tfgortable.h"
#include "ui/tloadfromexcel.h"
#include "ui/tloadado.h"
#include "ui/tloadvrl.h"
#include "ui/tfhelp.h"
#include "ui/tslovar.h"
#include "ui/tsimpleunion.h"
#include "ui/tflogon.h"
#include "ui/tfusers.h"
#include "ui/tindexs.h"
#include "ui/tsettings.h"
#include "ui/wrapping_toolbar.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// The structure panel's width in the splitter, both at start and when "Окно структуры" is switched
// back on.
constexpr int kLeftWidth = 285;

// Stacks a text-only toolbar above `body`, which takes all the stretch; the caller fills the bar
// it gets back.
QToolBar* toolbarOn(QWidget* page, QWidget* body) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new QToolBar(page);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(bar);
  layout->addWidget(body, 1);
  return bar;
}

// The hidden list of table names: opening it refreshes it from the server.
class TableChoice : public QComboBox {
 public:
  TableChoice(QWidget* parent, std::function<void()> refresh) : QComboBox(parent), refresh_(std::move(refresh)) {}
  // The callback runs before the list opens, so it shows the server's names as they are now;
  // refreshTableList keeps the chosen name selected when it still exists.
  void showPopup() override {
    refresh_();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> refresh_;
};

// The picture that covers the right area until a table is opened.
QWidget* welcomePanel(QWidget* parent) {
  // A fixed 520×220 picture: three blue ovals, the title in bold 30 px and the program's name
  // word-wrapped below it, centred in the label.
  auto* label = new QLabel(parent);
  QPixmap picture(520, 220);
  picture.fill(QColor(0xf4, 0xf6, 0xfa));
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x2a, 0x6f, 0xdb));
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) painter.drawEllipse(QRect(40, 40 + i * 45, 90, 36));
  painter.setPen(QColor(0x20, 0x30, 0x50));
  QFont font = painter.font();
  font.setPixelSize(30);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(160, 60, 360, 50), Qt::AlignLeft | Qt::AlignVCenter, t(wbtexts::kAboutTitle));
  font.setPixelSize(15);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRect(160, 115, 350, 60), Qt::AlignLeft | Qt::TextWordWrap, t(wbtexts::kAppTitle));
  painter.end();
  label->setPixmap(picture);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

// The order matters: buildLayout creates the widgets that buildMenus, DocumentPages and the timer
// use, and `clock` has to exist before the first tick. The filter is installed on the whole
// application, so function keys are seen before any child control gets them. The clock is set at
// once so it is not empty during the first second. updateCommands disables every server and table
// command, because there is no server yet.
TdbView::TdbView(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(t(wbtexts::kCaption));
  buildLayout();
  buildMenus();
  documentPages_ = new DocumentPages(*this, this);
  status::setPanes(this);
  qApp->installEventFilter(this);
  auto* ticker = new QTimer(this);
  connect(ticker, &QTimer::timeout, this, [this] { clock->setText(status::timeText(QTime::currentTime())); });
  ticker->start(1000);
  clock->setText(status::timeText(QTime::currentTime()));
  resize(1100, 720);
  updateCommands();
}

// The filter goes first, so no key event reaches a window being destroyed. The dictionary is
// disconnected before it is deleted, because its destroyed handler would otherwise run and could
// call close() on this window. The status panes are cleared only when they still point here.
TdbView::~TdbView() {
  qApp->removeEventFilter(this);
  if (dictionary_ != nullptr) {
    disconnect(dictionary_, nullptr, this, nullptr);
    delete dictionary_;
  }
  if (status::panes() == this) status::setPanes(nullptr);
  freeModels();
}

// The left side is a tab widget with the server tree (tab 0) and the open table's structure (tab
// 1). The right side is a stack that switches between the welcome picture and the work pages.
void TdbView::buildLayout() {
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  RzSizePanel1 = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(RzSizePanel1);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  pageBD = new QTabWidget(RzSizePanel1);
  leftLayout->addWidget(pageBD);

  auto* serverPage = new QWidget(pageBD);
  treeBD = new QTreeWidget(serverPage);
  treeBD->setHeaderHidden(true);
  QToolBar* serverBar = toolbarOn(serverPage, treeBD);
  // The wizard opens without a server too: a design can still be saved.
  serverBar->addAction(t(wbtexts::kCreateTable), this, &TdbView::onCreateTable);
  pageBD->addTab(serverPage, t(wbtexts::kPageStructureBD));

  auto* documentPage = new QWidget(pageBD);
  BDStructView = new QTreeWidget(documentPage);
  BDStructView->setHeaderHidden(true);
  BDStructView->setContextMenuPolicy(Qt::CustomContextMenu);
  QToolBar* documentBar = toolbarOn(documentPage, BDStructView);
  // Every action in `needTable_` is enabled only while a table is open (see updateCommands).
  needTable_ << documentBar->addAction(t(wbtexts::kDropTable), this, &TdbView::onDropTable);
  // The button opens its menu at once. The widget action it gets joins `needTable_`, so the whole
  // button is disabled when no table is open.
  auto addMenuButton = [this, documentBar](const QString& caption, QMenu* menu) {
    auto* button = new QToolButton(documentBar);
    button->setText(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    needTable_ << documentBar->addWidget(button);
  };
  auto* exportMenu = new QMenu(this);
  exportMenu->addAction(t(wbtexts::kExportStructure), this, &TdbView::onExportStructure);
  exportMenu->addAction(t(wbtexts::kExportData), this, &TdbView::onExportData)->setVisible(false);
  exportMenu->addAction(t(wbtexts::kExportSelection), this, &TdbView::onCopySelection);
  addMenuButton(t(wbtexts::kExport), exportMenu);
  auto* importMenu = new QMenu(this);
  // Each import window works on the edit model and runs modally; with no open table the command
  // does nothing.
  importMenu->addAction(t(wbtexts::kImportVertical), this, [this] {
    if (editModel_ == nullptr) return;
    TLoadFromExcel window(*editModel_, this);
    window.exec();
  });
  importMenu->addAction(t(wbtexts::kImportHorizontal), this, [this] {
    if (editModel_ == nullptr) return;
    TfGorTable window(*editModel_, this);
    window.exec();
  });
  importMenu->addAction(t(wbtexts::kImportDelimited), this, [this] {
    if (editModel_ == nullptr) return;
    TConverter converter(*editModel_, this);
    converter.exec();
  });
  importMenu->addAction(t(wbtexts::kImportOleDb), this, [this] {
    if (editModel_ == nullptr) return;
    TLoadAdo window(*editModel_, this);
    window.exec();
  });
  importMenu->addAction(t(wbtexts::kImportVrl), this, [this] {
    if (editModel_ == nullptr) return;
    TLoadVrl window(*editModel_, this);
    window.exec();
  });
  importMenu->addAction(t(wbtexts::kImportSchema))->setVisible(false);
  addMenuButton(t(wbtexts::kImport), importMenu);
  pageBD->addTab(documentPage, t(wbtexts::kPageStructureDoc));

  rightArea = new QStackedWidget(splitter);
  welcome = welcomePanel(rightArea);
  // The tab order is relied on elsewhere: 0 query, 1 edit, 2 input, 3 list, 4 drag query, 5 pivot.
  // setWindowMode enables tab 3 and commandForKey checks 0 and 1, so inserting a tab shifts those
  // numbers.
  pw_.pages = new QTabWidget(rightArea);
  pw_.pages->addTab(buildSearchPage(), t(wbtexts::kPageQuery));
  pw_.pages->addTab(buildEditPage(), t(wbtexts::kPageEdit));
  pw_.pages->addTab(new QWidget(pw_.pages), t(wbtexts::kPageInput));
  pw_.pages->addTab(buildListPage(), t(wbtexts::kPageList));
  auto* dragQuery = new QTableWidget(2, 2, pw_.pages);
  pw_.pages->addTab(dragQuery, t(wbtexts::kPageQuery));
  pw_.pages->addTab(new QTableWidget(pw_.pages), t(wbtexts::kPagePivot));
  pw_.pages->setTabVisible(2, false);
  pw_.pages->setTabVisible(4, false);
  pw_.pages->setTabVisible(5, false);
  rightArea->addWidget(welcome);
  rightArea->addWidget(pw_.pages);
  rightArea->setCurrentWidget(welcome);

  splitter->addWidget(RzSizePanel1);
  splitter->addWidget(rightArea);
  splitter->setSizes({kLeftWidth, 800});
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  // The table-name list lives on a toolbar that is never shown; choosing an item still opens that
  // table.
  hiddenBar = addToolBar(QStringLiteral("cBdName"));
  cBdName = new TableChoice(hiddenBar, [this] { refreshTableList(); });
  cBdName->setMinimumWidth(220);
  hiddenBar->addWidget(cBdName);
  hiddenBar->setVisible(false);
  // The items and `tableNames_` are filled together in refreshTableList, so an item's index is its
  // name's index; the bounds check covers a list that has just been cleared.
  connect(cBdName, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < tableNames_.size()) openTable(tableNames_[index]);
  });

  clock = new QLabel(this);
  infoTekst = new QLabel(this);
  infoBeg = new QLabel(this);
  infoEnd = new QLabel(this);
  statusBar()->addWidget(clock);
  statusBar()->addWidget(infoTekst, 1);
  statusBar()->addWidget(infoBeg);
  statusBar()->addWidget(infoEnd);

  connect(treeBD, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { onTreeBDDoubleClick(item); });
  // Only top-level (server) nodes re-read their tables on expanding. refreshServerBranch ignores a
  // call while it is rebuilding, so an expansion made by the rebuild does not start another one.
  connect(treeBD, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    auto* node = dynamic_cast<VorlTreeItem*>(item);
    if (node != nullptr && item->parent() == nullptr) refreshServerBranch(node->record().serverIndex);
  });
  connect(BDStructView, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { onStructureDoubleClick(item); });
  // The node that lost the cursor gets its plain picture back and the new one gets its selected
  // picture; either may be null or not a VorlTreeItem.
  connect(BDStructView, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    if (auto* node = dynamic_cast<VorlTreeItem*>(before)) node->setImage(TreeImage(*node, false));
    if (auto* node = dynamic_cast<VorlTreeItem*>(now)) node->setImage(TreeImage(*node, true));
  });
  activeMenu = new QMenu(this);
  QAction* active = activeMenu->addAction(t(wbtexts::kActiveMode));
  // The menu appears only over index nodes. Choosing its single entry makes that index the field's
  // search index.
  connect(BDStructView, &QWidget::customContextMenuRequested, this, [this, active](const QPoint& at) {
    QTreeWidgetItem* item = BDStructView->itemAt(at);
    auto* node = dynamic_cast<VorlTreeItem*>(item);
    if (node == nullptr || node->record().kind != QLatin1String("index")) return;
    if (activeMenu->exec(BDStructView->viewport()->mapToGlobal(at)) == active) activateIndex(item);
  });
}

QWidget* TdbView::buildSearchPage() {
  auto* page = new QWidget(pw_.pages);
  sBox = new QWidget(page);
  QToolBar* bar = toolbarOn(page, sBox);
  // Both search commands show only a "not yet" message for now; F9 and Esc reach them through
  // commandForKey.
  pw_.aSearch = bar->addAction(t(wbtexts::kSearchF9), this, [this] { notYet(t(wbtexts::kSearchF9).trimmed()); });
  pw_.aClearSearch = bar->addAction(t(wbtexts::kClearSearch), this, [this] { notYet(t(wbtexts::kClearSearch).trimmed()); });
  pw_.cSel = new QComboBox(bar);
  pw_.cSel->addItems({t(wbtexts::kSelActual), t(wbtexts::kSelIncluding), t(wbtexts::kSelOnlyUpdated)});
  bar->addWidget(pw_.cSel);
  pw_.lKolDoc = new QLabel(bar);
  bar->addWidget(pw_.lKolDoc);
  return page;
}

QWidget* TdbView::buildEditPage() {
  auto* page = new QWidget(pw_.pages);
  editBox = new QWidget(page);
  // The page's commands wrap onto further rows rather than hide in an
  // overflow menu: every one of them stays reachable at any width.
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = new WrappingToolBar(page);
  layout->addWidget(bar);
  layout->addWidget(editBox, 1);
  // The caption is looked up and trimmed when the command runs, not when the bar is built; the key
  // has to stay valid for as long as the window exists.
  auto later = [this](const char* caption) { return [this, caption] { notYet(t(caption).trimmed()); }; };
  pw_.aSaveChanges = bar->addAction(t(wbtexts::kSaveChanges), this, later(wbtexts::kSaveChanges));
  pw_.aSaveNew = bar->addAction(t(wbtexts::kSaveNew), this, later(wbtexts::kSaveNew));
  pw_.aNewDoc = bar->addAction(t(wbtexts::kNewDoc), this, later(wbtexts::kNewDoc));
  pw_.aClearField = bar->addAction(t(wbtexts::kClearField), this, later(wbtexts::kClearField));
  pw_.aAddGroup = bar->addAction(t(wbtexts::kAddGroup), this, later(wbtexts::kAddGroup));
  pw_.aDeleteGroup = bar->addAction(t(wbtexts::kDeleteGroup), this, later(wbtexts::kDeleteGroup));
  auto* deleteMenu = new QMenu(this);
  pw_.aDeleteCurrent = deleteMenu->addAction(t(wbtexts::kDeleteCurrent), this, later(wbtexts::kDeleteCurrent));
  pw_.aDeleteAllFound = deleteMenu->addAction(t(wbtexts::kDeleteAllFound), this, later(wbtexts::kDeleteAllFound));
  auto* deleteButton = new QToolButton(bar);
  deleteButton->setText(t(wbtexts::kDelete));
  deleteButton->setMenu(deleteMenu);
  deleteButton->setPopupMode(QToolButton::InstantPopup);
  // The widget action stands for the delete button, so setWindowMode can hide the whole button
  // together with the other edit commands.
  pw_.aDelete = bar->addWidget(deleteButton);
  // The walk through the found documents gets a row of its own.
  bar->addRowBreak();
  pw_.aFirst = bar->addAction(QStringLiteral("|<"));
  pw_.aPrev = bar->addAction(QStringLiteral("<"));
  pw_.aNext = bar->addAction(QStringLiteral(">"));
  pw_.aLast = bar->addAction(QStringLiteral(">|"));
  pw_.eCurrent = new QLabel(bar);
  bar->addWidget(pw_.eCurrent);
  pw_.chEdit = new QCheckBox(t(wbtexts::kViewMode), bar);
  pw_.aViewMode = bar->addWidget(pw_.chEdit);
  pw_.aDocInfo = bar->addAction(t(wbtexts::kDocInfo));
  pw_.eCurrent->setProperty("walk", true);
  return page;
}

QWidget* TdbView::buildListPage() {
  auto* page = new QWidget(pw_.pages);
  pw_.table = new QTableWidget(page);
  // Column "№" numbers the rows; the grid's own row numbers would repeat it.
  pw_.table->verticalHeader()->setVisible(false);
  QToolBar* bar = toolbarOn(page, pw_.table);
  pw_.aListSetup = bar->addAction(t(wbtexts::kListSetup), this, [this] { notYet(t(wbtexts::kListSetupWindow)); });
  pw_.aListSave = bar->addAction(t(wbtexts::kListSave), this, [this] { notYet(t(wbtexts::kListSave)); });
  bar->addAction(t(wbtexts::kExcel), this, [this] { onExportList(false); });
  // The Word export is hidden; only Excel is offered in the list's bar.
  aWord = bar->addAction(t(wbtexts::kWord), this, [this] { onExportList(true); });
  aWord->setVisible(false);
  return page;
}

// Actions in `needServer_` are enabled only while there is a current server.
void TdbView::buildMenus() {
  menuConnection = menuBar()->addMenu(t(wbtexts::kMenuConnection));
  menuConnection->addAction(t(wbtexts::kMenuLogon), this, [this] { logonFlow(false); });
  needServer_ << menuConnection->addAction(t(wbtexts::kMenuClearServers), this, &TdbView::clearServers);

  QAction* users = menuBar()->addAction(t(wbtexts::kMenuUsers));
  needServer_ << users;
  connect(users, &QAction::triggered, this, &TdbView::onUsers);

  menuParams = menuBar()->addMenu(t(wbtexts::kMenuParams));
  menuParams->addAction(t(wbtexts::kMenuViewSettings), this,
                        [this] { notYet(t(wbtexts::kViewSettingsWindow)); })
      ->setVisible(false);
  needServer_ << menuParams->addAction(t(wbtexts::kMenuStartup), this, &TdbView::onSettings);
  needServer_ << menuParams->addAction(t(wbtexts::kCreateSystemTv), this, &TdbView::onCreateSystemTv);

  QAction* commit = menuBar()->addAction(t(wbtexts::kMenuCommit));
  needServer_ << commit;
  // The commit covers the whole server list, not only the current server.
  connect(commit, &QAction::triggered, this, [this] { CommitCommand(servers_); });

  menuView = menuBar()->addMenu(t(wbtexts::kMenuView));
  aStatusBar = menuView->addAction(t(wbtexts::kMenuStatusBar));
  aStatusBar->setCheckable(true);
  aStatusBar->setChecked(true);
  connect(aStatusBar, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  aStructureWindow = menuView->addAction(t(wbtexts::kMenuStructureWindow));
  aStructureWindow->setCheckable(true);
  aStructureWindow->setChecked(true);
  // Hiding the panel sets its width to 0 and gives the rest to the right side; showing it again
  // restores `kLeftWidth`.
  connect(aStructureWindow, &QAction::toggled, this, [this](bool on) {
    auto* splitter = static_cast<QSplitter*>(centralWidget());
    splitter->setSizes({on ? kLeftWidth : 0, width()});
  });
  aGroupWindow = menuView->addAction(t(wbtexts::kMenuGroupWindow));
  aGroupWindow->setCheckable(true);
  aGroupWindow->setChecked(groupWindow_);
  // `triggered` fires only on a user's click, not on setChecked, so setGroupWindow can set the
  // check mark without calling itself again.
  connect(aGroupWindow, &QAction::triggered, this, [this](bool on) { setGroupWindow(on); });
  menuView->addAction(t(wbtexts::kMenuLogFile))->setVisible(false);
  menuView->addAction(t(wbtexts::kMenuSearchMode))->setVisible(false);
  aDictMode = menuView->addAction(t(wbtexts::kMenuDictMode));
  aDictMode->setCheckable(true);
  aDictMode->setVisible(false);

  QMenu* help = menuBar()->addMenu(t(wbtexts::kMenuHelp));
  QAction* about = help->addAction(t(wbtexts::kMenuAbout), this, [this] { TfHelp(this).exec(); });
  about->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
  // The help file is looked for in the program folder; a missing file and a failed open give the
  // same message. The command is hidden and disabled anyway.
  QAction* manual = help->addAction(t(wbtexts::kMenuHelpFile), this, [] {
    const QString file = settingsfiles::programFolder() + QLatin1Char('/') + t(wbtexts::kHelpFileName);
    if (!QFile::exists(file) || !QDesktopServices::openUrl(QUrl::fromLocalFile(file))) {
      messages::show(t(wbtexts::kShellFailed));
    }
  });
  manual->setVisible(false);
  manual->setEnabled(false);
}

// ---- Start-up and logon ------------------------------------------------------

bool TdbView::start() {
  // With autostart on, a local server that fails to start ends the start-up. A cancelled or failed
  // logon does not: the window works on with no server. Only the "onebaza" setting can still fail,
  // when no table was opened during logon.
  if (settingsfiles::autostart() && !StartLocalServer()) return false;
  setWindowMode(QStringLiteral("save"));
  logonFlow(true);
  if (!applyViewSetting()) return false;
  return true;
}

// Unsaved edits are offered for saving before the table closes, and the server tab is brought to
// the front. The dialog is skipped only at start-up, with autostart on and the user, the password
// and the host all filled in; otherwise Cancel returns false and changes nothing more.
bool TdbView::logonFlow(bool atStartup) {
  documentPages_->offerToSave();
  closeTable();
  pageBD->setCurrentIndex(0);
  TfLogon dialog(this);
  // The password comes from "logon.ini" or the keyboard: it is never saved.
  dialog.eUser->setText(settingsfiles::logonUser(dialog.eUser->text()));
  dialog.cServer->setEditText(settingsfiles::logonHost());
  const bool autostart = settingsfiles::autostart();
  const bool complete = !dialog.eUser->text().isEmpty() && !dialog.ePassword->text().isEmpty() &&
                        !dialog.cServer->currentText().isEmpty();
  if (!(atStartup && autostart && complete) && dialog.exec() != QDialog::Accepted) return false;
  return completeLogon(dialog.eUser->text(), dialog.ePassword->text(), dialog.cServer->currentText(),
                       dialog.chAuto->isChecked());
}

// The steps are: resolve the host, connect, probe the rights, list the tables, then store the
// entry. A failure at any step returns before the server list, the saved logon or the trees
// change.
bool TdbView::completeLogon(const QString& user, const QString& password, const QString& host, bool remember) {
  // What the previous user had open goes, whatever becomes of this logon.
  closeTable();
  auto entry = std::make_unique<tServer>();
  entry->userName = user;
  entry->password = password;
  entry->hostText = host;
  QString dotted = host.trimmed();
  // A host with no dot is taken as a name and resolved first. The result must contain a dot and
  // parse as IPv4; anything else is reported as a bad host.
  if (!dotted.contains(QLatin1Char('.'))) dotted = ResolveHost(dotted);
  if (!dotted.contains(QLatin1Char('.')) || !ParseIPv4(dotted, entry->address)) {
    messages::show(t(wbtexts::kBadHost));
    return false;
  }
  // A server that cannot be reached ends the logon with its one message.
  if (!ConnectServer(*entry)) return false;
  // The probe's result is not checked: the logon goes on whatever rights it finds.
  ProbeRights(*entry);
  QStringList names;
  if (!ListTables(*entry, names)) return false;
  // A server already in the list (same address and port) takes the new
  // user and password in its entry; any other server gets a new entry.
  const int known = servers_.find(entry->address, entry->port);
  tServer* server = known >= 0 ? servers_.replace(known, std::move(entry)) : servers_.append(std::move(entry));
  if (server == nullptr) return false;
  // Only the user, the host text and the resolved address are remembered; the password is not.
  if (remember) settingsfiles::saveLogon(user, host, server->address);
  tableNames_ = names;
  {
    // The new branch opens expanded without reading the tables once more.
    const QSignalBlocker quiet(treeBD);
    BuildServerTree(treeBD, servers_, names);
  }
  refreshTableList();
  updateCommands();
  // The table saved in the settings is reopened only when the server still lists it; it is also
  // selected in the hidden list, so a later refresh keeps it.
  const QString saved = settingsfiles::savedTable();
  if (!saved.isEmpty() && tableNames_.contains(saved)) {
    cBdName->setCurrentIndex(int(tableNames_.indexOf(saved)));
    openTable(saved);
  }
  return true;
}

// "select" gives the search mode and "book" the dictionary. "onebaza" gives the search mode and
// also hides the connection, parameter and view menus, so it needs a table already open. Any other
// value leaves the layout as it is.
bool TdbView::applyViewSetting() {
  const QString vid = settingsfiles::viewSetting();
  // The search mode hides the status bar, the structure panel and the
  // group panels; the toggle below leaves "Окно групп" off in every mode.
  auto searchMode = [this] { enterSearchMode(); };
  if (vid == QLatin1String("select")) {
    searchMode();
  } else if (vid == QLatin1String("book")) {
    enterDictionary();
  } else if (vid == QLatin1String("onebaza")) {
    if (!isOpen_) {
      messages::show(t(wbtexts::kOneBazaMissing));
      return false;
    }
    searchMode();
    menuConnection->menuAction()->setVisible(false);
    menuParams->menuAction()->setVisible(false);
    menuView->menuAction()->setVisible(false);
  }
  setGroupWindow(!groupWindow_);
  return true;
}

// Unchecking the two actions runs their toggled handlers, which hide the status bar and collapse
// the structure panel. The group panels of both models are hidden directly.
void TdbView::enterSearchMode() {
  aStatusBar->setChecked(false);
  aStructureWindow->setChecked(false);
  for (tBaza* model : {searchModel_.get(), editModel_.get()}) {
    if (model != nullptr) model->setGroupPanelVisible(false);
  }
}

// ---- The dictionary mode ------------------------------------------------------------

void TdbView::enterDictionary() {
  // The dictionary opens only once and only with a current server. While it is shown, this window
  // is disabled and hidden. Leaving it shows this window again before closing the dictionary,
  // which deletes itself, so its destroyed handler finds this window visible and does not quit.
  if (dictionary_ != nullptr || servers_.current() == nullptr) return;
  aDictMode->setChecked(true);
  setEnabled(false);
  hide();
  const QString table = isOpen_ ? editModel_->tableName : QString();
  // A window of its own: a child would be disabled with this one.
  dictionary_ = new Tslovar(servers_, table);
  dictionary_->setAttribute(Qt::WA_DeleteOnClose);
  auto leave = [this](bool searchMode) {
    aDictMode->setChecked(false);
    if (searchMode) enterSearchMode();
    setEnabled(true);
    show();
    if (dictionary_ != nullptr) dictionary_->close();
  };
  connect(dictionary_, &Tslovar::normalModeChosen, this, [leave] { leave(false); });
  connect(dictionary_, &Tslovar::searchModeChosen, this, [leave] { leave(true); });
  // Closing the dictionary while this window is hidden ends the program.
  connect(dictionary_, &QObject::destroyed, this, [this] {
    dictionary_ = nullptr;
    if (isHidden()) close();
  });
  dictionary_->show();
}

// The open table closes first; then every server, the tree, the names, the aliases and the hidden
// list are emptied, and the server commands are disabled.
void TdbView::clearServers() {
  closeTable();
  servers_.clear();
  treeBD->clear();
  tableNames_.clear();
  tableAliases_.clear();
  cBdName->clear();
  updateCommands();
}

// Unsaved edits are dropped without asking; the callers that must offer saving (logonFlow,
// openTable, closeEvent) do so first. The list goes back to one empty column and the welcome
// picture covers the right side.
void TdbView::closeTable() {
  freeModels();
  documentPages_->DocModified = false;
  BDStructView->clear();
  ClearListRows(pw_.table);
  pw_.table->setColumnCount(1);
  pw_.eCurrent->clear();
  pw_.lKolDoc->clear();
  pw_.chEdit->setChecked(false);
  setWindowMode(QStringLiteral("save"));
  rightArea->setCurrentWidget(welcome);
  updateCommands();
}

// An index out of range, or a call during a rebuild, is ignored. A failed listing leaves the
// branch as it was. The hidden list is refreshed only when the branch belongs to the current
// server.
void TdbView::refreshServerBranch(int index) {
  if (index < 0 || index >= servers_.size() || refreshingTree_) return;
  refreshingTree_ = true;
  QStringList names;
  if (ListTables(*servers_.at(index), names)) {
    BuildServerTree(treeBD, servers_, names, index);
    if (index == servers_.CurrentServer) refreshTableList();
  }
  refreshingTree_ = false;
}

void TdbView::updateCommands() {
  const bool server = servers_.current() != nullptr;
  for (QAction* action : needServer_) action->setEnabled(server);
  for (QAction* action : needTable_) action->setEnabled(isOpen_);
}

// The selected name is noted before the list is read again, so it can be selected again by name
// afterwards. A name that has disappeared leaves the combo box on its default item.
void TdbView::refreshTableList() {
  tServer* server = servers_.current();
  if (server == nullptr) return;
  const QString selected = cBdName->currentIndex() >= 0 && cBdName->currentIndex() < tableNames_.size()
                               ? tableNames_[cBdName->currentIndex()]
                               : QString();
  QStringList names;
  if (!ListTables(*server, names)) return;
  tableNames_ = names;
  // The list shows the names; the aliases come with the server tree.
  tableAliases_.clear();
  for (const QString& name : names) {
    QString alias = name;
    for (const auto& record : server->treeRecords) {
      // The alias is the caption of the last tree record with the same name, or the name itself
      // when no record matches.
      if (record->name == name) alias = record->caption;
    }
    tableAliases_ << alias;
  }
  cBdName->clear();
  cBdName->addItems(tableNames_);
  if (!selected.isEmpty() && tableNames_.contains(selected)) cBdName->setCurrentIndex(int(tableNames_.indexOf(selected)));
}

// ---- Tables ----------------------------------------------------------------------

void TdbView::freeModels() {
  searchModel_.reset();
  editModel_.reset();
  isOpen_ = false;
}

// Only "edit" shows the save, delete, browse and info commands and enables the list tab; any other
// mode, such as "save", hides and disables them.
void TdbView::setWindowMode(const QString& mode) {
  const bool edit = mode == QLatin1String("edit");
  for (QAction* action : {pw_.aSaveChanges, pw_.aDelete, pw_.aFirst, pw_.aPrev, pw_.aNext, pw_.aLast, pw_.aViewMode,
                          pw_.aDocInfo}) {
    action->setVisible(edit);
  }
  pw_.eCurrent->setVisible(edit);
  pw_.pages->setTabEnabled(3, edit);
}

// The flag and the check mark are kept in step, and the setting applies to whichever models are
// open.
void TdbView::setGroupWindow(bool on) {
  groupWindow_ = on;
  aGroupWindow->setChecked(on);
  for (tBaza* model : {searchModel_.get(), editModel_.get()}) {
    if (model != nullptr) model->setGroupPanelVisible(on);
  }
}

// The old models are freed before the new ones are built. The form boxes stay hidden until the
// structure is loaded, and are shown again only when the table is open.
void TdbView::openTable(const QString& name) {
  tServer* server = servers_.current();
  if (server == nullptr) return;
  // Choosing the open table again reopens it as it is on the server.
  if (isOpen_ && editModel_->tableName != name) documentPages_->offerToSave();
  sBox->setVisible(false);
  editBox->setVisible(false);
  freeModels();

  editModel_ = std::make_unique<tBaza>(*server, editBox, QStringLiteral("edit"));
  // Opening stops only when the load failed and the server is gone; a load refused by a server
  // that is still connected goes on.
  if (!editModel_->LoadStructure(name) && !editModel_->server().connected()) {
    // The server is gone (reported once): nothing more is asked of it.
    freeModels();
    rightArea->setCurrentWidget(welcome);
    return;
  }
  LoadViewSettings(*editModel_);
  editModel_->found.clear();
  // A new edit form shows each group with exactly one empty instance.
  for (GroupSlot& slot : editModel_->groups) slot.instances.resize(1);
  setWindowMode(QStringLiteral("save"));
  pw_.aViewMode->setVisible(false);
  pw_.aSaveNew->setVisible(true);

  searchModel_ = std::make_unique<tBaza>(*server, sBox, QStringLiteral("select"));
  searchModel_->LoadStructure(name);
  pw_.table->clear();
  pw_.table->setColumnCount(1);
  // Row 1 holds the sum label in column 0; column 0 is "№" and the field columns follow, top-level
  // fields first, then each group's fields in group order.
  pw_.table->setRowCount(2);
  // Each header knows its field's type (the export writes numbers and
  // dates as such); "№" holds whole numbers.
  QStringList headers{t(wbtexts::kListNumber)};
  QStringList types{QStringLiteral("int64")};
  for (const Field& field : searchModel_->fields) {
    headers << field.alias;
    types << field.type;
  }
  for (const GroupSlot& slot : searchModel_->groups) {
    for (const Field& field : slot.definition().fields) {
      headers << field.alias;
      types << field.type;
    }
  }
  pw_.table->setColumnCount(int(headers.size()));
  pw_.table->setHorizontalHeaderLabels(headers);
  // The type goes into each header item under kListTypeRole, at the same index as its column.
  for (int c = 0; c < types.size(); ++c) pw_.table->horizontalHeaderItem(c)->setData(kListTypeRole, types[c]);
  pw_.table->setItem(1, 0, new QTableWidgetItem(t(wbtexts::kListSum)));
  BuildStructureTree(BDStructView, *searchModel_);

  isOpen_ = true;
  sBox->setVisible(true);
  editBox->setVisible(true);
  setWindowMode(QStringLiteral("save"));
  // The new models get the group-panel setting that is already chosen.
  setGroupWindow(groupWindow_);
  const bool hasGroups = !searchModel_->groups.empty();
  pw_.aAddGroup->setVisible(hasGroups);
  pw_.aDeleteGroup->setVisible(hasGroups);
  pageBD->setCurrentIndex(1);
  pw_.pages->setCurrentIndex(0);
  rightArea->setCurrentWidget(pw_.pages);

  const int count = TableLength(*editModel_, name);
  pw_.lKolDoc->setText(t(wbtexts::kTotalDocs) + QString::number(count) + QLatin1Char(' '));
  pw_.cSel->setCurrentIndex(0);
  // Only an administrator may choose a version filter other than the first entry.
  pw_.cSel->setEnabled(IsAdmin(*server));
  documentPages_->tableOpened();
  updateCommands();
}

// Group 0 means a top-level field, and field and index numbers count from 1. The chosen index
// becomes the search index in both models and in every instance of its group. Then exactly one
// sibling node gets searchFlag 1, and every sibling's picture is redrawn.
void TdbView::activateIndex(QTreeWidgetItem* item) {
  auto* node = dynamic_cast<VorlTreeItem*>(item);
  auto* fieldNode = node ? dynamic_cast<VorlTreeItem*>(node->parent()) : nullptr;
  if (fieldNode == nullptr || node->record().kind != QLatin1String("index")) return;
  const int group = fieldNode->record().groupNumber;
  const int fieldNumber = fieldNode->record().number;
  const int indexNumber = node->record().number;
  for (tBaza* model : {searchModel_.get(), editModel_.get()}) {
    if (model == nullptr) continue;
    if (group == 0) {
      if (fieldNumber <= int(model->fields.size())) model->fields[fieldNumber - 1].setSearchIndex(indexNumber);
    } else if (group <= int(model->groups.size())) {
      for (Group& instance : model->groups[group - 1].instances) {
        if (fieldNumber <= int(instance.fields.size())) instance.fields[fieldNumber - 1].setSearchIndex(indexNumber);
      }
    }
  }
  for (int i = 0; i < fieldNode->childCount(); ++i) {
    auto* sibling = dynamic_cast<VorlTreeItem*>(fieldNode->child(i));
    if (sibling == nullptr) continue;
    sibling->record().searchFlag = sibling == node ? 1 : 0;
    sibling->setImage(TreeImage(*sibling, false));
  }
}

// Only table ("bd") nodes open anything. The top-level node's server index makes that server
// current before its list is refreshed.
void TdbView::onTreeBDDoubleClick(QTreeWidgetItem* item) {
  auto* node = dynamic_cast<VorlTreeItem*>(item);
  if (node == nullptr || node->record().kind != QLatin1String("bd")) return;
  QTreeWidgetItem* root = item;
  while (root->parent() != nullptr) root = root->parent();
  auto* rootNode = dynamic_cast<VorlTreeItem*>(root);
  if (rootNode != nullptr && rootNode->record().serverIndex >= 0 && rootNode->record().serverIndex < servers_.size()) {
    servers_.CurrentServer = rootNode->record().serverIndex;
  }
  refreshTableList();
  // A server gone while its list was read has been reported: it is not
  // asked again for the table.
  if (servers_.current() == nullptr || !servers_.current()->connected()) return;
  // A table that is missing from the fresh list is still opened by name; only the hidden list's
  // selection is left unchanged.
  const int at = int(tableNames_.indexOf(node->record().name));
  if (at >= 0) cBdName->setCurrentIndex(at);
  openTable(node->record().name);
}

// Only a field node with children (its indexes) opens the index window. The field is looked up in
// the search model, by group 0 for top-level fields or by group number otherwise.
void TdbView::onStructureDoubleClick(QTreeWidgetItem* item) {
  auto* node = dynamic_cast<VorlTreeItem*>(item);
  if (node == nullptr || node->record().kind != QLatin1String("field") || node->childCount() == 0) return;
  // The values of the field's search index, for browsing.
  if (searchModel_ == nullptr || servers_.current() == nullptr) return;
  const int group = node->record().groupNumber;
  const int number = node->record().number;
  const Field* field = nullptr;
  if (group == 0 && number >= 1 && number <= int(searchModel_->fields.size())) {
    field = &searchModel_->fields[number - 1];
  } else if (group >= 1 && group <= int(searchModel_->groups.size())) {
    const Group& definition = searchModel_->groups[group - 1].definition();
    if (number >= 1 && number <= int(definition.fields.size())) field = &definition.fields[number - 1];
  }
  if (field == nullptr || field->indexes.empty()) return;
  // The field's search index is used when it has one; otherwise its first index is used.
  const Index* index = field->searchIndexPtr() != nullptr ? field->searchIndexPtr() : &field->indexes.front();
  TIndexs window(*servers_.current(), index->qualifiedName, this);
  if (window.load()) window.exec();
}

// The current server may be null, and the wizard then only saves scripts; a design that is not
// accepted changes nothing here.
void TdbView::onCreateTable() {
  TCreateMaster wizard(servers_.current(), this);
  if (wizard.exec() != QDialog::Accepted) return;
  // Only the current server's branch changes; the open table and its
  // unsaved edits stay.
  refreshServerBranch(servers_.CurrentServer);
}

void TdbView::onDropTable() {
  if (!isOpen_ || editModel_ == nullptr) return;
  if (!messages::askYesNo(t(wbtexts::kDropConfirm) + editModel_->alias + t(wbtexts::kDropConfirmTail))) return;
  QString answerText;
  if (!DropTable(editModel_->server(), editModel_->tableName, answerText)) {
    // Refused (or the server is gone): the table stays open and the trees
    // stay as they are.
    ShowServerMessage(editModel_.get(), answerText);
    return;
  }
  closeTable();
  refreshServerBranch(servers_.CurrentServer);
  pageBD->setCurrentIndex(0);
}

// The design is rebuilt from the structure tree's top node, and nothing is written when the
// definition cannot be generated.
void TdbView::onExportStructure() {
  if (BDStructView->topLevelItemCount() == 0) return;
  const QString file = QFileDialog::getSaveFileName(this, t(wbtexts::kExportStructure));
  if (file.isEmpty()) return;
  DesignNode design = DesignOfTree(BDStructView->topLevelItem(0));
  QString text;
  if (GenerateDefinition(design, text)) WriteStructureFile(file, text);
}

// The export needs documents that a search has found; the last folder chosen is remembered, and
// the home folder is used when that one is missing.
void TdbView::onExportData() {
  if (!isOpen_ || editModel_ == nullptr || BDStructView->topLevelItemCount() == 0) return;
  if (editModel_->found.empty()) {
    messages::show(t(wbtexts::kBadQuery));
    return;
  }
  QString folder = settingsfiles::exportFolder();
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  const QString file =
      QFileDialog::getSaveFileName(this, t(wbtexts::kExportData), QDir(folder).filePath(QStringLiteral("test.vrl5")),
                                   t(wbtexts::kExportDataFilter), nullptr, QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return;
  settingsfiles::setExportFolder(QFileInfo(file).absolutePath());
  DesignNode design = DesignOfTree(BDStructView->topLevelItem(0));
  QString definitionText;
  if (!GenerateDefinition(design, definitionText)) return;
  std::string definition;
  (void)wire::toCp1251(definitionText, definition);
  // The file appears only when every batch was written: a refused or
  // cancelled export leaves whatever was there before.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    messages::show(t(wbtexts::kExportFailed) + file);
    return;
  }
  TProgress progress(this);
  progress.show();
  FetchObserver observer;
  observer.percent = [&progress](int percent) { progress.setPercent(percent); };
  observer.cancelled = [&progress] { return progress.cancelled(); };
  QString answerText;
  const ExportResult result = ExportFoundDocuments(*editModel_, definition, out, answerText, observer);
  progress.hide();
  // The file replaces the old one only when the export succeeded and the commit worked; every
  // other result discards what was written.
  if (result == ExportResult::ok && out.commit()) return;
  out.cancelWriting();
  if (result == ExportResult::refused) {
    // A lost server has been reported already.
    if (!FailureReported(answerText)) messages::show(t(wbtexts::kBadQuery));
  } else if (result != ExportResult::cancelled) {
    messages::show(t(wbtexts::kExportFailed) + file);
  }
}

void TdbView::onCopySelection() {
  if (!isOpen_ || searchModel_ == nullptr || editModel_ == nullptr) return;
  // The search form's conditions run quietly on a model of the copy's own.
  CollectValues(*searchModel_);
  // The version filter follows the selector's index (actual, including, or only updated).
  const QString select = WithVersionFilter(BuildSelect(*searchModel_), pw_.cSel->currentIndex());
  bool lost = false;
  std::unique_ptr<tBazaLight> source = FindSelection(*editModel_, select, &lost);
  if (source == nullptr) {
    // A lost server has been reported by the request client.
    if (!lost) messages::show(t(wbtexts::kUnionBadQuery));
    return;
  }
  // The union window is given a callback that re-reads the current server's branch, so a table it
  // creates shows up in the tree.
  TSimpleUnion window(std::move(source), servers_, [this] { refreshServerBranch(servers_.CurrentServer); }, this);
  window.exec();
}

// The settings window gets the table names and the aliases built alongside them in
// refreshTableList.
void TdbView::onSettings() {
  if (servers_.current() == nullptr) return;
  TSettings(tableNames_, tableAliases_, this).exec();
}

void TdbView::onUsers() {
  tServer* server = servers_.current();
  if (server == nullptr || !IsAdmin(*server)) return;
  TfUsers usersWindow(*server, this);
  if (!usersWindow.load() || usersWindow.exec() != QDialog::Accepted) return;
  // The saved list may hold a new password of this server's user: the open
  // table's connections log on with what the server entry now holds.
  for (tBaza* model : {searchModel_.get(), editModel_.get()}) {
    if (model == nullptr) continue;
    tServer& own = model->server();
    // A model's server entry counts as the same when its address, port and user name all match;
    // only then is its password updated.
    if (own.address == server->address && own.port == server->port && own.userName == server->userName) {
      own.password = server->password;
    }
  }
}

void TdbView::onExportList(bool word) { ExportList(pw_.table, word, this); }

void TdbView::onCreateSystemTv() {
  tServer* server = servers_.current();
  if (server == nullptr) return;
  if (CreateSystemTable(*server)) refreshServerBranch(servers_.CurrentServer);
}

void TdbView::notYet(const QString& window) { messages::show(t(wbtexts::kNotYet) + window); }

// ---- Keys and closing ---------------------------------------------------------------

QAction* TdbView::commandForKey(int key) const {
  const int page = pw_.pages->currentIndex();
  if (!isOpen_ || rightArea->currentWidget() != pw_.pages) return nullptr;
  if (key == Qt::Key_F9 && page == 0 && pw_.aSearch->isVisible()) return pw_.aSearch;
  if (key == Qt::Key_Escape && page == 0 && pw_.aClearSearch->isVisible()) return pw_.aClearSearch;
  if (key == Qt::Key_F2 && page == 1 && pw_.aSaveNew->isVisible()) return pw_.aSaveNew;
  if (key == Qt::Key_F4 && page == 1 && pw_.aSaveChanges->isVisible()) return pw_.aSaveChanges;
  return nullptr;
}

// Only keys for widgets of this window count, so the dictionary's window and dialogs keep their
// keys. F5 acts on release and without auto-repeat, so holding it down re-reads the tables only
// once.
bool TdbView::eventFilter(QObject* watched, QEvent* event) {
  const bool press = event->type() == QEvent::KeyPress;
  if ((press || event->type() == QEvent::KeyRelease) && isActiveWindow()) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool mine = widget != nullptr && widget->window() == this;
    // F5 reads the current server's tables again, wherever the focus is.
    if (mine && !press && !key->isAutoRepeat() && key->key() == Qt::Key_F5 && servers_.current() != nullptr) {
      refreshServerBranch(servers_.CurrentServer);
      return true;
    }
    QAction* command = mine ? commandForKey(key->key()) : nullptr;
    if (command != nullptr) {
      // The window takes its function keys before its controls: their
      // press never reaches a grid (F2 would open a cell editor there).
      // Esc still reaches an open editor first, which it closes.
      if (press) return key->key() != Qt::Key_Escape;
      // The command runs once, at release; a key taken here goes no further.
      if (!key->isAutoRepeat()) {
        command->trigger();
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Unsaved edits are offered for saving, and the commit at closing runs with the autostart setting;
// the close itself is never refused.
void TdbView::closeEvent(QCloseEvent* event) {
  if (isOpen_) documentPages_->offerToSave();
  CommitAllOnClose(servers_, settingsfiles::autostart());
  event->accept();
}

// ---- Status panes -----------------------------------------------------------------------

void TdbView::setInfoTekst(const QString& text) { infoTekst->setText(text); }
void TdbView::setInfoBeg(const QString& text) { infoBeg->setText(text); }
void TdbView::setInfoEnd(const QString& text) { infoEnd->setText(text); }
// repaint paints the status bar at once, instead of waiting for the event loop.
void TdbView::repaintNow() { statusBar()->repaint(); }
