// Loading, saving and summing the list page's columns (the per-table "-t" file).
#include "ui/list_settings.h"

#include <QFile>
#include <QHeaderView>
#include <QTableWidget>
#include <QTextStream>
#include <algorithm>
#include <cmath>

#include "wb_texts.h"

QString ListSettingsFile(const QString& table) { return table + QStringLiteral("-t"); }

namespace {

QString header(const QTableWidget* table, int column) {
  const QTableWidgetItem* item = table->horizontalHeaderItem(column);
  return item ? item->text() : QString();
}

QString cellText(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString();
}

void setCell(QTableWidget* table, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = table->item(row, column)) {
    item->setText(text);
  } else {
    table->setItem(row, column, new QTableWidgetItem(text));
  }
}

// Moves column `from` to `to` with its header and every cell.
void moveColumn(QTableWidget* table, int from, int to) {
  if (from == to) return;
  const int width = table->columnWidth(from);
  QTableWidgetItem* head = table->takeHorizontalHeaderItem(from);
  std::vector<QTableWidgetItem*> cells(size_t(table->rowCount()));
  for (int r = 0; r < table->rowCount(); ++r) cells[size_t(r)] = table->takeItem(r, from);
  table->removeColumn(from);
  table->insertColumn(to);
  table->setHorizontalHeaderItem(to, head);
  for (int r = 0; r < table->rowCount(); ++r) table->setItem(r, to, cells[size_t(r)]);
  table->setColumnWidth(to, width);
}

}  // namespace

void LoadListSettings(QTableWidget* table, const QString& file) {
  QFile in(file);
  if (!in.exists() || !in.open(QIODevice::ReadOnly)) return;
  QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
  while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
  // Every window writes a triple per column; a pair per column (header and
  // width, no sum mark) is also read. A file with two lines for each column
  // of the list is taken for pairs.
  const int step = lines.size() == 2 * (table->columnCount() - 1) ? 2 : 3;
  for (int c = 1; c < table->columnCount(); ++c) table->setColumnWidth(c, 0);
  int position = 1;
  for (int i = 0; i + 1 < lines.size(); i += step) {
    const QString name = lines[i].trimmed();
    int column = -1;
    for (int c = 1; c < table->columnCount(); ++c) {
      if (header(table, c) == name) column = c;
    }
    if (name.isEmpty() || column < 0 || position >= table->columnCount()) continue;  // a column that no longer exists
    moveColumn(table, column, position);
    bool number = false;
    const int width = lines[i + 1].trimmed().toInt(&number);
    table->setColumnWidth(position, number ? width : 64);
    // The settings dialog marks summed columns "сумма", the save button "1".
    const QString mark = step == 3 && i + 2 < lines.size() ? lines[i + 2].trimmed() : QString();
    const bool summed = mark == QLatin1String("1") || mark == wbtexts::t(wbtexts::kSumMarkDialog);
    setCell(table, 1, position, summed ? wbtexts::t(wbtexts::kSumMark) : QString());
    ++position;
  }
}

bool SaveListSettings(const QTableWidget* table, const QString& file, const QString& summedMark) {
  QFile out(file);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QString text;
  for (int c = 1; c < table->columnCount(); ++c) {
    text += header(table, c) + QStringLiteral("\r\n") + QString::number(table->columnWidth(c)) + QStringLiteral("\r\n") +
            (cellText(table, 1, c).isEmpty() ? QStringLiteral("0") : summedMark) + QStringLiteral("\r\n");
  }
  return out.write(text.toUtf8()) >= 0 && out.flush();
}

void SumColumns(QTableWidget* table) {
  for (int c = 1; c < table->columnCount(); ++c) {
    if (cellText(table, 1, c).isEmpty()) continue;
    double total = 0;
    // The total is written the way the cells are: with their decimal
    // separator and as many decimals as the most precise of them, which
    // also rounds away the binary noise of adding decimal fractions.
    int decimals = 0;
    QChar separator = QLatin1Char('.');
    for (int r = 2; r < table->rowCount(); ++r) {
      for (const QString& cell : cellText(table, r, c).split(QLatin1Char('\n'))) {
        const QString line = cell.trimmed();
        bool number = false;
        const double value = QString(line).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&number);
        if (!number) continue;
        total += value;
        const qsizetype point = std::max(line.indexOf(QLatin1Char(',')), line.indexOf(QLatin1Char('.')));
        if (point < 0) continue;
        separator = line[point];
        // Digits after the separator, an exponent not counted.
        qsizetype digits = 0;
        while (point + 1 + digits < line.size() && line[point + 1 + digits].isDigit()) ++digits;
        decimals = std::max(decimals, int(std::min<qsizetype>(digits, 15)));
      }
    }
    if (std::abs(total) < 0.5 * std::pow(10.0, -decimals)) total = 0;  // no "-0,00"
    QString text = QString::number(total, 'f', decimals);
    setCell(table, 1, c, text.replace(QLatin1Char('.'), separator));
  }
}

void FillListRows(QTableWidget* table, const std::vector<ListRow>& rows) {
  const int base = table->verticalHeader()->defaultSectionSize();
  table->setUpdatesEnabled(false);
  table->setRowCount(2 + int(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    const int row = 2 + int(r);
    for (int c = 0; c < rows[r].cells.size() && c < table->columnCount(); ++c) {
      auto* item = new QTableWidgetItem(rows[r].cells[c]);
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      table->setItem(row, c, item);
    }
    table->setRowHeight(row, base + kExtraLineHeight * rows[r].extraLines);
  }
  table->setUpdatesEnabled(true);
}

void ClearListRows(QTableWidget* table) { table->setRowCount(2); }
