// An SQL database as the source of an import, without widgets: the
// description of a connection (a Qt SQL driver and its parameters), opening
// it under a name of its own and cloning it for another thread, reading the
// first records of a query, converting one value to the bytes of its
// destination field by the field's type, building one record's
// "add document" text, and the query template file.
//
// Invariants: a password lives only in a `Connection` in memory; it is never
// part of `Connection::describe`, of a template or of an error text. A
// Qt SQL connection is used only by the thread that opened it: a worker
// opens its own clone (`OpenClone`). A document is built whole or not at
// all: a value that does not convert refuses its record's document.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <string>
#include <vector>

#include "model/import_kit.h"

class tBazaLight;

namespace sqlsource {

struct Connection {
  QString driver;    // a name of QSqlDatabase::drivers(): "QSQLITE", "QPSQL", "QODBC", ...
  QString database;  // SQLite: the file; PostgreSQL: the database; ODBC: a DSN or a connection string
  QString host;
  int port = -1;     // -1: the driver's default
  QString user;
  QString password;  // asked each time; never written anywhere
  QString options;   // the driver's connect options ("key=value;...")

  bool empty() const { return driver.isEmpty(); }
  // The text the window shows as its connection string: driver, host,
  // port, database and user, never the password.
  QString describe() const;
};

// `text` (an ODBC connection string, connect options) without its
// "PWD=" and "Password=" entries: what may be shown or saved.
QString WithoutPassword(const QString& text);

// Opens a new connection named `name` (a name already used is replaced).
// False with the driver's text in `error`.
bool Open(const Connection& connection, const QString& name, QString& error);
// Opens, on the calling thread, a copy of the open connection `source`
// named `name`. False with the driver's text in `error`.
bool OpenClone(const QString& source, const QString& name, QString& error);
// Closes and forgets the connection `name` (nothing when there is none).
void Close(const QString& name);

// The first records of a query, each value as the driver converts it to
// text (a NULL is empty).
struct Preview {
  QStringList columns;  // the result's column names, in result order
  std::vector<std::vector<QString>> rows;
};
// Runs `query` on the open connection `name` and keeps at most `limit`
// records. False with the driver's text in `error`.
bool ReadPreview(const QString& name, const QString& query, int limit, Preview& preview, QString& error);

// The bytes of `value` for a field of type `type` ("text", "int64", ...):
// a date or ISO date text becomes dd.mm.yyyy, a time hh:mm:ss, a
// date and time "dd.mm.yyyy hh:mm:ss", a double has a decimal point, an
// integer is decimal, text becomes CP1251, a BLOB goes into binary and text
// fields as its bytes. `null` for a NULL; `failed` with the reason in `why`
// when the value has no form of the type or no CP1251 form.
enum class Converted { value, null, failed };
Converted ConvertValue(const QVariant& value, const QString& type, std::string& bytes, QString& why);

// What one document is made of, taken from the table's model and the column
// map before a load; plain data, so a worker thread may use it.
struct PlanField {
  QString name;
  QString type;
  int column = -1;       // the source column that fills it; -1: none
  QString defaultValue;  // what an unmapped field gets (empty: null)
};
struct PlanGroup {
  QString name;
  std::vector<PlanField> fields;
};
struct DocumentPlan {
  QString table;
  std::vector<PlanField> fields;  // every top-level field
  std::vector<PlanGroup> groups;  // the groups with at least one mapped field
};
// Each field takes its leftmost mapped column; a group is written when any
// of its fields is mapped, with all its fields.
DocumentPlan MakePlan(const tBazaLight& model, const ColumnMap& map);

// The "add document" text (CP1251 bytes) of one record: mapped fields carry
// their converted values, unmapped ones their default or null. False with
// the record number `row`, the column and the reason in `why` when a value
// does not convert.
bool BuildDocument(const DocumentPlan& plan, const std::vector<QVariant>& record, const QStringList& columns,
                   long long row, std::string& text, QString& why);

// A query template: the connection (without its password), the query and
// the field of each column as the node's caption and its place in the
// document tree (-1: none).
struct Template {
  Connection connection;
  QString query;
  struct Column {
    QString caption;
    int position = -1;
  };
  std::vector<Column> columns;
};
bool WriteTemplate(const QString& path, const Template& from);
// A template read back has an empty password. False when the file cannot
// be read or is not a template.
bool ReadTemplate(const QString& path, Template& to);

}  // namespace sqlsource
