// Export of the list page: the visible columns (width above 0) with their
// headers and every row, written as an .xlsx workbook ("Excel", sheet
// "таблица 1", bold centred headers, Times New Roman 10, column width 20,
// thin borders; int64 and double cells as numbers, date and datetime cells
// as dates) or an .odt text document ("Word"), into a file the user
// chooses, then opened with the desktop's default program.
#pragma once

#include <QString>
#include <qnamespace.h>
#include <QStringList>
#include <vector>

class QTableWidget;
class QWidget;

// The data role of a list header that holds its field's type word.
inline constexpr int kListTypeRole = Qt::UserRole + 7;

struct ListContents {
  QStringList headers;
  QStringList types;  // per column, the field's type word ("" when unknown)
  std::vector<QStringList> rows;
};

// The visible columns of the list and its document rows (from row 2 on).
ListContents CollectList(const QTableWidget* table);

bool WriteXlsx(const QString& file, const ListContents& list);
bool WriteOdt(const QString& file, const ListContents& list);

// Asks where to save the list (starting in the folder of the last export,
// which is remembered); empty when the user cancels.
QString AskExportFile(QWidget* parent, bool word);
// Writes the list into the file the user chooses and opens it.
void ExportList(const QTableWidget* table, bool word, QWidget* parent);
