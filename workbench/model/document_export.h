// "Выгрузить данные в файл": the found documents of a table written to a
// file after the table's definition text. The documents are fetched in
// batches of the list's size (`kListBatch`), so no request or answer grows
// with the number found; the file holds what one "get" of every found
// document would have answered.
#pragma once

#include <QString>
#include <string>

#include "model/list_fetch.h"

class QIODevice;
class tBazaLight;

enum class ExportResult { ok, refused, writeFailed, cancelled };

// Writes `definition` (CP1251), an empty line, "OK\r\n" and the document
// texts of the model's found documents, in their order, to `out`. On
// `refused`, `answerText` holds the answer that had no "OK" (or the request
// client's own text for a lost server). `batch` documents go in one request.
ExportResult ExportFoundDocuments(tBazaLight& model, const std::string& definition, QIODevice& out,
                                  QString& answerText, const FetchObserver& observer = {},
                                  size_t batch = size_t(kListBatch));
