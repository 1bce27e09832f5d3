// Copying found documents into another table: raw reader, plan and plain builder, batches, the run.
#include "model/selection_copy.h"

#include <algorithm>

#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/import_kit.h"
#include "model/list_fetch.h"
#include "model/text_tokens.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "wb_texts.h"

using wbtexts::t;

// ---- The raw reader -------------------------------------------------------------

namespace {

// Blanks separate words.
bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// A mark ends a word as well; '#' opens a quoted value.
bool isMark(char c) { return c == '{' || c == '}' || c == '=' || c == ';' || c == '#'; }

// Only A–Z are folded to lower case. Other bytes, including CP1251 letters, must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A cursor over a document text; every step skips the blanks before it.
class Cursor {
 public:
  // Views only: the text must outlive the cursor and any RawField read through it, because their
  // values point into it.
  Cursor(std::string_view text, size_t at) : text_(text), at_(at) {}

  bool atEnd() {
    skip();
    return at_ >= text_.size();
  }
  // A name: a run of characters that are neither blanks nor marks.
  bool word(std::string_view& out) {
    skip();
    const size_t start = at_;
    while (at_ < text_.size() && !isBlank(text_[at_]) && !isMark(text_[at_])) ++at_;
    out = text_.substr(start, at_ - start);
    return at_ > start;
  }
  // On a mismatch the position is put back, so callers can try "field", "group" and so on in turn.
  // Whole runs are compared, so "documents" does not match "document".
  bool isWord(std::string_view expected) {
    const size_t keep = at_;
    std::string_view found;
    if (word(found) && sameName(found, expected)) return true;
    at_ = keep;
    return false;
  }
  bool mark(char c) {
    skip();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // "null" or a quoted value.
  bool value(RawField& field) {
    skip();
    if (isWord("null")) {
      field.null = true;
      field.value = {};
      return true;
    }
    const auto literal = QuotedValueAt(text_, at_);
    if (!literal) return false;
    field.null = false;
    field.value = *literal;
    at_ = size_t(literal->data() - text_.data()) + literal->size() + 1;
    return true;
  }

 private:
  void skip() {
    while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
  }
  std::string_view text_;
  size_t at_;
};

// "NAME = value ;" after the word "field".
bool readField(Cursor& cursor, RawField& field) {
  // Name, "=", value and ";" must come in this order; any one missing fails.
  return cursor.word(field.name) && cursor.mark('=') && cursor.value(field) && cursor.mark(';');
}

// Top-level fields must come before the first group block, or the result is fieldOrder. Each block
// needs "group NAME {", fields only, "}" and ";". The ";" after the document's own "}" is
// optional.
CopyResult readDocument(Cursor& cursor, RawDocument& document) {
  if (!cursor.isWord("document") || !cursor.mark('{')) return CopyResult::badFormat;
  while (!cursor.mark('}')) {
    if (cursor.isWord("field")) {
      if (!document.blocks.empty()) return CopyResult::fieldOrder;
      RawField field;
      if (!readField(cursor, field)) return CopyResult::badFormat;
      document.fields.push_back(field);
    } else if (cursor.isWord("group")) {
      RawBlock block;
      if (!cursor.word(block.group) || !cursor.mark('{')) return CopyResult::badFormat;
      while (!cursor.mark('}')) {
        RawField field;
        if (!cursor.isWord("field") || !readField(cursor, field)) return CopyResult::badFormat;
        block.fields.push_back(field);
      }
      if (!cursor.mark(';')) return CopyResult::badFormat;
      document.blocks.push_back(std::move(block));
    } else {
      return CopyResult::badFormat;
    }
  }
  cursor.mark(';');
  return CopyResult::ok;
}

}  // namespace

// Documents are read from kOutputStart until only blanks remain. On an error, documents already
// read from this answer stay appended.
CopyResult ReadRawDocuments(std::string_view answer, std::vector<RawDocument>& documents) {
  if (!answer::ok(answer)) return CopyResult::badFormat;
  Cursor cursor(answer, size_t(answer::kOutputStart));
  while (!cursor.atEnd()) {
    RawDocument document;
    const CopyResult result = readDocument(cursor, document);
    if (result != CopyResult::ok) return result;
    documents.push_back(std::move(document));
  }
  return CopyResult::ok;
}

// ---- The plan and the plain builder ----------------------------------------------

namespace {

// The conversion's result is ignored; whatever bytes it gives are used.
std::string bytesOf(const QString& text) {
  std::string bytes;
  (void)wire::toCp1251(text, bytes);
  return bytes;
}

// The field a document tree record stands for, with the name of its group
// (empty for a top-level field) and the group's index (-1 top-level).
const Field* fieldOf(const tBazaLight& model, const tVorldata& node, QString* groupName, int* group) {
  if (node.kind != QLatin1String("field") || node.number < 1) return nullptr;
  if (node.groupNumber == 0) {
    if (node.number > int(model.fields.size())) return nullptr;
    if (group) *group = -1;
    return &model.fields[size_t(node.number - 1)];
  }
  if (node.groupNumber > int(model.groups.size())) return nullptr;
  const Group& definition = model.groups[size_t(node.groupNumber - 1)].definition();
  if (node.number > int(definition.fields.size())) return nullptr;
  if (groupName) *groupName = definition.name;
  if (group) *group = node.groupNumber - 1;
  return &definition.fields[size_t(node.number - 1)];
}

bool isTyped(const QString& type) {
  return type == QLatin1String("int64") || type == QLatin1String("double") || type == QLatin1String("date") ||
         type == QLatin1String("time") || type == QLatin1String("datetime");
}

// A value found for one destination field.
struct Slot {
  // A slot left unset is written as null.
  bool set = false;
  RawField value;
  const QString* sourceType = nullptr;
};

// A set value is written as "#" byte length "#" bytes "#;", so "abc" gives "#3#abc#;". An unset or
// null slot gives "null;".
void appendField(std::string& out, const char* indent, const std::string& name, const QString& type, const Slot& slot,
                 bool inGroup) {
  out += indent;
  out += "field " + name + " = ";
  if (!slot.set || slot.value.null) {
    out += "null;\r\n";
    return;
  }
  std::string_view bytes = slot.value.value;
  std::string converted;
  // Conversion happens only when the source type differs and the destination type is one of the
  // typed ones. For a double, "  3,5 " becomes "3.5" and "7" becomes "7.0". Empty after trimming
  // gives null, and so does "01.01.1900" for a date in a group.
  if (slot.sourceType != nullptr && *slot.sourceType != type && isTyped(type)) {
    // A value changing type is read as typed text.
    while (!bytes.empty() && static_cast<unsigned char>(bytes.front()) <= ' ') bytes.remove_prefix(1);
    while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) <= ' ') bytes.remove_suffix(1);
    converted.assign(bytes);
    if (type == QLatin1String("double")) {
      const size_t comma = converted.find(',');
      if (comma != std::string::npos) converted[comma] = '.';
      if (!converted.empty() && converted.find('.') == std::string::npos) converted += ".0";
    }
    if (converted.empty() || (inGroup && type == QLatin1String("date") && converted == "01.01.1900")) {
      out += "null;\r\n";
      return;
    }
    bytes = converted;
  }
  // The length counts bytes after conversion.
  out += "#" + std::to_string(bytes.size()) + "#";
  out += bytes;
  out += "#;\r\n";
}

}  // namespace

// Destination names are kept as CP1251 bytes, with their types. Pairs whose source or destination
// does not resolve to a field are dropped. destinationField is the 0-based index at top level or
// within the field's group.
CopyPlan::CopyPlan(const tBazaLight& source, const tBazaLight& destination, const std::vector<CopyPair>& pairs)
    : table_(bytesOf(destination.tableName)) {
  for (const Field& field : destination.fields) fields_.push_back({bytesOf(field.name), field.type});
  for (const GroupSlot& slot : destination.groups) {
    GroupShape shape{bytesOf(slot.definition().name), {}};
    for (const Field& field : slot.definition().fields) shape.fields.push_back({bytesOf(field.name), field.type});
    groups_.push_back(std::move(shape));
  }
  for (const CopyPair& pair : pairs) {
    QString sourceGroup;
    int unused = 0;
    const Field* from = fieldOf(source, pair.source, &sourceGroup, &unused);
    Route route;
    const Field* to = fieldOf(destination, pair.destination, nullptr, &route.destinationGroup);
    if (from == nullptr || to == nullptr) continue;
    route.sourceGroup = bytesOf(sourceGroup);
    route.sourceName = bytesOf(from->name);
    route.sourceType = from->type;
    route.destinationField = pair.destination.number - 1;
    routes_.push_back(std::move(route));
  }
}

// For each route, a top-level source gives one value: the last field with that name, or null when
// there is none. A group source gives one value per block of that group, in order. The k-th value
// fills the k-th destination instance, so a group gets as many instances as the most blocks any
// route to it brought. A top-level destination fed from a group takes the first block's value.
std::string CopyPlan::build(const RawDocument& document) const {
  std::vector<Slot> top(fields_.size());
  std::vector<std::vector<std::vector<Slot>>> instances(groups_.size());
  for (const Route& route : routes_) {
    // The source's values: one for a top-level field, one per block of a group.
    std::vector<RawField> values;
    if (route.sourceGroup.empty()) {
      RawField value;
      value.null = true;
      for (const RawField& field : document.fields) {
        if (sameName(field.name, route.sourceName)) value = field;
      }
      values.push_back(value);
    } else {
      for (const RawBlock& block : document.blocks) {
        if (!sameName(block.group, route.sourceGroup)) continue;
        RawField value;
        value.null = true;
        for (const RawField& field : block.fields) {
          if (sameName(field.name, route.sourceName)) value = field;
        }
        values.push_back(value);
      }
    }
    if (route.destinationGroup < 0) {
      // When the source group has no blocks, values is empty and the destination field stays
      // unset, so it is written as null.
      if (!values.empty()) top[size_t(route.destinationField)] = Slot{true, values.front(), &route.sourceType};
      continue;
    }
    auto& group = instances[size_t(route.destinationGroup)];
    const size_t width = groups_[size_t(route.destinationGroup)].fields.size();
    for (size_t k = 0; k < values.size(); ++k) {
      while (group.size() <= k) group.emplace_back(width);
      group[k][size_t(route.destinationField)] = Slot{true, values[k], &route.sourceType};
    }
  }
  // Fields are written in the destination's order, not the route order, so every destination field
  // appears in the text.
  std::string out = "add document {\r\n";
  for (size_t i = 0; i < fields_.size(); ++i) appendField(out, "   ", fields_[i].name, fields_[i].type, top[i], false);
  for (size_t g = 0; g < groups_.size(); ++g) {
    for (const std::vector<Slot>& instance : instances[g]) {
      out += "   group " + groups_[g].name + " {\r\n";
      for (size_t i = 0; i < instance.size(); ++i) {
        appendField(out, "      ", groups_[g].fields[i].name, groups_[g].fields[i].type, instance[i], true);
      }
      out += "   };\r\n";
    }
  }
  out += "} to table " + table_ + ";";
  return out;
}

// ---- Batches and fetching --------------------------------------------------------

bool CopyBatches::sendBefore(size_t pendingCount, size_t pendingBytes, size_t textBytes) {
  // Something must be pending, so a single document larger than kSendBytes still goes alone, in
  // its own batch.
  return pendingCount > 0 && pendingBytes + textBytes + 2 > kSendBytes;
}

// Because built must exceed kSendCount, the first flush is at twice kSendCount, then at every
// further multiple.
bool CopyBatches::sendAfter(size_t built) { return built > kSendCount && built % kSendCount == 0; }

// count is first cut to the documents left after `first`. An answer that reports the too-long text
// halves count and retries; a lost server or any other failure gives failed; halving down to 0
// gives tooLong. On return, count is the number actually fetched. A start past the end gives
// "OK\r\n" with no documents.
CopyResult FetchDocuments(tBazaLight& source, size_t first, size_t& count, std::string& answer) {
  count = std::min(count, source.found.size() > first ? source.found.size() - first : size_t(0));
  while (count > 0) {
    std::string request;
    (void)wire::toCp1251(ListBatchRequest(source.tableName, source.found.data() + first, count), request);
    answer.clear();
    const int status = ExecRequestBytes(source.server(), request, answer);
    if (answer::ok(std::string_view(answer))) return CopyResult::ok;
    if (status == kServerLost || !wire::fromCp1251(answer).contains(t(wbtexts::kUnionAnswerTooLong))) {
      return CopyResult::failed;
    }
    if (CopyBatches::halved(count) == 0) return CopyResult::tooLong;
    count = CopyBatches::halved(count);
  }
  answer = "OK\r\n";
  return CopyResult::ok;
}

// A fresh model on the same server. It gives null when the structure will not load, the search
// fails or nothing is found. `lost` is set even when the search succeeds.
std::unique_ptr<tBazaLight> FindSelection(const tBazaLight& table, const QString& select, bool* lost) {
  auto model = std::make_unique<tBazaLight>(table.server());
  const bool found = model->LoadStructure(table.tableName) && RunSearch(*model, select, false) && !model->found.empty();
  if (lost != nullptr) *lost = !model->server().connected();
  if (!found) return nullptr;
  return model;
}

// ---- The run ---------------------------------------------------------------------

SelectionCopy::SelectionCopy(tBazaLight& source, tBazaLight& destination, const std::vector<CopyPair>& pairs,
                             const QString& logPath)
    : source_(source),
      plan_(source, destination, pairs),
      send_(std::make_unique<ImportRun>(destination, ImportRun::kBatchesByCaller, logPath, false)) {
  // Passed to the ImportRun that will send the built texts.
  send_->setFirstQuestion(t(wbtexts::kUnionFirstRefused));
}

SelectionCopy::~SelectionCopy() = default;

// fetchCount_ keeps the size FetchDocuments last settled on, so after a halving, later batches
// start at the smaller size. It never drops below 1.
CopyResult SelectionCopy::run(const FetchObserver& observer) {
  auto say = [&](const char* text, const QString& head = QString()) {
    if (observer.step) observer.step(head + t(text));
  };
  auto cancelled = [&] { return observer.cancelled && observer.cancelled(); };
  const size_t total = source_.found.size();
  CopyResult result = CopyResult::ok;
  say(wbtexts::kProgressBuilding);
  for (size_t first = 0; first < total && result == CopyResult::ok;) {
    if (cancelled()) {
      result = CopyResult::cancelled;
      break;
    }
    say(wbtexts::kProgressGotTail, t(wbtexts::kProgressGot) + QString::number(first + 1));
    say(wbtexts::kProgressSending);
    size_t count = fetchCount_;
    std::string answer;
    result = FetchDocuments(source_, first, count, answer);
    if (result != CopyResult::ok) {
      refusal_ = wire::fromCp1251(answer);
      break;
    }
    fetchCount_ = std::max<size_t>(count, 1);
    say(wbtexts::kProgressList);
    std::vector<RawDocument> documents;
    result = ReadRawDocuments(answer, documents);
    // A batch that yields a different number of documents than was asked for counts as malformed.
    if (result == CopyResult::ok && documents.size() != count) result = CopyResult::badFormat;
    if (result != CopyResult::ok) break;
    for (size_t i = 0; i < documents.size(); ++i) {
      const std::string text = plan_.build(documents[i]);
      // A pending batch is flushed before this text would overflow it. Each document is added with
      // its source number. Any failed flush or add ends the copy.
      if (CopyBatches::sendBefore(send_->pendingCount(), send_->pendingBytes(), text.size()) && !send_->flush()) {
        result = CopyResult::ended;
        break;
      }
      if (!send_->add(text, (long long)source_.found[first + i])) {
        result = CopyResult::ended;
        break;
      }
      ++built_;
      if (CopyBatches::sendAfter(built_) && !send_->flush()) {
        result = CopyResult::ended;
        break;
      }
      // built_ counts across batches, so the percent follows documents built against total.
      if (built_ % 500 == 0 && observer.percent) observer.percent(int(built_ * 100 / total));
    }
    // first advances by the count actually fetched, which may be smaller than asked.
    first += count;
  }
  // What was built goes to the destination and is committed, unless the
  // destination itself ended the copy.
  if (!send_->finish(true) && result == CopyResult::ok) result = CopyResult::ended;
  return result;
}
