// The export of found documents to a file, batch by batch.
#include "model/document_export.h"

#include <QIODevice>
#include <algorithm>

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"

namespace {

// A short write counts as a failure.
bool writeAll(QIODevice& out, std::string_view bytes) {
  return out.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

}  // namespace

ExportResult ExportFoundDocuments(tBazaLight& model, const std::string& definition, QIODevice& out,
                                  QString& answerText, const FetchObserver& observer, size_t batch) {
  const std::vector<uint32_t>& found = model.found;
  // The definition and the "OK" line are written before any request, so even an empty found list
  // produces a file with that header and ends with ok.
  if (!writeAll(out, definition) || !writeAll(out, "\r\n\r\nOK\r\n")) return ExportResult::writeFailed;
  // A batch of 0 would never advance `from`, so it is raised to 1.
  batch = std::max<size_t>(batch, 1);
  for (size_t from = 0; from < found.size(); from += batch) {
    // Cancellation is checked before each batch, so the batches already written stay in the file.
    if (observer.cancelled && observer.cancelled()) return ExportResult::cancelled;
    // The last batch takes what remains: with 250 found and batches of 100, the requests hold 100,
    // 100 and 50.
    const size_t count = std::min(batch, found.size() - from);
    std::string request;
    // Table names are plain ASCII: the request always converts.
    (void)wire::toCp1251(ListBatchRequest(model.tableName, found.data() + from, count), request);
    std::string answerBytes;
    ExecRequestBytes(model.server(), request, answerBytes);
    if (!answer::ok(std::string_view(answerBytes))) {
      answerText = wire::fromCp1251(answerBytes);
      return ExportResult::refused;
    }
    // The answer's status prefix before kOutputStart is cut, so only the document texts reach the
    // file.
    if (!writeAll(out, std::string_view(answerBytes).substr(size_t(answer::kOutputStart)))) {
      return ExportResult::writeFailed;
    }
    // Percent counts documents done; after the second batch of 250 it is 200 * 100 / 250 = 80.
    if (observer.percent) observer.percent(int((from + count) * 100 / found.size()));
  }
  return ExportResult::ok;
}
