// tBaza: a table of the main window with its grid, group panel and view settings.
#include "ui/tbaza.h"

#include <QHeaderView>
#include <QLayout>
#include <QListWidget>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/user_messages.h"
#include "model/view_settings.h"
#include "wb_texts.h"

// The grid is on the left and stretches. The group panel is on the right and keeps its size,
// starting at 600 and 160 pixels. A box without a layout gets a vertical one. A null box leaves
// the splitter without a parent.
tBaza::tBaza(const tServer& current, QWidget* box, const QString& modeText)
    : tBazaLight(current), mode(modeText), parentBox(box) {
  splitter = new QSplitter(Qt::Horizontal, box);
  grid = new QTableWidget(splitter);
  grid->horizontalHeader()->setVisible(false);
  grid->verticalHeader()->setVisible(false);
  groupPanel = new QWidget(splitter);
  auto* layout = new QVBoxLayout(groupPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  groupList = new QListWidget(groupPanel);
  layout->addWidget(groupList);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  splitter->setSizes({600, 160});
  if (box != nullptr) {
    if (box->layout() == nullptr) new QVBoxLayout(box);
    box->layout()->setContentsMargins(0, 0, 0, 0);
    box->layout()->addWidget(splitter);
  }
}

// The grid and group panel are the splitter's children, so deleting the splitter removes them too.
tBaza::~tBaza() { delete splitter; }

bool tBaza::LoadStructure(const QString& table) {
  const bool ok = tBazaLight::LoadStructure(table);
  // A request that got no answer has been reported and left the model
  // without its connection.
  if (!ok && server().connected()) messages::show(wbtexts::t(wbtexts::kNoStructure));
  return ok;
}

// Each added group appends a checked entry with its alias to the panel's list.
void tBaza::groupAdded(const Group& group) {
  auto* item = new QListWidgetItem(group.alias, groupList);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
}

void tBaza::setGroupPanelVisible(bool visible) { groupPanel->setVisible(visible); }
// isHidden reflects the explicit show or hide, so the answer does not depend on whether the window
// is on screen yet.
bool tBaza::groupPanelVisible() const { return !groupPanel->isHidden(); }

void LoadViewSettings(tBaza& model) {
  // The search form ("select") returns before reading any view settings.
  if (model.mode == QLatin1String("select")) return;
  ReadViewSettings(model, model.creatorOnly);
}
