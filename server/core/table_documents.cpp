// The documents of a table: store calls with their failures turned into
// request errors, the meta text of a version, and a document's index keys.
#include "core/table_documents.h"

#include <utility>
#include <vector>

#include "core/texts.h"
#include "lang/errors.h"
#include "lang/quoted_value.h"
#include "lang/scanner.h"
#include "storage/database_file.h"
#include "storage/disk_or_memory_error.h"
#include "storage/key_batch.h"
#include "storage/merge_index.h"
#include "storage/word_splitter.h"

namespace table_documents {
namespace {

constexpr std::string_view kMetaEnd = "};\r\n";

[[noreturn]] void storeFailed() { throw DiskOrMemoryError(texts::oem(texts::kDatabaseError)); }
[[noreturn]] void indexFailed() { throw DiskOrMemoryError(texts::oem(texts::kIndexError)); }

void check(int32_t result) {
  if (result != database_file::result_ok) storeFailed();
}

database_file& documents(const TableDefinition& table) { return *table.data_file; }
database_file& metas(const TableDefinition& table) { return *table.meta_file; }

std::optional<std::string> readRecord(database_file& store, uint32_t number) {
  uint32_t length = 0;
  int32_t result = store.getRecordLength(number, length);
  if (result == database_file::result_bad_number) return std::nullopt;
  check(result);
  std::string bytes(length, '\0');
  check(store.readRecord(number, bytes.data()));
  return bytes;
}

// Gathers the keys of a document's values for each of the indexes they go
// into, so that each index takes the document's keys as one batch.
class document_keys final : public key_receiver {
 public:
  document_keys(uint32_t number, bool removed)
      : number_(number), word_(number * 2 + (removed ? 1u : 0u)) {}

  void addValue(const FieldDefinition& field, const DocumentField& value) {
    if (value.null) return;
    for (const IndexDefinition& index : field.indexes) {
      // Document numbers stay below 2^30 in every index (data word = number x 2 + flag).
      if (number_ >= max_document_count) indexFailed();
      current_ = &batchOf(*index.index);
      valueKeys(index.kind(), index.nearFactor(), field.type, value.value, *this);
    }
  }
  bool take(key_ptr key) override {
    current_->add(key, word_);
    return true;
  }
  void enter() {
    for (auto& [index, batch] : batches_) {
      storage_error error = em_no_errors;
      index->add(batch, error);
      if (error != em_no_errors) indexFailed();
    }
  }

 private:
  key_batch& batchOf(merge_index& index) {
    for (auto& [known, batch] : batches_) {
      if (known == &index) return batch;
    }
    return batches_.emplace_back(&index, key_batch()).second;
  }

  uint32_t number_;
  uint32_t word_;
  key_batch* current_ = nullptr;
  std::vector<std::pair<merge_index*, key_batch>> batches_;
};

}  // namespace

DocumentState documentState(const TableDefinition& table, uint32_t number) {
  bool deleted = false;
  int32_t result = documents(table).isDeleted(number, deleted);
  if (result == database_file::result_bad_number) return DocumentState::missing;
  check(result);
  return deleted ? DocumentState::replaced : DocumentState::current;
}

std::optional<std::string> readDocumentText(const TableDefinition& table, uint32_t number) {
  return readRecord(documents(table), number);
}

std::optional<std::string> readMetaText(const TableDefinition& table, uint32_t number) {
  return readRecord(metas(table), number);
}

DocumentMembersList parseStoredDocument(const std::string& text) {
  try {
    Scanner scanner(text);
    scanner.next();
    return parseDocument(scanner);
  } catch (const PositionedError&) {
  } catch (const SemanticError&) {
  }
  storeFailed();
}

DocumentCounts documentCounts(const TableDefinition& table) {
  DocumentCounts counts;
  check(documents(table).getLength(counts.stored, counts.current));
  return counts;
}

uint32_t reserveDocumentNumber(const TableDefinition& table) {
  uint32_t number = 0;
  check(documents(table).addRecord(nullptr, 0, number));
  return number;
}

void writeDocumentText(const TableDefinition& table, uint32_t number, ConstString text) {
  check(documents(table).rewriteRecord(number, text.data(), static_cast<uint32_t>(text.size())));
}

void markReplaced(const TableDefinition& table, uint32_t number) {
  check(documents(table).deleteRecord(number));
}

void rewriteMetaText(const TableDefinition& table, uint32_t number, ConstString text) {
  check(metas(table).rewriteRecord(number, text.data(), static_cast<uint32_t>(text.size())));
}

void appendMetaText(const TableDefinition& table, uint32_t number, ConstString text) {
  uint32_t stored = 0;
  check(metas(table).addRecord(text.data(), static_cast<uint32_t>(text.size()), stored));
  // The two stores out of step would pair documents with foreign versions.
  if (stored != number) storeFailed();
}

std::string buildMetaText(std::string_view userName, std::time_t createdAt,
                          std::optional<uint32_t> replaced) {
  std::tm utc{};
  gmtime_r(&createdAt, &utc);
  ParsedDateTime at;
  at.date.day = static_cast<uint8_t>(utc.tm_mday);
  at.date.month = static_cast<uint8_t>(utc.tm_mon + 1);
  at.date.year = static_cast<uint16_t>(utc.tm_year + 1900);
  at.time.hour = static_cast<uint8_t>(utc.tm_hour);
  at.time.minute = static_cast<uint8_t>(utc.tm_min);
  at.time.second = static_cast<uint8_t>(utc.tm_sec);

  std::string text = "document {\r\n   usercreated = ";
  appendQuoted(text, userName);
  text += ";\r\n   creationtime = ";
  appendQuoted(text, dateTimeText(at));
  text += ";\r\n   replaced = ";
  appendQuoted(text, replaced ? decimal(*replaced) : std::string("none"));
  text += ";\r\n";
  text += kMetaEnd;
  return text;
}

bool isMetaText(std::string_view text) { return text.ends_with(kMetaEnd); }

std::optional<std::string> withReplacedBy(std::string_view metaText, uint32_t successor) {
  if (!isMetaText(metaText)) return std::nullopt;
  std::string text(metaText.substr(0, metaText.size() - kMetaEnd.size()));
  text += "   replacedby = ";
  appendQuoted(text, decimal(successor));
  text += ";\r\n";
  text += kMetaEnd;
  return text;
}

void forEachIndexedValue(
    const TableDefinition& table, const DocumentMembersList& document,
    const std::function<void(const FieldDefinition&, const DocumentField&)>& visit) {
  auto offer = [&](const FieldDefinition& definition, const DocumentField& field) {
    if (!field.null && !definition.indexes.empty()) visit(definition, field);
  };
  for (const DocumentMember* member : inDeclarationOrder(document)) {
    const TableMember* definition = findMember(table, member->name());
    if (definition == nullptr) continue;  // the document was validated against the table
    if (member->field && definition->field) {
      offer(*definition->field, *member->field);
    } else if (member->group && definition->group) {
      for (const DocumentField* field : inDeclarationOrder(member->group->members)) {
        const FieldDefinition* fieldDefinition = findGroupField(*definition->group, field->name);
        if (fieldDefinition != nullptr) offer(*fieldDefinition, *field);
      }
    }
  }
}

void enterDocumentKeys(const TableDefinition& table, const DocumentMembersList& document,
                       uint32_t number, bool removed) {
  document_keys keys(number, removed);
  forEachIndexedValue(table, document, [&](const FieldDefinition& field, const DocumentField& value) {
    keys.addValue(field, value);
  });
  keys.enter();
}

}  // namespace table_documents
