// A design read from a structure tree, and writing a definition text to a file.
#include "ui/structure_text.h"

#include <QFile>

#include "model/user_messages.h"
#include "model/wire_text.h"
#include "ui/structure_trees.h"
#include "wb_texts.h"

// The tree is walked depth-first. A child that is not a VorlTreeItem is dropped together with
// everything below it. A non-VorlTreeItem root gives a default DesignNode.
DesignNode DesignOfTree(const QTreeWidgetItem* root) {
  DesignNode node;
  const auto* item = dynamic_cast<const VorlTreeItem*>(root);
  if (item == nullptr) return node;
  node.record = item->record();
  for (int i = 0; i < root->childCount(); ++i) {
    if (dynamic_cast<const VorlTreeItem*>(root->child(i)) != nullptr) node.children.push_back(DesignOfTree(root->child(i)));
  }
  return node;
}

bool WriteStructureFile(const QString& file, const QString& text) {
  std::string bytes;
  wire::toCp1251(text, bytes);
  QFile out(file);
  // Truncate drops any earlier content. A failed open or a failed write both show the message with
  // the file name and give false.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes.data(), qint64(bytes.size())) < 0) {
    messages::show(wbtexts::t(wbtexts::kExportFailed) + file);
    return false;
  }
  return true;
}
