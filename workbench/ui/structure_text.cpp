// The definition text of a table made from its document tree, and writing it to a file.
#include "ui/structure_text.h"

#include <QFile>

#include "model/document_search.h"
#include "model/user_messages.h"
#include "model/wire_text.h"
#include "ui/structure_trees.h"
#include "wb_texts.h"

namespace {

QString withoutPrefix(const QString& caption, const char* prefix) {
  const QString p = wbtexts::t(prefix);
  return caption.startsWith(p) ? caption.mid(p.size()) : caption;
}

QString indexText(const tVorldata& index) {
  QString kind = index.type;
  if (index.size != 16) kind += QStringLiteral(" size=") + QString::number(index.size);
  if (index.mult != 10) kind += QStringLiteral(" mult=") + QString::number(index.mult);
  return QStringLiteral("index ") + index.name + QLatin1Char(' ') + QuotedValue(kind) + QStringLiteral("; ");
}

QString fieldText(const QTreeWidgetItem* item) {
  const auto* node = static_cast<const VorlTreeItem*>(item);
  const tVorldata& field = node->record();
  QString text = QStringLiteral("field ") + field.name + QStringLiteral(" alias ") + QuotedValue(field.caption) +
                 QStringLiteral(" : ") + field.type;
  if (!field.modifiers.isEmpty()) text += QLatin1Char(' ') + field.modifiers;
  text += QStringLiteral(" { ");
  for (int i = 0; i < item->childCount(); ++i) {
    text += indexText(static_cast<const VorlTreeItem*>(item->child(i))->record());
  }
  return text + QStringLiteral("}; ");
}

}  // namespace

QString StructureTextFromTree(const QTreeWidgetItem* root) {
  const auto* table = dynamic_cast<const VorlTreeItem*>(root);
  if (table == nullptr) return QString();
  QString text = QStringLiteral("table ") + table->record().name + QStringLiteral(" alias ") +
                 QuotedValue(withoutPrefix(table->record().caption, wbtexts::kTreeBase)) + QStringLiteral(" { ");
  for (int i = 0; i < root->childCount(); ++i) {
    const auto* member = dynamic_cast<const VorlTreeItem*>(root->child(i));
    if (member == nullptr) continue;
    if (member->record().kind == QLatin1String("group")) {
      text += QStringLiteral("group ") + member->record().name + QStringLiteral(" alias ") +
              QuotedValue(withoutPrefix(member->record().caption, wbtexts::kTreeGroup)) + QStringLiteral(" { ");
      for (int f = 0; f < member->childCount(); ++f) text += fieldText(member->child(f));
      text += QStringLiteral("}; ");
    } else {
      text += fieldText(member);
    }
  }
  return text + QStringLiteral("};");
}

bool WriteStructureFile(const QString& file, const QString& text) {
  std::string bytes;
  wire::toCp1251(text, bytes);
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes.data(), qint64(bytes.size())) < 0) {
    messages::show(wbtexts::t(wbtexts::kExportFailed) + file);
    return false;
  }
  return true;
}
