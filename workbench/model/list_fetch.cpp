// Fetching the list of found documents in batches and reading the answers into rows.
#include "model/list_fetch.h"

#include <cmath>

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/text_tokens.h"
#include "model/vorl_model.h"
#include "wb_texts.h"

using wbtexts::t;

// Each number adds a CR LF and one statement, so numbers {7, 9} with table "a" give "get
// \r\ndocument 7 from table a;\r\ndocument 9 from table a;". A count of 0 leaves just "get ".
// `numbers` must hold `count` readable entries.
QString ListBatchRequest(const QString& table, const uint32_t* numbers, size_t count) {
  QString text = QStringLiteral("get ");
  for (size_t i = 0; i < count; ++i) {
    text += QStringLiteral("\r\ndocument ") + QString::number(numbers[i]) + QStringLiteral(" from table ") + table +
            QLatin1Char(';');
  }
  return text;
}

namespace {

// A literal over 254 characters becomes its first 251 plus "...", so a cell never holds more than
// 254. For "double" only the first point turns into a comma ("3.5" gives "3,5"). Every value is
// lower-cased, whatever its type.
QString listValue(const QString& literal, const QString& type) {
  QString value = literal.size() > 254 ? literal.left(251) + QStringLiteral("...") : literal;
  if (type == QLatin1String("double")) {
    const qsizetype point = value.indexOf(QLatin1Char('.'));
    if (point >= 0) value[point] = QLatin1Char(',');
  }
  return value.toLower();
}

// Gives the first field whose name matches without regard to case, and its index through `at` when
// asked. With no match it gives null and leaves `at` untouched.
const Field* fieldNamed(const std::vector<Field>& fields, const QString& name, int* at = nullptr) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0) {
      if (at) *at = int(i);
      return &fields[i];
    }
  }
  return nullptr;
}

}  // namespace

ListResult ParseListAnswer(const tBazaLight& model, const QString& answer, std::vector<ListRow>& rows) {
  // Columns: 0 the number, the top-level fields, then each group's fields.
  std::vector<int> groupFirst;
  // With 3 top-level fields and groups of 2 and 4 fields, groupFirst is {4, 6} and a row has 10
  // cells.
  int columns = 1 + int(model.fields.size());
  for (const GroupSlot& slot : model.groups) {
    groupFirst.push_back(columns);
    columns += int(slot.definition().fields.size());
  }
  // Reading starts at answer::kOutputStart, past the answer's status.
  const std::vector<TextToken> tokens = TokenizeText(answer, answer::kOutputStart);
  auto isName = [&](size_t i, const char* word) {
    return i < tokens.size() && tokens[i].kind == TextToken::name && tokens[i].text == QLatin1String(word);
  };
  auto isPunct = [&](size_t i, char c) {
    return i < tokens.size() && tokens[i].kind == TextToken::punct && tokens[i].text == QLatin1Char(c);
  };
  ListRow* row = nullptr;
  int nextTop = 1;          // the next top-level column
  bool afterGroup = false;  // a group was read in this document
  // lastGroup and run count blocks of the same group that follow each other; a block of another
  // group sets run back to 1.
  int lastGroup = -1, run = 0;
  std::vector<int> instanceLines;  // lines already in each group's cells
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (isName(i, "document")) {
      // A malformed "document" fails the whole answer, but rows already appended from it stay in
      // `rows`.
      if (!isPunct(i + 1, '{')) return ListResult::badFormat;
      rows.push_back(ListRow{});
      row = &rows.back();
      row->cells.resize(columns);
      // `rows` keeps earlier batches, so numbering goes on across them: the first row of a second
      // 5000-batch is 5001.
      row->cells[0] = QString::number(rows.size());
      nextTop = 1;
      afterGroup = false;
      lastGroup = -1;
      run = 0;
      instanceLines.assign(model.groups.size(), 0);
      ++i;
    } else if (row != nullptr && isName(i, "field")) {
      // A top-level field read after any group block of the same document ends the parse.
      if (afterGroup) return ListResult::fieldOrder;
      if (!isPunct(i + 2, '=') || i + 3 >= tokens.size()) return ListResult::badFormat;
      const Field* field = fieldNamed(model.fields, tokens[i + 1].text);
      // The cell is picked by arrival order, not by the matched name; the name only supplies the
      // type for listValue. A non-literal value (such as null) leaves its cell empty but still
      // uses up a column, and values beyond the last column are dropped.
      if (nextTop < columns && tokens[i + 3].kind == TextToken::literal) {
        row->cells[nextTop] = listValue(tokens[i + 3].text, field ? field->type : QString());
      }
      ++nextTop;
      // After i += 3 the loop's ++i moves past the value; the ";" after it matches no branch and
      // is skipped.
      i += 3;
    } else if (row != nullptr && isName(i, "group") && i + 2 < tokens.size()) {
      afterGroup = true;
      int g = -1;
      for (size_t k = 0; k < model.groups.size(); ++k) {
        if (model.groups[k].definition().name.compare(tokens[i + 1].text, Qt::CaseInsensitive) == 0) g = int(k);
      }
      // Blocks A, A, B, A give runs 1, 2, 1, 1, so extraLines is 1. Only blocks of one group that
      // follow each other raise it.
      run = g == lastGroup ? run + 1 : 1;
      lastGroup = g;
      row->extraLines = std::max(row->extraLines, run - 1);
      // Skips the name and the token after it.
      size_t j = i + 3;  // past "group NAME {"
      // The scan ends at the first "}", the block's own closing brace.
      while (j < tokens.size() && !isPunct(j, '}')) {
        if (isName(j, "field") && j + 3 < tokens.size()) {
          int at = -1;
          const Field* field = g >= 0 ? fieldNamed(model.groups[size_t(g)].definition().fields, tokens[j + 1].text, &at)
                                      : nullptr;
          if (field != nullptr) {
            // The column is the group's first column plus the field's index within the group.
            QString& cell = row->cells[groupFirst[size_t(g)] + at];
            const QString value =
                tokens[j + 3].kind == TextToken::literal ? listValue(tokens[j + 3].text, field->type) : QString();
            // Each further block of the group adds a line to the cell.
            if (instanceLines[size_t(g)] > 0) cell += QLatin1Char('\n');
            cell += value;
          }
          // Jumps over "field", name, "=" and value; the ";" that follows is passed by the else
          // branch one token at a time.
          j += 4;
        } else {
          ++j;
        }
      }
      // Counts every block read for the group, so a field missing from the first block but present
      // in the second still gets a leading newline ("" becomes "\nx").
      if (g >= 0) ++instanceLines[size_t(g)];
      // j rests on the "}", and the loop's ++i passes it.
      i = j;
    }
  }
  // An answer with no "document" at all also gives ok and adds no rows.
  return ListResult::ok;
}

// total is min(found, limit). Each batch is checked for cancelling twice, once before its request
// is built and once just before it is sent. ExecRequest's return value is not used: only
// answer::ok on the text decides failure. Rows from earlier batches stay in `rows` when a later
// batch fails.
ListResult FetchListRows(tBazaLight& model, size_t limit, std::vector<ListRow>& rows, const FetchObserver& observer) {
  const size_t total = std::min(model.found.size(), limit);
  auto say = [&](const QString& text) {
    if (observer.step) observer.step(text);
  };
  auto cancelled = [&] { return observer.cancelled && observer.cancelled(); };
  say(t(wbtexts::kProgressBuilding));
  for (size_t first = 0; first < total; first += kListBatch) {
    if (cancelled()) return ListResult::cancelled;
    const size_t count = std::min(size_t(kListBatch), total - first);
    // The 1-based number of the batch's first document.
    say(t(wbtexts::kProgressGot) + QString::number(first + 1) + t(wbtexts::kProgressGotTail));
    const QString request = ListBatchRequest(model.tableName, model.found.data() + first, count);
    say(t(wbtexts::kProgressSending));
    if (cancelled()) return ListResult::cancelled;
    QString text;
    ExecRequest(model.server(), request, text);
    say(t(wbtexts::kProgressList));
    if (!answer::ok(text)) return ListResult::failed;
    const size_t before = rows.size();
    const ListResult result = ParseListAnswer(model, text, rows);
    if (result != ListResult::ok) return result;
    for (size_t r = before; r < rows.size(); ++r) {
      // r is an index into all of `rows`. Every 500th row reports its share of total: with total
      // 12000, row 6000 gives 50.
      if ((r + 1) % 500 == 0 && observer.percent) observer.percent(int((r + 1) * 100 / total));
    }
  }
  return ListResult::ok;
}

// Assumes 3000 documents a second. An estimate of 60 seconds or more is given in minutes: count
// 90000 gives 30 seconds, count 400000 gives 133 seconds, and so 2 minutes.
QString WholeListQuestion(size_t count) {
  long seconds = std::lround(double(count) / 3000.0);
  QString unit = t(wbtexts::kSeconds);
  if (seconds >= 60) {
    seconds = std::lround(double(count) / 3000.0 / 60.0);
    unit = t(wbtexts::kMinutes);
  }
  return t(wbtexts::kLoaded) + QString::number(kFirstListLimit) + t(wbtexts::kLoadedTail) + QStringLiteral("\r\n") +
         t(wbtexts::kWholeList) + QString::number(seconds) + unit;
}
