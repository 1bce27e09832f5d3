/*
 * Puts a table grid and a group panel side by side and fills the model from the server. The
 * constructor places a horizontal splitter in the host box: a header-less grid on the left, a
 * checkable group list on the right. `groupAdded` adds one checked entry per group.
 * `LoadViewSettings` reads one document of the "_systemtv" table for this user and table, or else
 * one with the user field empty. It copies that document's per-field settings onto the top-level
 * fields and onto the fields of every group instance.
 */
#include "model/tbaza.h"

#include <QHeaderView>
#include <QLayout>
#include <QListWidget>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/cell_language.h"
#include "model/document_search.h"
#include "model/user_messages.h"
#include "wb_texts.h"

tBaza::tBaza(const tServer& current, QWidget* box, const QString& modeText)
    : tBazaLight(current, box), mode(modeText) {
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
  // Starting widths are 600 and 160 pixels; with stretch factors 1 and 0, only the grid grows when
  // the splitter is widened.
  splitter->setSizes({600, 160});
  if (box != nullptr) {
    // A box without a layout gets a QVBoxLayout, so `addWidget` has somewhere to put the splitter;
    // Qt makes the box the layout's parent.
    if (box->layout() == nullptr) new QVBoxLayout(box);
    box->layout()->setContentsMargins(0, 0, 0, 0);
    box->layout()->addWidget(splitter);
  }
}

// The grid and the group panel are children of the splitter, so Qt deletes them with it.
tBaza::~tBaza() { delete splitter; }

bool tBaza::LoadStructure(const QString& table) {
  const bool ok = tBazaLight::LoadStructure(table);
  if (!ok) messages::show(wbtexts::t(wbtexts::kNoStructure));
  return ok;
}

void tBaza::groupAdded(const Group& group) {
  auto* item = new QListWidgetItem(group.alias, groupList);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
}

void tBaza::setGroupPanelVisible(bool visible) { groupPanel->setVisible(visible); }
// `isHidden` reads the panel's own flag, so the answer stays right while the window itself is not
// shown.
bool tBaza::groupPanelVisible() const { return !groupPanel->isHidden(); }

namespace {

// Field `number` (from 1) of the fields, or nullptr.
const Field* fieldAt(const std::vector<Field>& fields, size_t number) {
  // Number 0 and numbers past the end give nullptr; number 1 of a three-field list is fields[0].
  return number >= 1 && number <= fields.size() ? &fields[number - 1] : nullptr;
}

void applySettings(Field& field, const tBazaLight& settings) {
  // Each instance of the first group is one setting row: field 1 the field name, then value list,
  // visibility, default and keep. Only the first row whose name matches applies. A missing entry
  // gives an empty list and default, visible true and keep false.
  if (settings.groups.empty()) return;
  for (const Group& instance : settings.groups.front().instances) {
    const Field* name = fieldAt(instance.fields, 1);
    if (name == nullptr || name->value != field.name) continue;
    const Field* list = fieldAt(instance.fields, 2);
    const Field* visible = fieldAt(instance.fields, 3);
    const Field* byDefault = fieldAt(instance.fields, 4);
    const Field* keep = fieldAt(instance.fields, 5);
    field.valueList = list ? list->value : QString();
    field.visible = !(visible && visible->value == wbtexts::t(wbtexts::kHidden));
    field.defaultValue = byDefault ? byDefault->value : QString();
    field.keep = keep && keep->value == wbtexts::t(wbtexts::kYes);
    return;
  }
}

}  // namespace

void LoadViewSettings(tBaza& model) {
  // The "select" mode keeps the fields as loaded.
  if (model.mode == QLatin1String("select")) return;
  tBazaLight settings(model.server());
  // Fewer than three top-level fields would make the fields[0..2] accesses below invalid.
  if (!settings.LoadStructure(QStringLiteral("_systemtv")) || settings.fields.size() < 3) return;
  settings.fields[0].value = model.server().userName;
  settings.fields[1].value = model.tableName;
  // If the search with user and table fails or finds nothing, it is retried with the user field
  // empty.
  if (!RunSearch(settings, BuildSelect(settings)) || settings.found.empty()) {
    settings.fields[0].value.clear();
    if (!RunSearch(settings, BuildSelect(settings))) return;
  }
  // Only the first document found is read.
  if (settings.found.empty() || !ReadDocument(settings, settings.found.front())) return;
  for (Field& field : model.fields) applySettings(field, settings);
  for (GroupSlot& slot : model.groups) {
    for (Group& instance : slot.instances) {
      for (Field& field : instance.fields) applySettings(field, settings);
    }
  }
  // The third top-level field holds the creator-only word.
  model.creatorOnly = settings.fields[2].value == wbtexts::t(wbtexts::kCreatorOnly);
}
