// The design of a new table as the design wizard and the document tree hold
// it: a tree of `tVorldata` records (a "bd" root; "field" and "group" nodes
// below it; "field" nodes inside a group; "index" nodes inside a field),
// the field types and index choices the wizard offers with the rule that
// ties them together, where a node may be moved, and `GenerateDefinition`,
// which turns a design into a "create table" text.
//
// Invariants of a valid design: groups only under the root, fields only
// under the root or a group, indexes only under a field whose type allows
// their kind, at most `kMaxIndexes` indexes per field. Names inside the
// text are generated from positions (f<k>, g<m>f<n>, <field>i<j>), so a
// design never carries names of its own.
#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "model/tvorldata.h"

class tServer;

struct DesignNode {
  tVorldata record;
  std::vector<DesignNode> children;
};

namespace design {

inline constexpr int kMaxIndexes = 5;
// Spin ranges of the index block, and their starting values.
inline constexpr int kSizeMin = 16;
inline constexpr int kSizeMax = 26;
inline constexpr int kMultMin = 10;
inline constexpr int kMultMax = 20;
inline constexpr int kSizeDefault = 16;
inline constexpr int kMultDefault = 10;

// The field types offered, in list order: the Russian word (wb_texts key)
// and the type word.
struct FieldTypeChoice {
  const char* shown;
  const char* type;
};
extern const FieldTypeChoice kFieldTypes[8];

// The index choices, in the order their nodes are created.
struct IndexChoice {
  const char* box;      // check box text
  const char* kind;     // kind word
  const char* caption;  // node caption
};
extern const IndexChoice kIndexChoices[5];

// Which indexes a field type allows.
enum class IndexRule { none, wholeOnly, all };
IndexRule IndexRuleFor(const QString& type);
bool IndexKindAllowed(const QString& type, const QString& kind);

// "workbench_Y_M_D_HMSms", numbers without leading zeros.
QString GeneratedTableName(const QDateTime& when);

// The text of an index's kind and sizes, "KIND size=S mult=M".
QString IndexSpec(const tVorldata& index);

// Whether `dragged` may be moved behind a node whose parent is
// `newParent` (nullptr when the target is the root). `newParentChildren`
// counts the new parent's children; `sameParent` says the node stays under
// its parent. Moving a node into its own subtree is the caller's check.
bool MoveAllowed(const tVorldata& dragged, const tVorldata* newParent, int newParentChildren, bool sameParent);

}  // namespace design

// Builds the "create table" text of `root` into `text`; the generated table
// name (from `when`) is stored as the root's name. Shows what is wrong with
// the root and gives false instead.
bool GenerateDefinition(DesignNode& root, QString& text, const QDateTime& when = QDateTime::currentDateTime());

// Sends a definition to `server`. Gives the request status
// (`kRequestOk`, `kRequestFailed`, `kServerLost`) and the answer.
int CreateTable(tServer& server, const QString& definition, QString& answerText);
