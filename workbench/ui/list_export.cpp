// Writing the list page to .xlsx and .odt files.
#include "ui/list_export.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTableWidget>
#include <QUrl>
#include <cmath>

#include "model/settings_files.h"
#include "model/user_messages.h"
#include "wb_texts.h"

#ifdef VORL_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#endif
#ifdef VORL_HAVE_LIBZIP
#include <zip.h>
#endif

// Headers and types are filled in step with the kept columns, so headers[i], types[i] and every
// rows[r][i] describe the same column.
ListContents CollectList(const QTableWidget* table) {
  ListContents list;
  std::vector<int> columns;
  for (int c = 0; c < table->columnCount(); ++c) {
    // A column is left out when it is hidden or has width 0, as LoadListSettings leaves the
    // columns its file does not name.
    if (table->columnWidth(c) <= 0 || table->isColumnHidden(c)) continue;
    columns.push_back(c);
    const QTableWidgetItem* header = table->horizontalHeaderItem(c);
    list.headers << (header ? header->text() : QString());
    // A header without the type role gives an empty type, which writeCell writes as text.
    list.types << (header ? header->data(kListTypeRole).toString() : QString());
  }
  // Rows 0 and 1 are skipped; a missing cell reads as an empty string, so every row has one entry
  // per kept column.
  for (int r = 2; r < table->rowCount(); ++r) {
    QStringList row;
    for (int c : columns) {
      const QTableWidgetItem* cell = table->item(r, c);
      row << (cell ? cell->text() : QString());
    }
    list.rows.push_back(row);
  }
  return list;
}

#ifdef VORL_HAVE_XLSXWRITER
namespace {

// Writes one list cell as what its column holds: int64 and double cells as
// numbers, date and datetime cells as dates, anything else (and a cell that
// does not read as its type, holds several group values, or cannot be held
// by a spreadsheet exactly: a whole number past 2^53, a date before 1900)
// as text.
void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const QString& type, const QString& text,
               lxw_format* plain, lxw_format* date, lxw_format* dateTime) {
  // The trimmed text decides the type, but a text cell receives the original text.
  const QString value = text.trimmed();
  // Empty cells and cells holding several lines go straight to text.
  if (!value.isEmpty() && !value.contains(QLatin1Char('\n'))) {
    bool number = false;
    if (type == QLatin1String("int64")) {
      // A double holds every whole number up to 2^53 exactly; 9007199254740993 would round, so it
      // stays text.
      constexpr qlonglong kExact = qlonglong(1) << 53;
      const qlonglong whole = value.toLongLong(&number);
      if (number && whole <= kExact && whole >= -kExact) {
        worksheet_write_number(sheet, row, column, double(whole), plain);
        return;
      }
    } else if (type == QLatin1String("double")) {
      // The list shows a decimal comma; the number itself has no locale.
      const double real = QString(value).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&number);
      // For example, "12,50" reads as 12.5; infinities and NaN are written as text.
      if (number && std::isfinite(real)) {
        worksheet_write_number(sheet, row, column, real, plain);
        return;
      }
    } else if (type == QLatin1String("date") || type == QLatin1String("datetime")) {
      // "dd.mm.yyyy", for a datetime followed by " hh:mm" or " hh:mm:ss".
      const bool withTime = type == QLatin1String("datetime");
      // Only the first ten characters are the date; an invalid day makes the whole cell text.
      const QDate day = QDate::fromString(value.left(10), QStringLiteral("dd.MM.yyyy"));
      QTime time(0, 0);
      if (withTime) {
        const QString clock = value.mid(11);
        // The time format follows the length: a five-character time reads as HH:mm, and anything
        // else must match HH:mm:ss.
        time = QTime::fromString(clock, clock.size() == 5 ? QStringLiteral("HH:mm") : QStringLiteral("HH:mm:ss"));
      }
      // Nothing may follow what was parsed: a date must be exactly ten characters, and a datetime
      // needs a space at index 10 and a time after it.
      const bool whole = withTime ? value.size() > 11 && value[10] == QLatin1Char(' ') : value.size() == 10;
      // Years before 1900 stay text because spreadsheet date serials start there.
      if (whole && day.isValid() && day.year() >= 1900 && time.isValid()) {
        // A date-only cell carries midnight; seconds go in as the double that lxw_datetime holds.
        lxw_datetime stamp{day.year(), day.month(), day.day(), time.hour(), time.minute(), double(time.second())};
        worksheet_write_datetime(sheet, row, column, &stamp, withTime ? dateTime : date);
        return;
      }
    }
  }
  // Every cell not written above ends here as UTF-8 text in the plain bordered format.
  worksheet_write_string(sheet, row, column, text.toUtf8().constData(), plain);
}

}  // namespace
#endif

bool WriteXlsx(const QString& file, const ListContents& list) {
#ifdef VORL_HAVE_XLSXWRITER
  // libxlsxwriter takes a UTF-8 path; a null workbook means the file could not be started.
  lxw_workbook* workbook = workbook_new(file.toUtf8().constData());
  if (workbook == nullptr) return false;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, wbtexts::kSheetName);
  lxw_format* head = workbook_add_format(workbook);
  format_set_bold(head);
  format_set_align(head, LXW_ALIGN_CENTER);
  format_set_font_name(head, "Times New Roman");
  format_set_font_size(head, 10);
  format_set_border(head, LXW_BORDER_THIN);
  // Data cells wrap, so a multi-line cell shows each value on its own line.
  lxw_format* cell = workbook_add_format(workbook);
  format_set_font_name(cell, "Times New Roman");
  format_set_font_size(cell, 10);
  format_set_border(cell, LXW_BORDER_THIN);
  format_set_text_wrap(cell);
  // The date formats share the cell font and border but not text wrap, and differ only in their
  // number format.
  auto dated = [workbook](const char* pattern) {
    lxw_format* format = workbook_add_format(workbook);
    format_set_font_name(format, "Times New Roman");
    format_set_font_size(format, 10);
    format_set_border(format, LXW_BORDER_THIN);
    format_set_num_format(format, pattern);
    return format;
  };
  // This is an Excel number format, independent of the Qt parse pattern in writeCell.
  lxw_format* date = dated("dd.mm.yyyy");
  lxw_format* dateTime = dated("dd.mm.yyyy hh:mm:ss");
  // Headers take row 0, and each header column is set 20 wide, so data starts at row 1.
  for (int c = 0; c < list.headers.size(); ++c) {
    worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 20, nullptr);
    worksheet_write_string(sheet, 0, lxw_col_t(c), list.headers[c].toUtf8().constData(), head);
  }
  for (size_t r = 0; r < list.rows.size(); ++r) {
    for (int c = 0; c < list.rows[r].size(); ++c) {
      // A row longer than the type list writes its extra cells as text.
      const QString type = c < list.types.size() ? list.types[c] : QString();
      writeCell(sheet, lxw_row_t(r + 1), lxw_col_t(c), type, list.rows[r][c], cell, date, dateTime);
    }
  }
  // Nothing reaches the disk until workbook_close, so its result is the result of the whole
  // export.
  return workbook_close(workbook) == LXW_NO_ERROR;
#else
  (void)file;
  (void)list;
  // Built without libxlsxwriter, the export always fails, and ExportList reports the failure.
  return false;
#endif
}

namespace {

// Escapes &, <, > and double quotes, which covers both element text and the table name attribute.
QString xmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

QString odtContent(const ListContents& list) {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\">"
      "<office:automatic-styles>"
      "<style:style style:name=\"C\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:border=\"0.5pt solid #000000\" fo:padding=\"0.05cm\"/></style:style>"
      "<style:style style:name=\"H\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"center\"/>"
      "<style:text-properties style:font-name=\"Times New Roman\" fo:font-size=\"10pt\" fo:font-weight=\"bold\"/>"
      "</style:style>"
      "<style:style style:name=\"P\" style:family=\"paragraph\"><style:text-properties "
      "style:font-name=\"Times New Roman\" fo:font-size=\"10pt\"/></style:style>"
      "</office:automatic-styles><office:body><office:text>");
  xml += QStringLiteral("<text:h text:outline-level=\"1\">") + xmlEscaped(wbtexts::t(wbtexts::kWordTitle)) +
         QStringLiteral("</text:h>");
  xml += QStringLiteral("<table:table table:name=\"") + xmlEscaped(wbtexts::t(wbtexts::kSheetName)) +
         QStringLiteral("\"><table:table-column table:number-columns-repeated=\"") +
         QString::number(std::max<qsizetype>(1, list.headers.size())) + QStringLiteral("\"/>");
  // Each cell becomes a string cell in style C with one paragraph per line, so multi-value cells
  // keep their line breaks.
  auto row = [&xml](const QStringList& cells, const char* style) {
    xml += QStringLiteral("<table:table-row>");
    for (const QString& cell : cells) {
      xml += QStringLiteral("<table:table-cell table:style-name=\"C\" office:value-type=\"string\">");
      for (const QString& line : cell.split(QLatin1Char('\n'))) {
        xml += QStringLiteral("<text:p text:style-name=\"") + QLatin1String(style) + QStringLiteral("\">") +
               xmlEscaped(line) + QStringLiteral("</text:p>");
      }
      xml += QStringLiteral("</table:table-cell>");
    }
    xml += QStringLiteral("</table:table-row>");
  };
  // The header row uses the bold centred paragraph style H, and data rows use the plain P.
  row(list.headers, "H");
  for (const QStringList& cells : list.rows) row(cells, "P");
  xml += QStringLiteral("</table:table></office:text></office:body></office:document-content>");
  return xml;
}

}  // namespace

bool WriteOdt(const QString& file, const ListContents& list) {
#ifdef VORL_HAVE_LIBZIP
  int error = 0;
  // ZIP_TRUNCATE replaces the contents of an existing file instead of adding entries to it.
  zip_t* archive = zip_open(file.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  // There is no trailing newline, because the mimetype entry must be exactly the media type.
  const QByteArray mimetype("application/vnd.oasis.opendocument.text");
  const QByteArray manifest(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.2\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "</manifest:manifest>");
  // All three buffers stay alive until zip_close, which libzip needs, since zip_source_buffer with
  // freep 0 reads them only then.
  const QByteArray content = odtContent(list).toUtf8();
  bool ok = true;
  // A failed step sets ok to false; later entries are still tried, but the archive is then
  // discarded.
  auto add = [&](const char* name, const QByteArray& bytes, bool stored) {
    zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (source == nullptr) {
      ok = false;
      return;
    }
    const zip_int64_t at = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      // A source that zip_file_add did not take must still be freed here.
      zip_source_free(source);
      ok = false;
      return;
    }
    // The mimetype entry is stored uncompressed, as OpenDocument readers expect.
    if (stored) zip_set_file_compression(archive, zip_uint64_t(at), ZIP_CM_STORE, 0);
  };
  // The order matters: mimetype has to be the first entry of the archive.
  add("mimetype", mimetype, true);
  add("META-INF/manifest.xml", manifest, false);
  add("content.xml", content, false);
  if (!ok) {
    // Discarding writes no changes to the file.
    zip_discard(archive);
    return false;
  }
  // The archive is written only here, so a failed close fails the export.
  return zip_close(archive) == 0;
#else
  (void)file;
  (void)list;
  return false;
#endif
}

QString AskExportFile(QWidget* parent, bool word) {
  QString folder = settingsfiles::exportFolder();
  // A remembered folder that no longer exists falls back to the home folder.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  const QString suffix = word ? QStringLiteral(".odt") : QStringLiteral(".xlsx");
  // The proposed name carries the current date and time in the pattern vorl_list_yyyyMMdd_hhmmss
  // plus the suffix.
  const QString proposed = QDir(folder).filePath(
      QStringLiteral("vorl_list_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) + suffix);
  const QString filter = (word ? wbtexts::t(wbtexts::kOdtFilter) : wbtexts::t(wbtexts::kXlsxFilter)) +
                         QStringLiteral(" (*") + suffix + QLatin1Char(')');
  // Qt's own file dialog is used instead of the platform's.
  QString file = QFileDialog::getSaveFileName(parent, wbtexts::t(wbtexts::kExportListCaption), proposed, filter,
                                              nullptr, QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return file;
  // A name typed without the suffix gets it; "a.XLSX" is kept as it is because the check ignores
  // case.
  if (!file.endsWith(suffix, Qt::CaseInsensitive)) file += suffix;
  // The folder is remembered only when the user accepts a file.
  settingsfiles::setExportFolder(QFileInfo(file).absolutePath());
  return file;
}

void ExportList(const QTableWidget* table, bool word, QWidget* parent) {
  // The table is read before the dialog opens.
  const ListContents list = CollectList(table);
  const QString file = AskExportFile(parent, word);
  if (file.isEmpty()) return;
  const bool written = word ? WriteOdt(file, list) : WriteXlsx(file, list);
  if (!written) {
    // The failure message ends with the chosen path.
    messages::show(wbtexts::t(wbtexts::kExportFailed) + file);
    return;
  }
  // A file that was written but cannot be opened is reported on its own.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file))) messages::show(wbtexts::t(wbtexts::kOpenFailed) + file);
}
