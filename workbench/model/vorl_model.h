// The model of one table as the workbench keeps it (`tBazaLight`): name and
// alias, top-level fields with their indexes, groups of fields, the values
// of one current document and the numbers of the documents a search found.
// Each model object has its own connection to the server.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/tserver.h"


struct Index {
  QString name;
  QString qualifiedName;  // field's qualified name + "." + index name
  QString kind;           // "whole", "words", ...
  // A definition without size or mult gets the server's own defaults
  // (clusters of 2^20 bytes, multiplier 2); reading them so lets a table
  // exported from its tree be created again with the same indexes.
  uint16_t size = 20;     // 16 to 24
  uint16_t mult = 2;
  bool search = false;    // the field searches with this index
};

struct Field {
  static constexpr int kMaxIndexes = 5;

  std::vector<Index> indexes;
  QString alias;
  QString name;
  QString type;           // "text", "binary", "int64", "double", "date", "time", "datetime", "file"
  QString value;          // current value as text
  std::string binary;     // binary value
  std::string fileBytes;  // file values: the bytes, with `fileName`
  QString fileName;
  QString qualifiedName;  // table.field or table.group.field
  int searchIndex = 0;    // number (from 1) of the index used for searching, 0 when none
  QString modifiers;      // words after the type, such as "null"
  QString valueList;      // lines offered when the value is edited
  QString secondText;
  bool visible = true;
  QString defaultValue;
  bool keep = false;

  // The search index, or nullptr when the field has no index.
  const Index* searchIndexPtr() const {
    return searchIndex >= 1 && searchIndex <= int(indexes.size()) ? &indexes[searchIndex - 1] : nullptr;
  }
  Index* searchIndexPtr() {
    return searchIndex >= 1 && searchIndex <= int(indexes.size()) ? &indexes[searchIndex - 1] : nullptr;
  }
  // Makes index `number` (from 1) the search index.
  void setSearchIndex(int number);
};

struct Group {
  static constexpr int kMaxFields = 1024;
  std::vector<Field> fields;
  QString alias;
  QString name;
  QString qualifiedName;  // table.group
};

// One group of the table: its instances in a document (instance 0 always
// exists once the structure is read).
struct GroupSlot {
  static constexpr int kMaxInstances = 1025;
  std::vector<Group> instances;
  // False when the current document has no instance of the group (the one
  // kept in `instances` is empty and only shows the group's place).
  bool present = true;
  const Group& definition() const { return instances.front(); }
};

class tBazaLight {
 public:
  static constexpr int kMaxFields = 1024;
  static constexpr int kMaxGroups = 1024;

  // Copies the current server's logon and opens the model's own connection.
  explicit tBazaLight(const tServer& current);
  virtual ~tBazaLight();
  tBazaLight(const tBazaLight&) = delete;
  tBazaLight& operator=(const tBazaLight&) = delete;

  // Requests "get table NAME structure;" and reads it into the model.
  virtual bool LoadStructure(const QString& table);
  // Reads a structure text already at hand (an answer or a saved text).
  bool ParseStructure(const QString& text);

  tServer& server() { return *server_; }
  const tServer& server() const { return *server_; }

  QString tableName;
  QString alias;
  std::vector<Field> fields;
  std::vector<GroupSlot> groups;
  std::vector<uint32_t> found;  // numbers of the documents the last search found
  int position = 0;

 protected:
  // Called for every group read from the structure (tBaza lists them).
  virtual void groupAdded(const Group&) {}

 private:
  std::unique_ptr<tServer> server_;
};

// The caption of an index kind in the trees.
QString IndexKindCaption(const QString& kind);
