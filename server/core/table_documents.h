// The documents of a table as the commands see them: the document store
// (TABLE.table) and the version store (TABLE.meta) kept in step, record n of
// one belonging to record n of the other; the meta text of a version; and
// the index entries of a document's values. Every storage failure throws
// DiskOrMemoryError ("ошибка работы с БД" for the stores, "ошибка работы с
// индексом" for the indexes). The table's files must be open.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "core/const_string.h"
#include "lang/document.h"
#include "lang/table_definition.h"

namespace table_documents {

// Where a document number stands in a table.
enum class DocumentState { missing, current, replaced };

// Asks the document store; `missing` when the number is not below its
// record count.
DocumentState documentState(const TableDefinition& table, uint32_t number);

// The stored bytes of a document text or of a meta text; std::nullopt when
// the number is not below the store's record count.
std::optional<std::string> readDocumentText(const TableDefinition& table, uint32_t number);
std::optional<std::string> readMetaText(const TableDefinition& table, uint32_t number);

// Parses a stored document text (which must outlive the result); a text
// that does not parse is a damaged store.
DocumentMembersList parseStoredDocument(const std::string& text);

// Counts of the document store: every stored version, and the current ones.
struct DocumentCounts {
  uint32_t stored = 0;
  uint32_t current = 0;
};
DocumentCounts documentCounts(const TableDefinition& table);

// Reserves the next document number with an empty record.
uint32_t reserveDocumentNumber(const TableDefinition& table);
// Puts the text under a reserved number.
void writeDocumentText(const TableDefinition& table, uint32_t number, ConstString text);
// Marks a document as replaced by a later version.
void markReplaced(const TableDefinition& table, uint32_t number);
// Replaces the meta text of an existing number.
void rewriteMetaText(const TableDefinition& table, uint32_t number, ConstString text);
// Appends the meta text of a new document; it must land under `number`.
void appendMetaText(const TableDefinition& table, uint32_t number, ConstString text);

// The meta text of a new version: its creator, its creation time (UTC) and
// the number it replaces, if any.
std::string buildMetaText(std::string_view userName, std::time_t createdAt,
                          std::optional<uint32_t> replaced);
// True when the text ends as every meta text does, so a successor line can
// be put before its last line.
bool isMetaText(std::string_view text);
// The meta text with the line naming the successor added before its last
// line; std::nullopt when the text does not end as a meta text does.
std::optional<std::string> withReplacedBy(std::string_view metaText, uint32_t successor);

// Calls `visit` with every non-null value of the document (top level and
// every block of every group) whose field has indexes, in document order.
void forEachIndexedValue(
    const TableDefinition& table, const DocumentMembersList& document,
    const std::function<void(const FieldDefinition&, const DocumentField&)>& visit);

// Enters the keys of every indexed, non-null value of the document (top
// level and every block of every group) into the table's indexes, with the
// removal flag for a withdrawn version.
void enterDocumentKeys(const TableDefinition& table, const DocumentMembersList& document,
                       uint32_t number, bool removed);

}  // namespace table_documents
