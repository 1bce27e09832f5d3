// The record attached to every node of the two structure trees: what the
// node stands for (a server, a table, a field, an index or a group) and the
// numbers that lead back to it in the model.
#pragma once

#include <QString>
#include <cstdint>

struct tVorldata {
  QString kind;       // "Server", "bd", "field", "index" or "group"
  QString name;       // internal name (host text for "Server", table name for "bd")
  QString caption;    // text on the node
  QString type;       // field type; for an index its kind word
  int searchFlag = 0; // index nodes: 1 for the field's search index
  QString modifiers;  // field modifiers
  uint16_t size = 0;  // index nodes of the document tree
  uint16_t mult = 0;
  int groupNumber = 0;  // 0 for a top-level field, else the group's number (from 1)
  int number = 0;       // field's place in its list, or index's place in its field (from 1)
  int serverIndex = -1; // the ServerList entry the node belongs to
};
