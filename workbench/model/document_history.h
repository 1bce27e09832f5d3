// The version history of a document: the chain of versions each new version
// replaced, read from the documents' meta texts ("get document N from
// table T meta;"). Each step holds who created a version, when, and the
// number of the version it replaced.
//
// Invariants: a step is appended only for a meta text that was read; the
// walk never asks for a number twice, so a chain that leads back to a
// version already visited ends there instead of running for ever.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class tBazaLight;

struct HistoryStep {
  uint32_t number = 0;    // the version whose meta text this is
  QString creator;        // "usercreated"
  QString created;        // "creationtime", dd.mm.yyyy hh:mm:ss (UTC)
  QString replaced;       // "replaced": the earlier version's number, or "none"
  int64_t replacedNumber = -1;  // that number; -1 for "none" or no number
};

struct HistoryChain {
  std::vector<HistoryStep> steps;
  // The answer that ended the walk early (a refusal, or the request
  // client's own text for a lost server); empty when the chain is whole.
  QString failure;
  // The chain led back to a version already in it.
  bool looped = false;
};

// Reads the three values of a meta answer ("OK\r\n" and the meta text).
// False when the answer holds no "usercreated" value.
bool ParseMetaAnswer(const QString& answer, HistoryStep& step);

// Gives the answer to "get document N ... meta;" for `number`; false when
// the request failed (the answer then says why).
using MetaReader = std::function<bool(uint32_t number, QString& answer)>;

// Walks from `start` back through every replaced version.
HistoryChain WalkHistory(uint32_t start, const MetaReader& read);

// The walk against the model's table on its connection.
HistoryChain ReadHistory(tBazaLight& model, uint32_t start);
