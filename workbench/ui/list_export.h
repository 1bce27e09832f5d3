// Export of the list page: the visible columns (width above 0) with their
// headers and every row, written as an .xlsx workbook ("Excel", sheet
// "таблица 1", bold centred headers, Times New Roman 10, column width 20,
// thin borders) or an .odt text document ("Word"), then opened with the
// desktop's default program.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QTableWidget;

struct ListContents {
  QStringList headers;
  std::vector<QStringList> rows;
};

// The visible columns of the list and its document rows (from row 2 on).
ListContents CollectList(const QTableWidget* table);

bool WriteXlsx(const QString& file, const ListContents& list);
bool WriteOdt(const QString& file, const ListContents& list);

// Writes the list into a file in the temporary folder and opens it.
void ExportList(const QTableWidget* table, bool word);
