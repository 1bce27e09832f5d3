// The walk through a document's earlier versions by their meta texts.
#include "model/document_history.h"

#include <set>

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/text_tokens.h"
#include "model/vorl_model.h"

bool ParseMetaAnswer(const QString& answer, HistoryStep& step) {
  if (!answer::ok(answer)) return false;
  // Values are taken by name ("name = literal"), so a user name that holds
  // one of the words cannot stand in for another value.
  const std::vector<TextToken> tokens = TokenizeText(answer, answer::kOutputStart);
  bool creator = false;
  // Only a name token, an "=" token and a literal token in a row are read as a value.
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (tokens[i].kind != TextToken::name || tokens[i + 1].kind != TextToken::punct ||
        tokens[i + 1].text != QLatin1String("=") || tokens[i + 2].kind != TextToken::literal) {
      continue;
    }
    const QString& name = tokens[i].text;
    const QString& value = tokens[i + 2].text;
    if (name == QLatin1String("usercreated")) {
      step.creator = value;
      creator = true;
    } else if (name == QLatin1String("creationtime")) {
      step.created = value;
    } else if (name == QLatin1String("replaced")) {
      step.replaced = value;
    }
  }
  // Without a "replaced" value the step is treated as the first version.
  if (step.replaced.isEmpty()) step.replaced = QStringLiteral("none");
  bool number = false;
  // "none", or any text that is not an unsigned number, fails toUInt and gives -1, which ends the
  // walk.
  const uint32_t replaced = step.replaced.toUInt(&number);
  step.replacedNumber = number ? int64_t(replaced) : -1;
  return creator;
}

HistoryChain WalkHistory(uint32_t start, const MetaReader& read) {
  HistoryChain chain;
  std::set<uint32_t> seen;
  // The walk continues while the number is at least 0; a replacedNumber of -1 stops it.
  int64_t next = start;
  while (next >= 0) {
    const auto number = uint32_t(next);
    // Insertion fails only for a number already visited, so the loop ends without asking for that
    // number again.
    if (!seen.insert(number).second) {
      chain.looped = true;
      break;
    }
    QString answerText;
    HistoryStep step;
    step.number = number;
    // A failed read or parse keeps its answer in `failure` and appends no step for that number.
    if (!read(number, answerText) || !ParseMetaAnswer(answerText, step)) {
      chain.failure = answerText;
      break;
    }
    next = step.replacedNumber;
    chain.steps.push_back(std::move(step));
  }
  return chain;
}

HistoryChain ReadHistory(tBazaLight& model, uint32_t start) {
  return WalkHistory(start, [&model](uint32_t number, QString& answerText) {
    const int status = ExecRequest(model.server(),
                                   QStringLiteral("get document ") + QString::number(number) +
                                       QStringLiteral(" from table ") + model.tableName + QStringLiteral(" meta;"),
                                   answerText);
    // A read counts only when the request status is kRequestOk and the answer also starts with OK.
    return status == kRequestOk && answer::ok(answerText);
  });
}
