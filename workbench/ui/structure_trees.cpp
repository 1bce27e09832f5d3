// The server tree and the document tree of the main window, with their node images.
#include "ui/structure_trees.h"

#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>

#include "model/vorl_model.h"
#include "wb_texts.h"

// The image number and the icon are set together, so image() always matches the icon shown.
void VorlTreeItem::setImage(int image) {
  image_ = image;
  setIcon(0, TreeIcon(image));
}

// The root (no parent) is always 6 whatever its kind. For example, an unselected field with one
// index child gives 4, and with no index gives 5. An index is 8 only when searchFlag is exactly 1.
// Any other kind gives 6.
int TreeImage(const VorlTreeItem& item, bool selected) {
  const QString& kind = item.record().kind;
  if (item.parent() == nullptr) return 6;
  if (kind == QLatin1String("group")) return 0;
  if (kind == QLatin1String("field")) return selected ? 2 : (item.childCount() > 0 ? 4 : 5);
  if (kind == QLatin1String("index")) return item.record().searchFlag == 1 ? 8 : 9;
  return 6;
}

// Each icon is painted on first use and cached in the static array. Numbers outside 0 to 9 give a
// null icon. Entries 1, 3 and 7, which TreeImage never returns, are grey squares with a blank
// letter.
QIcon TreeIcon(int image) {
  static QIcon icons[10];
  if (image < 0 || image > 9) return QIcon();
  if (icons[image].isNull()) {
    struct Look {
      QColor colour;
      char letter;
    };
    static const Look looks[10] = {
        {QColor(0x2a, 0x6f, 0xdb), 'G'}, {Qt::gray, ' '},   {QColor(0xf0, 0xa0, 0x20), 'F'},
        {Qt::gray, ' '},                 {QColor(0x2e, 0x9e, 0x4f), 'F'}, {QColor(0x9a, 0xb0, 0x9a), 'F'},
        {QColor(0x80, 0x40, 0xa0), 'D'}, {Qt::gray, ' '},   {QColor(0xd0, 0x30, 0x30), 'I'},
        {QColor(0xa0, 0x80, 0x80), 'i'}};
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(looks[image].colour);
    painter.setPen(Qt::NoPen);
    // A rounded square inset one pixel from each edge, with the letter centred over it in white.
    painter.drawRoundedRect(1, 1, 14, 14, 3, 3);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QLatin1Char(looks[image].letter)));
    painter.end();
    icons[image] = QIcon(pixmap);
  }
  return icons[image];
}

// A node that is not a VorlTreeItem keeps its icon, but its children are still visited.
void ApplyTreeImages(QTreeWidgetItem* item) {
  if (auto* node = dynamic_cast<VorlTreeItem*>(item)) node->setImage(TreeImage(*node, false));
  for (int i = 0; i < item->childCount(); ++i) ApplyTreeImages(item->child(i));
}

namespace {

// The node shows `prefix` + caption; the record keeps the caption alone.
VorlTreeItem* addNode(QTreeWidgetItem* parent, tVorldata record, const QString& prefix = QString()) {
  // The record is moved into the node. Only the displayed text gets the prefix.
  auto* item = new VorlTreeItem(std::move(record));
  item->setText(0, prefix + item->record().caption);
  parent->addChild(item);
  return item;
}

// Group number 0 marks a field outside any group. Its indexes become child nodes numbered from 1
// in the field's order, each carrying the field's group and server index.
void addField(QTreeWidgetItem* parent, const Field& field, int groupNumber, int number, int serverIndex) {
  tVorldata record;
  record.kind = QStringLiteral("field");
  record.name = field.name;
  record.caption = field.alias;
  record.type = field.type;
  record.modifiers = field.modifiers;
  record.groupNumber = groupNumber;
  record.number = number;
  record.serverIndex = serverIndex;
  VorlTreeItem* node = addNode(parent, record);
  for (size_t i = 0; i < field.indexes.size(); ++i) {
    const Index& index = field.indexes[i];
    tVorldata data;
    data.kind = QStringLiteral("index");
    data.name = index.name;
    data.caption = IndexKindCaption(index.kind);
    data.type = index.kind;
    data.searchFlag = index.search ? 1 : 0;
    data.size = index.size;
    data.mult = index.mult;
    data.groupNumber = groupNumber;
    data.number = int(i) + 1;
    data.serverIndex = serverIndex;
    addNode(node, data);
  }
}

// Field, group and index nodes of a table below `parent`.
void addMembers(QTreeWidgetItem* parent, const tBazaLight& model, const QString& groupPrefix, int serverIndex) {
  // Ungrouped fields come first, numbered from 1 with group 0. Then come the groups, numbered from
  // 1, each with its own fields numbered again from 1. Group records use the same value for
  // groupNumber and number.
  for (size_t i = 0; i < model.fields.size(); ++i) {
    addField(parent, model.fields[i], 0, int(i) + 1, serverIndex);
  }
  for (size_t g = 0; g < model.groups.size(); ++g) {
    const Group& group = model.groups[g].definition();
    tVorldata record;
    record.kind = QStringLiteral("group");
    record.name = group.name;
    record.caption = group.alias;
    record.groupNumber = int(g) + 1;
    record.number = int(g) + 1;
    record.serverIndex = serverIndex;
    VorlTreeItem* node = addNode(parent, record, groupPrefix);
    for (size_t i = 0; i < group.fields.size(); ++i) {
      addField(node, group.fields[i], int(g) + 1, int(i) + 1, serverIndex);
    }
  }
}

}  // namespace

void BuildServerTree(QTreeWidget* tree, ServerList& servers, const QStringList& names, int index) {
  // An index of -1 takes the current server. An index still out of range leaves the tree
  // unchanged.
  if (index < 0) index = servers.CurrentServer;
  if (index < 0 || index >= servers.size()) return;
  tServer* server = servers.at(index);
  VorlTreeItem* root = nullptr;
  // The server's existing top-level node is looked up by serverIndex and reused, so rebuilding
  // never adds a second node for the same server.
  for (int i = 0; i < tree->topLevelItemCount() && root == nullptr; ++i) {
    auto* node = dynamic_cast<VorlTreeItem*>(tree->topLevelItem(i));
    if (node != nullptr && node->record().serverIndex == index) root = node;
  }
  if (root == nullptr) {
    tVorldata rootRecord;
    rootRecord.kind = QStringLiteral("Server");
    rootRecord.serverIndex = index;
    root = new VorlTreeItem(rootRecord);
    tree->addTopLevelItem(root);
  }
  // takeChildren hands the removed items to the caller, so they must be deleted here.
  qDeleteAll(root->takeChildren());
  root->record().name = server->hostText;
  root->record().caption = server->hostText + QStringLiteral(" (") + server->userName + QLatin1Char(')');
  root->setText(0, root->record().caption);
  // treeRecords is refilled with one copy of each table's record, in the order of names.
  server->treeRecords.clear();
  for (const QString& name : names) {
    // Each table gets a fresh model on this server. The LoadStructure result is not checked, so a
    // table is added even when its structure could not be read.
    tBazaLight model(*server);
    model.LoadStructure(name);
    tVorldata record;
    record.kind = QStringLiteral("bd");
    record.name = name;
    record.caption = model.alias;
    record.serverIndex = index;
    server->treeRecords.push_back(std::make_unique<tVorldata>(record));
    VorlTreeItem* node = addNode(root, record);
    addMembers(node, model, QString(), index);
  }
  ApplyTreeImages(root);
  root->setExpanded(true);
}

// All nodes get serverIndex -1. The whole tree is cleared first, then expanded fully.
void BuildStructureTree(QTreeWidget* tree, const tBazaLight& model) {
  tree->clear();
  tVorldata record;
  record.kind = QStringLiteral("bd");
  record.name = model.tableName;
  record.caption = model.alias;
  auto* root = new VorlTreeItem(record);
  root->setText(0, wbtexts::t(wbtexts::kTreeBase) + record.caption);
  tree->addTopLevelItem(root);
  addMembers(root, model, wbtexts::t(wbtexts::kTreeGroup), -1);
  ApplyTreeImages(root);
  tree->expandAll();
}
