// tBazaLight: the table model's own connection and its structure request.
#include "model/vorl_model.h"

#include "wb_texts.h"

void Field::setSearchIndex(int number) {
  for (Index& index : indexes) index.search = false;
  searchIndex = number;
  if (Index* index = searchIndexPtr()) index->search = true;
}

// A server that cannot be reached now is reported by the first request,
// which connects again.
tBazaLight::tBazaLight(const tServer& current) : server_(current.copyForModel()) { OpenConnection(*server_); }

tBazaLight::~tBazaLight() = default;

QString IndexKindCaption(const QString& kind) {
  using wbtexts::t;
  if (kind == QLatin1String("words")) return t(wbtexts::kIndexWords);
  if (kind == QLatin1String("words-prefix")) return t(wbtexts::kIndexPrefix);
  if (kind == QLatin1String("words-suffix")) return t(wbtexts::kIndexSuffix);
  if (kind == QLatin1String("words-substr")) return t(wbtexts::kIndexSubstr);
  if (kind == QLatin1String("whole")) return t(wbtexts::kIndexWhole);
  return kind;
}
