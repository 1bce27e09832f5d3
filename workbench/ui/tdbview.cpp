#include "ui/tdbview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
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

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/local_server.h"
#include "model/settings_files.h"
#include "model/structure_trees.h"
#include "model/table_list.h"
#include "model/user_messages.h"
#include "ui/document_pages.h"
#include "ui/list_export.h"
#include "ui/structure_text.h"
#include "ui/system_table.h"
#include "ui/tfhelp.h"
#include "ui/tflogon.h"
#include "ui/tsettings.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

constexpr int kLeftWidth = 285;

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
  void showPopup() override {
    refresh_();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> refresh_;
};

// The picture that covers the right area until a table is opened.
QWidget* welcomePanel(QWidget* parent) {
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

TdbView::TdbView(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(t(wbtexts::kCaption));
  buildLayout();
  buildMenus();
  documentPages = new DocumentPages(*this);
  status::setPanes(this);
  qApp->installEventFilter(this);
  auto* ticker = new QTimer(this);
  connect(ticker, &QTimer::timeout, this, [this] { clock->setText(status::timeText(QTime::currentTime())); });
  ticker->start(1000);
  clock->setText(status::timeText(QTime::currentTime()));
  resize(1100, 720);
}

TdbView::~TdbView() {
  qApp->removeEventFilter(this);
  if (status::panes() == this) status::setPanes(nullptr);
  freeModels();
}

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
  serverBar->addAction(t(wbtexts::kCreateTable), this, &TdbView::onCreateTable);
  pageBD->addTab(serverPage, t(wbtexts::kPageStructureBD));

  auto* documentPage = new QWidget(pageBD);
  BDStructView = new QTreeWidget(documentPage);
  BDStructView->setHeaderHidden(true);
  BDStructView->setContextMenuPolicy(Qt::CustomContextMenu);
  QToolBar* documentBar = toolbarOn(documentPage, BDStructView);
  documentBar->addAction(t(wbtexts::kDropTable), this, &TdbView::onDropTable);
  auto addMenuButton = [documentBar](const QString& caption, QMenu* menu) {
    auto* button = new QToolButton(documentBar);
    button->setText(caption);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    documentBar->addWidget(button);
  };
  auto* exportMenu = new QMenu(this);
  exportMenu->addAction(t(wbtexts::kExportStructure), this, &TdbView::onExportStructure);
  exportMenu->addAction(t(wbtexts::kExportData))->setVisible(false);
  exportMenu->addAction(t(wbtexts::kExportSelection), this,
                        [this] { notYet(QStringLiteral("Объединение баз...")); });
  addMenuButton(t(wbtexts::kExport), exportMenu);
  auto* importMenu = new QMenu(this);
  importMenu->addAction(t(wbtexts::kImportVertical), this, [this] { notYet(QStringLiteral("Загрузка данных")); });
  importMenu->addAction(t(wbtexts::kImportHorizontal), this,
                        [this] { notYet(QStringLiteral("Горизонтальные таблицы...")); });
  importMenu->addAction(t(wbtexts::kImportDelimited), this,
                        [this] { notYet(t(wbtexts::kImportDelimited).trimmed()); });
  importMenu->addAction(t(wbtexts::kImportOleDb), this,
                        [this] { notYet(QStringLiteral("Импорт данных из OLE DB источников")); });
  importMenu->addAction(t(wbtexts::kImportVrl), this,
                        [this] { notYet(QStringLiteral("Загрузка данных из VRL файлов")); });
  importMenu->addAction(t(wbtexts::kImportSchema))->setVisible(false);
  addMenuButton(t(wbtexts::kImport), importMenu);
  pageBD->addTab(documentPage, t(wbtexts::kPageStructureDoc));

  rightArea = new QStackedWidget(splitter);
  welcome = welcomePanel(rightArea);
  pages = new QTabWidget(rightArea);
  pages->addTab(buildSearchPage(), t(wbtexts::kPageQuery));
  pages->addTab(buildEditPage(), t(wbtexts::kPageEdit));
  pages->addTab(new QWidget(pages), t(wbtexts::kPageInput));
  pages->addTab(buildListPage(), t(wbtexts::kPageList));
  auto* dragQuery = new QTableWidget(2, 2, pages);
  pages->addTab(dragQuery, t(wbtexts::kPageQuery));
  pages->addTab(new QTableWidget(pages), t(wbtexts::kPagePivot));
  pages->setTabVisible(2, false);
  pages->setTabVisible(4, false);
  pages->setTabVisible(5, false);
  rightArea->addWidget(welcome);
  rightArea->addWidget(pages);
  rightArea->setCurrentWidget(welcome);

  splitter->addWidget(RzSizePanel1);
  splitter->addWidget(rightArea);
  splitter->setSizes({kLeftWidth, 800});
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  hiddenBar = addToolBar(QStringLiteral("cBdName"));
  cBdName = new TableChoice(hiddenBar, [this] { refreshTableList(); });
  cBdName->setMinimumWidth(220);
  hiddenBar->addWidget(cBdName);
  hiddenBar->setVisible(false);
  connect(cBdName, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < tableNames.size()) openTable(tableNames[index]);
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
  connect(BDStructView, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { onStructureDoubleClick(item); });
  connect(BDStructView, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    if (auto* node = dynamic_cast<VorlTreeItem*>(before)) node->setImage(TreeImage(*node, false));
    if (auto* node = dynamic_cast<VorlTreeItem*>(now)) node->setImage(TreeImage(*node, true));
  });
  activeMenu = new QMenu(this);
  QAction* active = activeMenu->addAction(t(wbtexts::kActiveMode));
  connect(BDStructView, &QWidget::customContextMenuRequested, this, [this, active](const QPoint& at) {
    QTreeWidgetItem* item = BDStructView->itemAt(at);
    auto* node = dynamic_cast<VorlTreeItem*>(item);
    if (node == nullptr || node->record().kind != QLatin1String("index")) return;
    if (activeMenu->exec(BDStructView->viewport()->mapToGlobal(at)) == active) activateIndex(item);
  });
}

QWidget* TdbView::buildSearchPage() {
  auto* page = new QWidget(pages);
  sBox = new QWidget(page);
  QToolBar* bar = toolbarOn(page, sBox);
  aSearch = bar->addAction(t(wbtexts::kSearchF9), this, [this] { notYet(t(wbtexts::kSearchF9).trimmed()); });
  aClearSearch = bar->addAction(t(wbtexts::kClearSearch), this, [this] { notYet(t(wbtexts::kClearSearch).trimmed()); });
  cSel = new QComboBox(bar);
  cSel->addItems({t(wbtexts::kSelActual), t(wbtexts::kSelIncluding), t(wbtexts::kSelOnlyUpdated)});
  bar->addWidget(cSel);
  lKolDoc = new QLabel(bar);
  bar->addWidget(lKolDoc);
  return page;
}

QWidget* TdbView::buildEditPage() {
  auto* page = new QWidget(pages);
  editBox = new QWidget(page);
  QToolBar* bar = toolbarOn(page, editBox);
  auto later = [this](const char* caption) { return [this, caption] { notYet(t(caption).trimmed()); }; };
  aSaveChanges = bar->addAction(t(wbtexts::kSaveChanges), this, later(wbtexts::kSaveChanges));
  aSaveNew = bar->addAction(t(wbtexts::kSaveNew), this, later(wbtexts::kSaveNew));
  aNewDoc = bar->addAction(t(wbtexts::kNewDoc), this, later(wbtexts::kNewDoc));
  aClearField = bar->addAction(t(wbtexts::kClearField), this, later(wbtexts::kClearField));
  aAddGroup = bar->addAction(t(wbtexts::kAddGroup), this, later(wbtexts::kAddGroup));
  aDeleteGroup = bar->addAction(t(wbtexts::kDeleteGroup), this, later(wbtexts::kDeleteGroup));
  auto* deleteMenu = new QMenu(this);
  deleteMenu->addAction(t(wbtexts::kDeleteCurrent), this, later(wbtexts::kDeleteCurrent));
  deleteMenu->addAction(t(wbtexts::kDeleteAllFound), this, later(wbtexts::kDeleteAllFound));
  auto* deleteButton = new QToolButton(bar);
  deleteButton->setText(t(wbtexts::kDelete));
  deleteButton->setMenu(deleteMenu);
  deleteButton->setPopupMode(QToolButton::InstantPopup);
  aDelete = bar->addWidget(deleteButton);
  aFirst = bar->addAction(QStringLiteral("|<"));
  aPrev = bar->addAction(QStringLiteral("<"));
  aNext = bar->addAction(QStringLiteral(">"));
  aLast = bar->addAction(QStringLiteral(">|"));
  eCurrent = new QLabel(bar);
  bar->addWidget(eCurrent);
  chEdit = new QCheckBox(t(wbtexts::kViewMode), bar);
  aViewMode = bar->addWidget(chEdit);
  aDocInfo = bar->addAction(t(wbtexts::kDocInfo), this, [this] { notYet(QStringLiteral("Сведения о документе...")); });
  eCurrent->setProperty("walk", true);
  return page;
}

QWidget* TdbView::buildListPage() {
  auto* page = new QWidget(pages);
  table = new QTableWidget(page);
  QToolBar* bar = toolbarOn(page, table);
  bar->addAction(t(wbtexts::kListSetup), this, [this] { notYet(QStringLiteral("Настройка списка")); });
  bar->addAction(t(wbtexts::kListSave), this, [this] { notYet(t(wbtexts::kListSave)); });
  bar->addAction(t(wbtexts::kExcel), this, [this] { onExportList(false); });
  aWord = bar->addAction(t(wbtexts::kWord), this, [this] { onExportList(true); });
  aWord->setVisible(false);
  return page;
}

void TdbView::buildMenus() {
  menuConnection = menuBar()->addMenu(t(wbtexts::kMenuConnection));
  menuConnection->addAction(t(wbtexts::kMenuLogon), this, [this] { logonFlow(false); });
  menuConnection->addAction(t(wbtexts::kMenuClearServers), this, &TdbView::clearServers);

  QAction* users = menuBar()->addAction(t(wbtexts::kMenuUsers));
  connect(users, &QAction::triggered, this, &TdbView::onUsers);

  menuParams = menuBar()->addMenu(t(wbtexts::kMenuParams));
  menuParams->addAction(t(wbtexts::kMenuViewSettings), this,
                        [this] { notYet(QStringLiteral("Параметры отображения данных")); })
      ->setVisible(false);
  menuParams->addAction(t(wbtexts::kMenuStartup), this, &TdbView::onSettings);
  menuParams->addAction(t(wbtexts::kCreateSystemTv), this, &TdbView::onCreateSystemTv);

  QAction* commit = menuBar()->addAction(t(wbtexts::kMenuCommit));
  connect(commit, &QAction::triggered, this, [this] { CommitCommand(servers); });

  menuView = menuBar()->addMenu(t(wbtexts::kMenuView));
  aStatusBar = menuView->addAction(t(wbtexts::kMenuStatusBar));
  aStatusBar->setCheckable(true);
  aStatusBar->setChecked(true);
  connect(aStatusBar, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  aStructureWindow = menuView->addAction(t(wbtexts::kMenuStructureWindow));
  aStructureWindow->setCheckable(true);
  aStructureWindow->setChecked(true);
  connect(aStructureWindow, &QAction::toggled, this, [this](bool on) {
    auto* splitter = static_cast<QSplitter*>(centralWidget());
    splitter->setSizes({on ? kLeftWidth : 0, width()});
  });
  aGroupWindow = menuView->addAction(t(wbtexts::kMenuGroupWindow));
  aGroupWindow->setCheckable(true);
  aGroupWindow->setChecked(groupWindow);
  connect(aGroupWindow, &QAction::triggered, this, [this](bool on) { setGroupWindow(on); });
  menuView->addAction(t(wbtexts::kMenuLogFile))->setVisible(false);
  menuView->addAction(t(wbtexts::kMenuSearchMode))->setVisible(false);
  menuView->addAction(t(wbtexts::kMenuDictMode))->setVisible(false);

  QMenu* help = menuBar()->addMenu(t(wbtexts::kMenuHelp));
  QAction* about = help->addAction(t(wbtexts::kMenuAbout), this, [this] { TfHelp(this).exec(); });
  about->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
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
  const auto ini = settingsfiles::settings();
  const bool autostart = ini->value(QStringLiteral("start/autostart"), QStringLiteral("no")).toString() ==
                         QLatin1String("yes");
  if (autostart && !StartLocalServer()) return false;
  setWindowMode(QStringLiteral("save"));
  logonFlow(true);
  if (!applyViewSetting()) return false;
  return true;
}

bool TdbView::logonFlow(bool atStartup) {
  freeModels();
  pageBD->setCurrentIndex(0);
  TfLogon dialog(this);
  const auto ini = settingsfiles::settings();
  dialog.eUser->setText(ini->value(QStringLiteral("logon/uid"), dialog.eUser->text()).toString());
  dialog.ePassword->setText(ini->value(QStringLiteral("logon/pas"), dialog.ePassword->text()).toString());
  dialog.cServer->setEditText(ini->value(QStringLiteral("logon/host"), QStringLiteral("localhost")).toString());
  const bool autostart = ini->value(QStringLiteral("start/autostart"), QStringLiteral("no")).toString() ==
                         QLatin1String("yes");
  const bool complete = !dialog.eUser->text().isEmpty() && !dialog.ePassword->text().isEmpty() &&
                        !dialog.cServer->currentText().isEmpty();
  if (!(atStartup && autostart && complete) && dialog.exec() != QDialog::Accepted) return false;
  return completeLogon(dialog.eUser->text(), dialog.ePassword->text(), dialog.cServer->currentText(),
                       dialog.chAuto->isChecked());
}

bool TdbView::completeLogon(const QString& user, const QString& password, const QString& host, bool remember) {
  auto entry = std::make_unique<tServer>();
  entry->userName = user;
  entry->password = password;
  tServer* server = servers.append(std::move(entry));
  if (server == nullptr) return false;
  QString dotted = host.trimmed();
  if (!dotted.contains(QLatin1Char('.'))) dotted = ResolveHost(dotted);
  server->hostText = host;
  if (!dotted.contains(QLatin1Char('.')) || !ParseIPv4(dotted, server->address)) {
    messages::show(t(wbtexts::kBadHost));
    servers.dropLast();
    return false;
  }
  if (ConnectServer(*server)) ProbeRights(*server);
  QStringList names;
  if (!ListTables(*server, names)) {
    servers.dropLast();
    return false;
  }
  if (remember) {
    auto ini = settingsfiles::settings();
    ini->setValue(QStringLiteral("logon/uid"), user);
    ini->setValue(QStringLiteral("logon/pas"), QString());
    ini->setValue(QStringLiteral("logon/host"), host);
    const char* keys[] = {"logon/hostA", "logon/hostB", "logon/hostC", "logon/hostD"};
    for (int i = 0; i < 4; ++i) ini->setValue(QLatin1String(keys[i]), int(server->address[i]));
  }
  tableNames = names;
  BuildServerTree(treeBD, servers, names);
  refreshTableList();
  const QString saved = settingsfiles::settings()->value(QStringLiteral("db/baza")).toString();
  if (!saved.isEmpty() && tableNames.contains(saved)) {
    cBdName->setCurrentIndex(int(tableNames.indexOf(saved)));
    openTable(saved);
  }
  return true;
}

bool TdbView::applyViewSetting() {
  const QString vid =
      settingsfiles::settings()->value(QStringLiteral("view/vid"), QStringLiteral("normal")).toString();
  // The search mode hides the status bar, the structure panel and the
  // group panels; the toggle below leaves "Окно групп" off in every mode.
  auto searchMode = [this] {
    aStatusBar->setChecked(false);
    aStructureWindow->setChecked(false);
    for (tBaza* model : {searchModel.get(), editModel.get()}) {
      if (model != nullptr) model->setGroupPanelVisible(false);
    }
  };
  if (vid == QLatin1String("select")) {
    searchMode();
  } else if (vid == QLatin1String("book")) {
    notYet(QStringLiteral("Поиск"));
  } else if (vid == QLatin1String("onebaza")) {
    if (!isOpen) {
      messages::show(t(wbtexts::kOneBazaMissing));
      return false;
    }
    searchMode();
    menuConnection->menuAction()->setVisible(false);
    menuParams->menuAction()->setVisible(false);
    menuView->menuAction()->setVisible(false);
  }
  setGroupWindow(!groupWindow);
  return true;
}

void TdbView::clearServers() {
  freeModels();
  rightArea->setCurrentWidget(welcome);
  servers.clear();
  treeBD->clear();
  BDStructView->clear();
  tableNames.clear();
  tableAliases.clear();
  cBdName->clear();
}

void TdbView::refreshTableList() {
  tServer* server = servers.current();
  if (server == nullptr) return;
  const QString selected = cBdName->currentIndex() >= 0 && cBdName->currentIndex() < tableNames.size()
                               ? tableNames[cBdName->currentIndex()]
                               : QString();
  QStringList names;
  if (!ListTables(*server, names)) return;
  tableNames = names;
  // The list shows the names; the aliases come with the server tree.
  tableAliases.clear();
  for (const QString& name : names) {
    QString alias = name;
    for (const auto& record : server->treeRecords) {
      if (record->name == name) alias = record->caption;
    }
    tableAliases << alias;
  }
  cBdName->clear();
  cBdName->addItems(tableNames);
  if (!selected.isEmpty() && tableNames.contains(selected)) cBdName->setCurrentIndex(int(tableNames.indexOf(selected)));
}

// ---- Tables ----------------------------------------------------------------------

void TdbView::freeModels() {
  searchModel.reset();
  editModel.reset();
  isOpen = false;
}

void TdbView::setWindowMode(const QString& mode) {
  const bool edit = mode == QLatin1String("edit");
  for (QAction* action : {aSaveChanges, aDelete, aFirst, aPrev, aNext, aLast, aViewMode, aDocInfo}) {
    action->setVisible(edit);
  }
  eCurrent->setVisible(edit);
  pages->setTabEnabled(3, edit);
}

void TdbView::setGroupWindow(bool on) {
  groupWindow = on;
  aGroupWindow->setChecked(on);
  for (tBaza* model : {searchModel.get(), editModel.get()}) {
    if (model != nullptr) model->setGroupPanelVisible(on);
  }
}

void TdbView::openTable(const QString& name) {
  tServer* server = servers.current();
  if (server == nullptr) return;
  sBox->setVisible(false);
  editBox->setVisible(false);
  freeModels();

  editModel = std::make_unique<tBaza>(*server, editBox, QStringLiteral("edit"));
  editModel->LoadStructure(name);
  LoadViewSettings(*editModel);
  editModel->found.clear();
  for (GroupSlot& slot : editModel->groups) slot.instances.resize(1);
  setWindowMode(QStringLiteral("save"));
  aViewMode->setVisible(false);
  aSaveNew->setVisible(true);

  searchModel = std::make_unique<tBaza>(*server, sBox, QStringLiteral("select"));
  searchModel->LoadStructure(name);
  table->clear();
  table->setColumnCount(1);
  table->setRowCount(2);
  QStringList headers{t(wbtexts::kListNumber)};
  for (const Field& field : searchModel->fields) headers << field.alias;
  for (const GroupSlot& slot : searchModel->groups) {
    for (const Field& field : slot.definition().fields) headers << field.alias;
  }
  table->setColumnCount(int(headers.size()));
  table->setHorizontalHeaderLabels(headers);
  table->setItem(1, 0, new QTableWidgetItem(t(wbtexts::kListSum)));
  BuildStructureTree(BDStructView, *searchModel);

  isOpen = true;
  sBox->setVisible(true);
  editBox->setVisible(true);
  setWindowMode(QStringLiteral("save"));
  setGroupWindow(groupWindow);
  const bool hasGroups = !searchModel->groups.empty();
  aAddGroup->setVisible(hasGroups);
  aDeleteGroup->setVisible(hasGroups);
  pageBD->setCurrentIndex(1);
  pages->setCurrentIndex(0);
  rightArea->setCurrentWidget(pages);

  QString text;
  ExecRequest(editModel->server(), QStringLiteral("get table ") + name + QStringLiteral(" length;"), text);
  int count = 0;
  if (answer::failed(text)) {
    ShowServerMessage(editModel.get(), text);
  } else if (answer::ok(text)) {
    count = text.mid(answer::kOutputStart, text.indexOf(QLatin1Char('\r'), answer::kOutputStart) - answer::kOutputStart)
                .toInt();
  }
  lKolDoc->setText(t(wbtexts::kTotalDocs) + QString::number(count) + QLatin1Char(' '));
  cSel->setCurrentIndex(0);
  cSel->setEnabled(IsAdmin(*server));
  documentPages->tableOpened();
}

void TdbView::activateIndex(QTreeWidgetItem* item) {
  auto* node = dynamic_cast<VorlTreeItem*>(item);
  auto* fieldNode = node ? dynamic_cast<VorlTreeItem*>(node->parent()) : nullptr;
  if (fieldNode == nullptr || node->record().kind != QLatin1String("index")) return;
  const int group = fieldNode->record().groupNumber;
  const int fieldNumber = fieldNode->record().number;
  const int indexNumber = node->record().number;
  for (tBaza* model : {searchModel.get(), editModel.get()}) {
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

void TdbView::onTreeBDDoubleClick(QTreeWidgetItem* item) {
  auto* node = dynamic_cast<VorlTreeItem*>(item);
  if (node == nullptr || node->record().kind != QLatin1String("bd")) return;
  QTreeWidgetItem* root = item;
  while (root->parent() != nullptr) root = root->parent();
  auto* rootNode = dynamic_cast<VorlTreeItem*>(root);
  if (rootNode != nullptr && rootNode->record().serverIndex >= 0 && rootNode->record().serverIndex < servers.size()) {
    servers.CurrentServer = rootNode->record().serverIndex;
  }
  refreshTableList();
  const int at = int(tableNames.indexOf(node->record().name));
  if (at >= 0) cBdName->setCurrentIndex(at);
  openTable(node->record().name);
}

void TdbView::onStructureDoubleClick(QTreeWidgetItem* item) {
  auto* node = dynamic_cast<VorlTreeItem*>(item);
  if (node == nullptr || node->record().kind != QLatin1String("field") || node->childCount() == 0) return;
  notYet(QStringLiteral("Список значений"));
}

void TdbView::onCreateTable() {
  if (servers.current() == nullptr) return;
  notYet(QStringLiteral("Мастер создания базы данных"));
}

void TdbView::onDropTable() {
  if (!isOpen || editModel == nullptr) return;
  if (!messages::askYesNo(t(wbtexts::kDropConfirm) + editModel->alias + t(wbtexts::kDropConfirmTail))) return;
  QString text;
  ExecRequest(editModel->server(), QStringLiteral("drop table ") + editModel->tableName + QLatin1Char(';'), text);
  freeModels();
  treeBD->clear();
  BDStructView->clear();
  rightArea->setCurrentWidget(welcome);
  refreshTableList();
  BuildServerTree(treeBD, servers, tableNames);
  pageBD->setCurrentIndex(0);
}

void TdbView::onExportStructure() {
  if (BDStructView->topLevelItemCount() == 0) return;
  const QString file = QFileDialog::getSaveFileName(this, t(wbtexts::kExportStructure));
  if (file.isEmpty()) return;
  WriteStructureFile(file, StructureTextFromTree(BDStructView->topLevelItem(0)));
}

void TdbView::onSettings() {
  if (servers.current() == nullptr) return;
  TSettings(tableNames, tableAliases, this).exec();
}

void TdbView::onUsers() {
  tServer* server = servers.current();
  if (server == nullptr || !IsAdmin(*server)) return;
  notYet(QStringLiteral("Пользователи"));
}

void TdbView::onExportList(bool word) { ExportList(table, word); }

void TdbView::onCreateSystemTv() {
  tServer* server = servers.current();
  if (server == nullptr) return;
  if (CreateSystemTable(*server)) {
    refreshTableList();
    treeBD->clear();
    BuildServerTree(treeBD, servers, tableNames);
  }
}

void TdbView::notYet(const QString& window) { messages::show(t(wbtexts::kNotYet) + window); }

// ---- Keys and closing ---------------------------------------------------------------

bool TdbView::handleKey(int key) {
  const int page = pages->currentIndex();
  if (!isOpen || rightArea->currentWidget() != pages) return false;
  if (key == Qt::Key_F9 && page == 0 && aSearch->isVisible()) {
    aSearch->trigger();
    return true;
  }
  if (key == Qt::Key_Escape && page == 0 && aClearSearch->isVisible()) {
    aClearSearch->trigger();
    return true;
  }
  if (key == Qt::Key_F2 && page == 1 && aSaveNew->isVisible()) {
    aSaveNew->trigger();
    return true;
  }
  if (key == Qt::Key_F4 && page == 1 && aSaveChanges->isVisible()) {
    aSaveChanges->trigger();
    return true;
  }
  return false;
}

bool TdbView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease && isActiveWindow()) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A key taken here goes no further, so it acts once.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!key->isAutoRepeat() && widget != nullptr && widget->window() == this && handleKey(key->key())) {
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TdbView::closeEvent(QCloseEvent* event) {
  const bool autostart = settingsfiles::settings()->value(QStringLiteral("start/autostart"), QStringLiteral("no"))
                             .toString() == QLatin1String("yes");
  CommitAllOnClose(servers, autostart);
  event->accept();
}

// ---- Status panes -----------------------------------------------------------------------

void TdbView::setInfoTekst(const QString& text) { infoTekst->setText(text); }
void TdbView::setInfoBeg(const QString& text) { infoBeg->setText(text); }
void TdbView::setInfoEnd(const QString& text) { infoEnd->setText(text); }
void TdbView::repaintNow() { statusBar()->repaint(); }
