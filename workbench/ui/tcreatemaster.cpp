// TCreateMaster: the design wizard's pages, its tree of the design and its commands.
#include "ui/tcreatemaster.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <functional>

#include "model/exec_request.h"
#include "model/table_design.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "ui/structure_text.h"
#include "ui/structure_trees.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// The design tree: a drop moves nothing by itself, it asks the window.
class DesignTreeWidget : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  // Called after a drop with the dragged item, which is the tree's current item, and the item
  // under the cursor; the window decides whether the move happens and where the node lands.
  std::function<void(QTreeWidgetItem* dragged, QTreeWidgetItem* target)> onDrop;

 protected:
  void dropEvent(QDropEvent* event) override {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    QTreeWidgetItem* dragged = currentItem();
    // Setting IgnoreAction and then accepting stops Qt's InternalMove from moving the item itself,
    // so every change made by a drop goes through moveNode and its checks.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // A drop on empty space has no target and changes nothing.
    if (onDrop && dragged != nullptr && target != nullptr) onDrop(dragged, target);
  }
};

// Gives nullptr for nullptr and for any item that is not a VorlTreeItem, so callers test the
// result before using it.
VorlTreeItem* node(QTreeWidgetItem* item) { return dynamic_cast<VorlTreeItem*>(item); }

bool isKind(const QTreeWidgetItem* item, const char* kind) {
  const auto* n = dynamic_cast<const VorlTreeItem*>(item);
  // A null or foreign item matches no kind; the kind words used here are "bd", "group", "field"
  // and "index".
  return n != nullptr && n->record().kind == QLatin1String(kind);
}

// The text a node shows: the root and the groups with the same words as
// the main window's document tree.
QString nodeText(const tVorldata& record) {
  // Only the root and the groups get a prefix before the caption; fields and indexes show the bare
  // caption.
  if (record.kind == QLatin1String("bd")) return t(wbtexts::kTreeBase) + record.caption;
  if (record.kind == QLatin1String("group")) return t(wbtexts::kTreeGroup) + record.caption;
  return record.caption;
}

// Every node is made here, so its shown text matches its record from the start.
VorlTreeItem* makeNode(tVorldata record) {
  auto* item = new VorlTreeItem(std::move(record));
  item->setText(0, nodeText(item->record()));
  return item;
}

// The text is rebuilt from the record, so a renamed root or group keeps its prefix.
void setCaption(VorlTreeItem* item, const QString& caption) {
  item->record().caption = caption;
  item->setText(0, nodeText(item->record()));
}

// True when `item` lies in the subtree of `top` (or is `top`).
bool inSubtree(const QTreeWidgetItem* item, const QTreeWidgetItem* top) {
  // Walks up the parent chain: a field under a group under the root lies in the subtree of the
  // group and of the root, but not of a sibling field.
  for (; item != nullptr; item = item->parent()) {
    if (item == top) return true;
  }
  return false;
}

int typeRow(const QString& type) {
  // Gives the row of `type` among the first eight type choices, or -1 when none matches, which
  // leaves the combo with nothing chosen.
  for (int i = 0; i < 8; ++i) {
    if (type == QLatin1String(design::kFieldTypes[i].type)) return i;
  }
  return -1;
}

}  // namespace

// server_ may be null; the dialog still builds and edits a design, and finish then refuses to
// create the table.
TCreateMaster::TCreateMaster(tServer* server, QWidget* parent) : QDialog(parent), server_(server) {
  setWindowTitle(t(wbtexts::kWizCaption));
  setModal(true);
  resize(860, 560);

  auto* treeBox = new QGroupBox(t(wbtexts::kWizTree), this);
  auto* tree = new DesignTreeWidget(treeBox);
  tree->onDrop = [this](QTreeWidgetItem* dragged, QTreeWidgetItem* target) { moveNode(dragged, target); };
  BDStruct = tree;
  BDStruct->setHeaderHidden(true);
  // InternalMove lets a drag start and end inside the tree; what the drop does is left to onDrop.
  BDStruct->setDragDropMode(QAbstractItemView::InternalMove);
  BDStruct->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(BDStruct, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { showNode(item); });
  connect(BDStruct, &QTreeWidget::customContextMenuRequested, this, &TCreateMaster::showTreeMenu);
  auto* treeLayout = new QVBoxLayout(treeBox);
  treeLayout->addWidget(BDStruct);
  aDelete = new QAction(t(wbtexts::kWizDelete), this);
  // Acts on the current item, which showTreeMenu sets to the right-clicked node.
  connect(aDelete, &QAction::triggered, this, [this] { deleteNode(BDStruct->currentItem()); });
  aCreate = new QAction(t(wbtexts::kWizCreate), this);
  connect(aCreate, &QAction::triggered, this, &TCreateMaster::finish);
  // Stays disabled until afterTreeChange finds a root with at least one child.
  aCreate->setEnabled(false);

  pages_ = new QStackedWidget(this);
  // The pages are stacked in the order base, help, field, group; pageBase, pageHelp, pageField and
  // pageGroup are passed to setCurrentIndex, so they must follow this order.
  pages_->addWidget(buildBasePage());
  pages_->addWidget(buildHelpPage());
  pages_->addWidget(buildFieldPage());
  pages_->addWidget(buildGroupPage());

  auto* buttons = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  addButton(buttons, wbtexts::kWizFinish, &TCreateMaster::finish);
  addButton(buttons, wbtexts::kWizSaveScript, &TCreateMaster::chooseSaveFile);
  addButton(buttons, wbtexts::kWizOpenScript, &TCreateMaster::chooseOpenFile);
  buttonRow->addStretch(1);
  addButton(buttons, wbtexts::kWizExit, &TCreateMaster::reject);

  lStatus = new QLabel(this);
  lStatus->setFrameShape(QFrame::StyledPanel);

  auto* main = new QGridLayout(this);
  main->addWidget(treeBox, 0, 0);
  main->addWidget(pages_, 0, 1);
  main->setColumnStretch(0, 2);
  main->setColumnStretch(1, 3);
  main->addWidget(buttons, 1, 0, 1, 2);
  main->addWidget(lStatus, 2, 0, 1, 2);

  pages_->setCurrentIndex(pageBase);
  eBaseName->setFocus();
}

// The button joins the parent's layout when there is one; row() gives a layout that starts with a
// stretch, so the buttons line up on the right.
QPushButton* TCreateMaster::addButton(QWidget* parent, const char* text, void (TCreateMaster::*step)()) {
  auto* b = new QPushButton(t(text), parent);
  b->setAutoDefault(false);
  connect(b, &QPushButton::clicked, this, step);
  if (parent->layout() != nullptr) parent->layout()->addWidget(b);
  return b;
}

// Returns the first button whose text matches, on the shown page before the rest of the dialog, or
// nullptr when no button has that text.
QPushButton* TCreateMaster::button(const char* text) const {
  // Buttons of the page shown first ("Назад" and "Далее" are on several pages).
  const QWidget* const places[] = {pages_->currentWidget(), this};
  for (const QWidget* within : places) {
    for (QPushButton* b : within->findChildren<QPushButton*>()) {
      if (b->text() == t(text)) return b;
    }
  }
  return nullptr;
}

// ---- Pages --------------------------------------------------------------------------

namespace {

// `layout` is an out parameter; the box is created without a parent and is reparented when the
// stack takes it.
QGroupBox* pageBox(const char* title, QVBoxLayout*& layout) {
  auto* box = new QGroupBox(t(title));
  layout = new QVBoxLayout(box);
  return box;
}

QLabel* wrapped(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

QWidget* row(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* layout = new QHBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);
  return w;
}

}  // namespace

QWidget* TCreateMaster::buildBasePage() {
  QVBoxLayout* layout = nullptr;
  QGroupBox* page = pageBox(wbtexts::kWizPageBase, layout);
  layout->addWidget(new QLabel(t(wbtexts::kWizBaseName), page));
  eBaseName = new QLineEdit(page);
  layout->addWidget(eBaseName);
  layout->addWidget(wrapped(t(wbtexts::kWizBaseHelp), page));
  layout->addStretch(1);
  QWidget* buttons = row(page);
  // The base page's only step button leads on through baseNext, which checks the name first.
  addButton(buttons, wbtexts::kWizNextFields, &TCreateMaster::baseNext);
  layout->addWidget(buttons);
  return page;
}

QWidget* TCreateMaster::buildHelpPage() {
  QVBoxLayout* layout = nullptr;
  QGroupBox* page = pageBox(wbtexts::kWizPageHelp, layout);
  layout->addWidget(wrapped(t(wbtexts::kWizHelpText), page));
  layout->addStretch(1);
  QWidget* buttons = row(page);
  addButton(buttons, wbtexts::kWizBack, &TCreateMaster::helpBack);
  addButton(buttons, wbtexts::kWizNext, &TCreateMaster::helpNext);
  layout->addWidget(buttons);
  return page;
}

QWidget* TCreateMaster::buildFieldPage() {
  QVBoxLayout* layout = nullptr;
  QGroupBox* page = pageBox(wbtexts::kWizPageField, layout);
  lFieldHeading = wrapped(t(wbtexts::kWizTopFields), page);
  layout->addWidget(lFieldHeading);
  layout->addWidget(new QLabel(t(wbtexts::kWizFieldName), page));
  eFieldName = new QLineEdit(page);
  layout->addWidget(eFieldName);
  layout->addWidget(new QLabel(t(wbtexts::kWizFieldType), page));
  cFieldType = new QComboBox(page);
  // The combo rows follow kFieldTypes, so currentIndex indexes kFieldTypes in applyTypeRule and
  // storeField.
  for (const design::FieldTypeChoice& choice : design::kFieldTypes) cFieldType->addItem(t(choice.shown));
  // No type is chosen at first; storeField refuses to store until one is.
  cFieldType->setCurrentIndex(-1);
  connect(cFieldType, &QComboBox::currentIndexChanged, this, [this] { applyTypeRule(); });
  layout->addWidget(cFieldType);
  chNull = new QCheckBox(t(wbtexts::kWizMayBeEmpty), page);
  layout->addWidget(chNull);

  auto* block = new QGroupBox(t(wbtexts::kWizIndexes), page);
  indexBlock = block;
  auto* grid = new QGridLayout(block);
  // Five rows, row i standing for kIndexChoices[i] in applyTypeRule, showField and storeField.
  for (int i = 0; i < 5; ++i) {
    IndexRow& r = indexRows_[size_t(i)];
    r.box = new QCheckBox(t(design::kIndexChoices[i].box), block);
    r.size = new QSpinBox(block);
    r.size->setRange(design::kSizeMin, design::kSizeMax);
    r.size->setValue(design::kSizeDefault);
    r.mult = new QSpinBox(block);
    r.mult->setRange(design::kMultMin, design::kMultMax);
    r.mult->setValue(design::kMultDefault);
    grid->addWidget(r.box, i, 0);
    grid->addWidget(new QLabel(t(wbtexts::kWizClusterSize), block), i, 1);
    grid->addWidget(r.size, i, 2);
    grid->addWidget(new QLabel(t(wbtexts::kWizMergeMult), block), i, 3);
    grid->addWidget(r.mult, i, 4);
    grid->addWidget(new QLabel(QStringLiteral(")"), block), i, 5);
  }
  grid->setColumnStretch(0, 1);
  layout->addWidget(block);
  layout->addStretch(1);

  QWidget* fieldButtons = row(page);
  addButton(fieldButtons, wbtexts::kWizPrevField, &TCreateMaster::fieldPrevious);
  addButton(fieldButtons, wbtexts::kWizAddField, &TCreateMaster::fieldAdd);
  layout->addWidget(fieldButtons);
  QWidget* buttons = row(page);
  addButton(buttons, wbtexts::kWizBack, &TCreateMaster::fieldBack);
  addButton(buttons, wbtexts::kWizNext, &TCreateMaster::fieldNext);
  layout->addWidget(buttons);
  // Sets the index block for the no-type state before the page is first shown.
  applyTypeRule();
  return page;
}

QWidget* TCreateMaster::buildGroupPage() {
  QVBoxLayout* layout = nullptr;
  QGroupBox* page = pageBox(wbtexts::kWizPageGroup, layout);
  layout->addWidget(new QLabel(t(wbtexts::kWizGroupName), page));
  eGroupName = new QLineEdit(page);
  layout->addWidget(eGroupName);
  layout->addStretch(1);
  QWidget* buttons = row(page);
  addButton(buttons, wbtexts::kWizBack, &TCreateMaster::groupBack);
  addButton(buttons, wbtexts::kWizNextGroupFields, &TCreateMaster::groupNext);
  layout->addWidget(buttons);
  return page;
}

// ---- Tree state -------------------------------------------------------------------

VorlTreeItem* TCreateMaster::root() const {
  // The first top-level item is the base node; nullptr means the tree is empty.
  return BDStruct->topLevelItemCount() > 0 ? node(BDStruct->topLevelItem(0)) : nullptr;
}

void TCreateMaster::afterTreeChange() {
  if (VorlTreeItem* r = root()) {
    ApplyTreeImages(r);
    BDStruct->expandAll();
  }
  // Create is offered only when the base node has at least one child.
  aCreate->setEnabled(root() != nullptr && root()->childCount() > 0);
}

void TCreateMaster::applyTypeRule() {
  // A row of -1 (no type chosen) is passed on as an empty type.
  const int row = cFieldType->currentIndex();
  const design::IndexRule rule =
      design::IndexRuleFor(row >= 0 ? QString::fromLatin1(design::kFieldTypes[row].type) : QString());
  // With rule none the whole block is disabled, and storeField then stores no index at all.
  indexBlock->setEnabled(rule != design::IndexRule::none);
  for (int i = 0; i < 5; ++i) {
    IndexRow& r = indexRows_[size_t(i)];
    const bool whole = QLatin1String(design::kIndexChoices[i].kind) == QLatin1String("whole");
    // Every box is unchecked first, so a type change never keeps earlier index choices.
    r.box->setChecked(false);
    // With wholeOnly only the rows whose kind is "whole" stay enabled; every other rule enables
    // all five rows.
    r.box->setEnabled(rule != design::IndexRule::wholeOnly || whole);
  }
  // Rule all ticks the first row and wholeOnly ticks the fifth, as the defaults for a new choice
  // of type.
  if (rule == design::IndexRule::all) indexRows_[0].box->setChecked(true);
  if (rule == design::IndexRule::wholeOnly) indexRows_[4].box->setChecked(true);
}

void TCreateMaster::clearFieldPage() {
  eFieldName->clear();
  cFieldType->setCurrentIndex(-1);
  chNull->setChecked(false);
  for (IndexRow& r : indexRows_) {
    // The ranges are reset too, since showField may have widened them for an index read from a
    // text.
    r.size->setRange(design::kSizeMin, design::kSizeMax);
    r.size->setValue(design::kSizeDefault);
    r.mult->setRange(design::kMultMin, design::kMultMax);
    r.mult->setValue(design::kMultDefault);
  }
  applyTypeRule();
}

void TCreateMaster::showNewField(VorlTreeItem* group) {
  // A null editField_ makes storeField create a node; `group` nullptr stands for the top level.
  // pageFromIndex_ is cleared here and set again by showNode for an index click.
  editField_ = nullptr;
  fieldGroup_ = group;
  pageFromIndex_ = false;
  clearFieldPage();
  lFieldHeading->setText(group == nullptr ? t(wbtexts::kWizTopFields)
                                          : t(wbtexts::kWizGroupFields) + group->record().caption);
  pages_->setCurrentIndex(pageField);
  eFieldName->setFocus();
}

void TCreateMaster::showField(VorlTreeItem* field) {
  // Only a field whose direct parent is a group belongs to that group; a field under the root is
  // top-level.
  VorlTreeItem* group = isKind(field->parent(), "group") ? node(field->parent()) : nullptr;
  showNewField(group);
  // Set after showNewField, which clears it.
  editField_ = field;
  const tVorldata& f = field->record();
  eFieldName->setText(f.caption);
  cFieldType->setCurrentIndex(typeRow(f.type));  // resets the index block
  // modifiers is split on spaces; only the word "null" ticks the box.
  chNull->setChecked(f.modifiers.split(QLatin1Char(' ')).contains(QStringLiteral("null")));
  // Clears the default tick applyTypeRule may have set, so only indexes the field really has end
  // up ticked.
  for (IndexRow& r : indexRows_) r.box->setChecked(false);
  for (int c = 0; c < field->childCount(); ++c) {
    VorlTreeItem* index = node(field->child(c));
    if (index == nullptr) continue;
    for (int i = 0; i < 5; ++i) {
      // A child index ticks the row whose kind equals its type and loads that row's size and
      // multiplier; children with any other type leave the rows alone.
      if (index->record().type != QLatin1String(design::kIndexChoices[i].kind)) continue;
      IndexRow& r = indexRows_[size_t(i)];
      r.box->setChecked(true);
      // An index read from a text may lie outside the spins' range (the
      // server's default multiplier 2, say): the spin widens to hold it, so
      // storing the field again does not change the index.
      const int size = index->record().size;
      const int mult = index->record().mult;
      r.size->setRange(qMin(size, design::kSizeMin), qMax(size, design::kSizeMax));
      r.size->setValue(size);
      r.mult->setRange(qMin(mult, design::kMultMin), qMax(mult, design::kMultMax));
      r.mult->setValue(mult);
    }
  }
  // Keeps the tree's selection on the shown field, so Delete and the context menu act on it.
  BDStruct->setCurrentItem(field);
}

void TCreateMaster::showGroup(VorlTreeItem* group) {
  editGroup_ = group;
  // A null group means a new one: the box shows the new-group text and groupNext will create the
  // node.
  eGroupName->setText(group != nullptr ? group->record().caption : t(wbtexts::kWizNewGroup));
  pages_->setCurrentIndex(pageGroup);
  eGroupName->setFocus();
}

void TCreateMaster::showNode(QTreeWidgetItem* item) {
  VorlTreeItem* n = node(item);
  if (n == nullptr) return;
  const QString& kind = n->record().kind;
  if (kind == QLatin1String("bd")) {
    // For the base node only its name is loaded; baseNext renames the existing root.
    eBaseName->setText(n->record().caption);
    pages_->setCurrentIndex(pageBase);
  } else if (kind == QLatin1String("group")) {
    showGroup(n);
  } else if (kind == QLatin1String("field")) {
    showField(n);
  } else {
    // An index: a new field cannot go here ("Добавить поле" says so).
    showNewField(nullptr);
    // Set after showNewField, which clears it; storeField refuses to add a new field while it is
    // set.
    pageFromIndex_ = true;
  }
}

// ---- Steps ---------------------------------------------------------------------------

void TCreateMaster::baseNext() {
  const QString name = eBaseName->text().trimmed();
  if (name.isEmpty()) {
    messages::show(t(wbtexts::kWizEmptyBase));
    return;
  }
  // A second pass renames the root instead of adding another top-level item.
  if (VorlTreeItem* r = root()) {
    setCaption(r, name);
  } else {
    tVorldata record;
    record.kind = QStringLiteral("bd");
    record.caption = name;
    BDStruct->addTopLevelItem(makeNode(record));
  }
  afterTreeChange();
  VorlTreeItem* r = root();
  // If the root already has a top-level field, the first one opens for editing; otherwise the help
  // page leads to a new field.
  for (int i = 0; i < r->childCount(); ++i) {
    if (isKind(r->child(i), "field")) {
      showField(node(r->child(i)));
      return;
    }
  }
  pages_->setCurrentIndex(pageHelp);
}

void TCreateMaster::helpBack() { pages_->setCurrentIndex(pageBase); }

void TCreateMaster::helpNext() { showNewField(nullptr); }

// The checks run in order name, type, root, index origin; each failure shows a message and returns
// nullptr with the tree untouched.
VorlTreeItem* TCreateMaster::storeField() {
  const QString name = eFieldName->text().trimmed();
  const int type = cFieldType->currentIndex();
  if (name.isEmpty()) {
    messages::show(t(wbtexts::kWizEmptyField));
    return nullptr;
  }
  if (type < 0) {
    messages::show(t(wbtexts::kWizNoType));
    return nullptr;
  }
  VorlTreeItem* r = root();
  if (r == nullptr) {
    messages::show(t(wbtexts::kWizOrder));
    return nullptr;
  }
  // Adding a new field while the page came from an index click is refused; editing an existing
  // field is still allowed.
  if (editField_ == nullptr && pageFromIndex_) {
    messages::show(t(wbtexts::kWizUnderIndex));
    return nullptr;
  }
  const bool editing = editField_ != nullptr;
  VorlTreeItem* field = editField_;
  if (field == nullptr) {
    tVorldata record;
    record.kind = QStringLiteral("field");
    field = makeNode(record);
    (fieldGroup_ != nullptr ? static_cast<QTreeWidgetItem*>(fieldGroup_) : r)->addChild(field);
  }
  field->record().type = QLatin1String(design::kFieldTypes[type].type);
  // The modifiers are replaced by "null" or by nothing, whatever words they held before.
  field->record().modifiers = chNull->isChecked() ? QStringLiteral("null") : QString();
  setCaption(field, name);
  // The field's indexes are deleted and rebuilt from the rows, so unticking a box removes that
  // index: a field with two indexes and one box unticked keeps one.
  qDeleteAll(field->takeChildren());
  // When the block is disabled no index is stored, even if boxes are ticked.
  if (indexBlock->isEnabled()) {
    for (int i = 0; i < 5; ++i) {
      const IndexRow& row = indexRows_[size_t(i)];
      if (!row.box->isEnabled() || !row.box->isChecked()) continue;
      tVorldata index;
      index.kind = QStringLiteral("index");
      index.caption = t(design::kIndexChoices[i].caption);
      index.type = QLatin1String(design::kIndexChoices[i].kind);
      index.size = uint16_t(row.size->value());
      index.mult = uint16_t(row.mult->value());
      field->addChild(makeNode(index));
    }
  }
  afterTreeChange();
  // The page reopens empty for the next field in the same group, so Add field adds one field after
  // another; this also clears editField_.
  showNewField(fieldGroup_);
  // `editing` was taken before showNewField cleared editField_, so the status tells an edit from
  // an addition.
  lStatus->setText(t(editing ? wbtexts::kWizEditing : wbtexts::kWizAdding));
  return field;
}

bool TCreateMaster::storeShownField() {
  // An empty new-field page has nothing to store and counts as success, so Next can move on; a
  // field being edited, or a typed name, must pass storeField.
  if (editField_ == nullptr && eFieldName->text().trimmed().isEmpty()) return true;
  return storeField() != nullptr;
}

void TCreateMaster::fieldAdd() { storeField(); }

void TCreateMaster::fieldPrevious() {
  // The shown field is stored first; if that fails the page stays as it is.
  VorlTreeItem* shown = editField_;
  if (shown == nullptr && !eFieldName->text().trimmed().isEmpty()) {
    shown = storeField();
    if (shown == nullptr) return;
  } else if (shown != nullptr && storeField() == nullptr) {
    return;
  }
  // The fields searched are the edited field's siblings, or for a new field the children of the
  // page's group or of the root.
  QTreeWidgetItem* parent = shown != nullptr ? shown->parent()
                                             : (fieldGroup_ != nullptr ? static_cast<QTreeWidgetItem*>(fieldGroup_) : root());
  if (parent == nullptr) return;
  // For an empty new page the search starts past the last child: with fields at 0 and 2 it shows
  // child 2; editing child 2 it skips child 1 if that is not a field and shows child 0. With no
  // earlier field the page stays.
  const int from = shown != nullptr ? parent->indexOfChild(shown) : parent->childCount();
  for (int i = from - 1; i >= 0; --i) {
    if (isKind(parent->child(i), "field")) {
      showField(node(parent->child(i)));
      return;
    }
  }
}

void TCreateMaster::fieldBack() {
  // From a group's fields Back returns to that group's page; from top-level fields to the help
  // page.
  if (fieldGroup_ != nullptr) {
    showGroup(fieldGroup_);
  } else {
    pages_->setCurrentIndex(pageHelp);
  }
}

void TCreateMaster::fieldNext() {
  if (!storeShownField()) return;
  VorlTreeItem* r = root();
  if (r == nullptr) {
    messages::show(t(wbtexts::kWizOrder));
    return;
  }
  // Looks for the next group among the root's children after the current group, or from the start
  // for top-level fields: with children [field, g1, field, g2] and g1's page, the search starts at
  // 2 and finds g2.
  const int from = fieldGroup_ != nullptr ? r->indexOfChild(fieldGroup_) + 1 : 0;
  for (int i = from; i < r->childCount(); ++i) {
    if (isKind(r->child(i), "group")) {
      showGroup(node(r->child(i)));
      return;
    }
  }
  bool anyField = false;
  // Walks the whole tree, root and indexes included, and stops at the first field.
  for (QTreeWidgetItemIterator it(BDStruct); *it != nullptr && !anyField; ++it) anyField = isKind(*it, "field");
  if (!anyField) {
    messages::show(t(wbtexts::kWizNeedFields));
    return;
  }
  // No later group is left, so the page opens for a new group.
  showGroup(nullptr);
}

void TCreateMaster::groupBack() {
  // Back to the fields before this group: the previous group's, or the top-level ones.
  VorlTreeItem* r = root();
  VorlTreeItem* previous = nullptr;
  if (r != nullptr && editGroup_ != nullptr) {
    for (int i = r->indexOfChild(editGroup_) - 1; i >= 0 && previous == nullptr; --i) {
      if (isKind(r->child(i), "group")) previous = node(r->child(i));
    }
  }
  // Without an earlier group (or for a new group) the top-level fields page opens.
  showNewField(previous);
}

void TCreateMaster::groupNext() {
  const QString name = eGroupName->text().trimmed();
  if (name.isEmpty()) {
    messages::show(t(wbtexts::kWizEmptyGroup));
    return;
  }
  VorlTreeItem* r = root();
  if (r == nullptr) {
    messages::show(t(wbtexts::kWizOrder));
    return;
  }
  VorlTreeItem* group = editGroup_;
  if (group == nullptr) {
    tVorldata record;
    record.kind = QStringLiteral("group");
    group = makeNode(record);
    // A new group is appended after all of the root's children.
    r->addChild(group);
  }
  setCaption(group, name);
  // Kept, so pressing the button again renames this group instead of adding another.
  editGroup_ = group;
  afterTreeChange();
  // The group's first field opens for editing; a group without fields opens an empty new-field
  // page for it.
  for (int i = 0; i < group->childCount(); ++i) {
    if (isKind(group->child(i), "field")) {
      showField(node(group->child(i)));
      return;
    }
  }
  showNewField(group);
}

// ---- Tree commands ------------------------------------------------------------------

bool TCreateMaster::moveNode(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
  VorlTreeItem* from = node(dragged);
  VorlTreeItem* to = node(target);
  if (from == nullptr || to == nullptr) return false;
  // The moved node lands under the target's parent, right after the target.
  QTreeWidgetItem* newParent = to->parent();
  const VorlTreeItem* parentNode = node(newParent);
  // Moving a node onto itself or into its own subtree is refused, and MoveAllowed judges the
  // node's kind against the new parent, that parent's child count and whether the parent stays the
  // same.
  if (inSubtree(to, from) ||
      !design::MoveAllowed(from->record(), parentNode != nullptr ? &parentNode->record() : nullptr,
                           newParent != nullptr ? newParent->childCount() : 0, newParent == from->parent())) {
    messages::show(t(wbtexts::kWizBadDrop));
    return false;
  }
  messages::show(from->text(0));
  QTreeWidgetItem* oldParent = from->parent();
  // Removing first means the target's index is read after removal, so a move among siblings
  // inserts at the right place.
  oldParent->removeChild(from);
  newParent->insertChild(newParent->indexOfChild(to) + 1, from);
  afterTreeChange();
  BDStruct->setCurrentItem(from);
  // The page follows the moved node.
  showNode(from);
  return true;
}

void TCreateMaster::deleteNode(QTreeWidgetItem* item) {
  if (item == nullptr) return;
  // All edit pointers are cleared because the deleted item may be, or contain, the field or group
  // being edited.
  editField_ = nullptr;
  editGroup_ = nullptr;
  fieldGroup_ = nullptr;
  pageFromIndex_ = false;
  QTreeWidgetItem* parent = item->parent();
  // Deleting a tree item removes it from the tree and deletes its children with it.
  delete item;
  afterTreeChange();
  // The parent's page is shown next; deleting the root empties the tree and returns to the base
  // page with an empty name.
  if (parent != nullptr) {
    BDStruct->setCurrentItem(parent);
    showNode(parent);
  } else {
    eBaseName->clear();
    pages_->setCurrentIndex(pageBase);
  }
}

void TCreateMaster::showTreeMenu(const QPoint& at) {
  QTreeWidgetItem* item = BDStruct->itemAt(at);
  // A right click selects the node under the cursor, so Delete acts on it; on empty space Delete
  // is disabled while Create keeps the state afterTreeChange gave it.
  if (item != nullptr) BDStruct->setCurrentItem(item);
  aDelete->setEnabled(item != nullptr);
  QMenu menu(this);
  menu.addAction(aDelete);
  menu.addAction(aCreate);
  menu.exec(BDStruct->viewport()->mapToGlobal(at));
}

// ---- Generating, creating, scripts ---------------------------------------------

bool TCreateMaster::readyToGenerate() {
  QTreeWidgetItem* selected = BDStruct->currentItem();
  // Refuses only when the selected node is a group or the base with no children; any other
  // selection passes and the whole tree is left to GenerateDefinition.
  if ((isKind(selected, "group") || isKind(selected, "bd")) && selected->childCount() == 0) {
    messages::show(t(wbtexts::kWizNeedFieldsCreate));
    return false;
  }
  return true;
}

bool TCreateMaster::generate() {
  if (!readyToGenerate()) return false;
  // The tree becomes a design and then definition_; the name the generation gives is written back
  // into the root's record.
  DesignNode design = DesignOfTree(root());
  if (!GenerateDefinition(design, definition_)) return false;
  root()->record().name = design.record.name;
  return true;
}

void TCreateMaster::finish() {
  if (!generate()) return;
  if (server_ == nullptr) {
    messages::show(t(wbtexts::kWizNoServer));
    return;
  }
  QString answerText;
  const int status = CreateTable(*server_, definition_, answerText);
  // Only kRequestOk closes the dialog, with accept.
  if (status == kRequestOk) {
    accept();
    return;
  }
  // A refusal shows the server's text; a lost server has been reported.
  // The tree stays as it is, to be corrected or saved.
  if (status == kRequestFailed && !FailureReported(answerText)) {
    const QString head = QStringLiteral("ERROR\r\n");
    // A leading "ERROR" line is cut off so only the server's own text is shown.
    messages::show(answerText.startsWith(head) ? answerText.mid(head.size()) : answerText);
  }
}

bool TCreateMaster::saveScript(const QString& file) {
  if (!generate()) return false;
  // Writes the same definition that finish would send to the server.
  return WriteStructureFile(file, definition_);
}

bool TCreateMaster::openScript(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    messages::show(t(wbtexts::kWizBadScript) + file);
    return false;
  }
  const QByteArray bytes = in.readAll();
  // The file's bytes are read as cp1251 text.
  QString text = wire::fromCp1251(std::string_view(bytes.constData(), size_t(bytes.size())));
  // All line breaks are removed before parsing, so the text reaches ParseStructure as a single
  // line.
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  // Reading a text needs no server: the model's connection goes nowhere.
  tServer offline;
  offline.port = 0;
  tBazaLight model(offline);
  // A text that parses but has neither fields nor groups is refused with the same message as an
  // unreadable file.
  if (!model.ParseStructure(text) || (model.fields.empty() && model.groups.empty())) {
    messages::show(t(wbtexts::kWizBadScript) + file);
    return false;
  }
  // The old edit pointers would refer to items that the rebuilt tree no longer holds.
  editField_ = nullptr;
  editGroup_ = nullptr;
  fieldGroup_ = nullptr;
  pageFromIndex_ = false;
  BuildStructureTree(BDStruct, model);
  afterTreeChange();
  BDStruct->setCurrentItem(root());
  showNode(root());
  return true;
}

void TCreateMaster::chooseSaveFile() {
  // Checked before the file dialog, so no file is asked for when the tree cannot be generated.
  if (!readyToGenerate()) return;
  const QString file = QFileDialog::getSaveFileName(this, t(wbtexts::kWizSaveScript), QString(),
                                                    t(wbtexts::kWizScriptFilter));
  // A cancelled dialog gives an empty name and nothing is written.
  if (!file.isEmpty()) saveScript(file);
}

void TCreateMaster::chooseOpenFile() {
  const QString file = QFileDialog::getOpenFileName(this, t(wbtexts::kWizOpenScript), QString(),
                                                    t(wbtexts::kWizScriptFilter));
  if (!file.isEmpty()) openScript(file);
}
