// The layout of the list page kept per table in the file TABLE + "-t" (in
// the current folder): three lines per shown column in display order, its
// header, its width and "1" when it is summed; a file of two lines per
// column (header and width, no sum mark) is read too. Also the sums row
// (row 1 of the list) and filling the list grid with fetched rows.
#pragma once

#include <QString>
#include <vector>

#include "model/list_fetch.h"

class QTableWidget;

QString ListSettingsFile(const QString& table);

// Hides every column but 0, then shows, orders, sizes and marks the columns
// the file names. Nothing changes when the file is missing.
void LoadListSettings(QTableWidget* table, const QString& file);
// One triple per column from 1 on; false when the file cannot be written.
bool SaveListSettings(const QTableWidget* table, const QString& file, const QString& summedMark = QStringLiteral("1"));
// Adds up the rows 2 on of every column marked in row 1.
void SumColumns(QTableWidget* table);

// Rows 2 on: the fetched rows, 18 pixels taller per extra group line.
void FillListRows(QTableWidget* table, const std::vector<ListRow>& rows);
// Removes the document rows (keeps the header and sums rows).
void ClearListRows(QTableWidget* table);
