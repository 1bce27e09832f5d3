// The SQL source of an import: connections, the preview, value conversion by field type, documents and templates.
#include "model/sql_source.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "base/typed_values.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "wb_texts.h"

using wbtexts::t;

namespace sqlsource {

// The text is split on ';', and a part is dropped when its key (the text before the first '=',
// trimmed, any case) is "pwd" or "password"; the other parts are joined back in order. For
// example, "Server=a;PWD=x;Uid=u" becomes "Server=a;Uid=u".
QString WithoutPassword(const QString& text) {
  QStringList kept;
  for (const QString& part : text.split(QLatin1Char(';'))) {
    const QString key = part.section(QLatin1Char('='), 0, 0).trimmed().toLower();
    if (key != QLatin1String("pwd") && key != QLatin1String("password")) kept << part;
  }
  return kept.join(QLatin1Char(';'));
}

// The text is for display: the password member is never included, empty parts and a port of 0 or
// less are left out, and the database and options texts lose any password parts.
QString Connection::describe() const {
  QStringList parts;
  parts << QStringLiteral("Driver=") + driver;
  if (!host.isEmpty()) parts << QStringLiteral("Host=") + host;
  if (port > 0) parts << QStringLiteral("Port=") + QString::number(port);
  if (!database.isEmpty()) parts << QStringLiteral("Database=") + WithoutPassword(database);
  if (!user.isEmpty()) parts << QStringLiteral("User=") + user;
  if (!options.isEmpty()) parts << QStringLiteral("Options=") + WithoutPassword(options);
  return parts.join(QLatin1Char(';'));
}

// Any connection already under `name` is closed first, so `addDatabase` never replaces a live one.
// On failure the name is removed again, so a failed attempt leaves nothing registered.
bool Open(const Connection& connection, const QString& name, QString& error) {
  Close(name);
  if (!QSqlDatabase::isDriverAvailable(connection.driver)) {
    error = t(wbtexts::kAdoNoDriver) + connection.driver;
    return false;
  }
  {
    // The handle is kept in its own block so it is destroyed before `Close` calls
    // `removeDatabase`; Qt warns when a handle to a removed connection still exists.
    QSqlDatabase db = QSqlDatabase::addDatabase(connection.driver, name);
    db.setDatabaseName(connection.database);
    if (!connection.host.isEmpty()) db.setHostName(connection.host);
    if (connection.port > 0) db.setPort(connection.port);
    if (!connection.user.isEmpty()) db.setUserName(connection.user);
    if (!connection.password.isEmpty()) db.setPassword(connection.password);
    if (!connection.options.isEmpty()) db.setConnectOptions(connection.options);
    if (db.open()) return true;
    error = db.lastError().text();
  }
  Close(name);
  return false;
}

// `cloneDatabase` copies the source connection's settings, and the clone opens on the calling
// thread. That is why the load worker calls this from its own thread.
bool OpenClone(const QString& source, const QString& name, QString& error) {
  Close(name);
  {
    QSqlDatabase db = QSqlDatabase::cloneDatabase(source, name);
    if (db.open()) return true;
    error = db.lastError().text();
  }
  Close(name);
  return false;
}

// `database(name, false)` fetches the handle without opening it; the block ends that handle before
// the name is removed.
void Close(const QString& name) {
  if (!QSqlDatabase::contains(name)) return;
  {
    QSqlDatabase db = QSqlDatabase::database(name, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
}

// `preview` is reset first, so it is empty after a failed query. At most `limit` rows are read,
// and a `limit` of 0 or less gives the column names only. Cells are the driver's `toString`, with
// no conversion by field type.
bool ReadPreview(const QString& name, const QString& query, int limit, Preview& preview, QString& error) {
  preview = Preview();
  QSqlQuery q(QSqlDatabase::database(name, false));
  q.setForwardOnly(true);
  if (!q.exec(query)) {
    error = q.lastError().text();
    return false;
  }
  const QSqlRecord record = q.record();
  for (int c = 0; c < record.count(); ++c) preview.columns << record.fieldName(c);
  while (int(preview.rows.size()) < limit && q.next()) {
    std::vector<QString> row;
    row.reserve(size_t(record.count()));
    for (int c = 0; c < record.count(); ++c) row.push_back(q.value(c).toString());
    preview.rows.push_back(std::move(row));
  }
  return true;
}

namespace {

bool matches(FieldType type, const std::string& bytes) {
  return valueMatchesType(type, ConstString(bytes.data(), bytes.size()));
}

// The shortest text of a double the server reads back as the same value
// when it can (at most 16 digits of mantissa), always with a decimal point.
std::string doubleBytes(double value) {
  char buffer[64];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
  std::string text(buffer, written.ptr);
  int digits = 0;
  for (char c : text) {
    if (c == 'e') break;
    if (c >= '0' && c <= '9') ++digits;
  }
  if (digits > 16) {
    written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
    text.assign(buffer, written.ptr);
  }
  if (text.find('.') == std::string::npos) {
    const size_t e = text.find('e');
    if (e == std::string::npos) {
      text += ".0";
    } else {
      text.insert(e, ".0");
    }
  }
  return text;
}

QString dateText(const QDate& date) { return date.toString(QStringLiteral("dd.MM.yyyy")); }
QString timeText(const QTime& time) { return time.toString(QStringLiteral("hh:mm:ss")); }

// A date and time written as ISO 8601, with a blank or a T between them.
QDateTime isoDateTime(const QString& text) {
  // A blank at index 10, the place between the date and time parts of "yyyy-MM-dd hh:mm:ss", is
  // turned into 'T' so Qt's ISO parser accepts it.
  QString iso = text;
  if (iso.size() > 10 && iso[10] == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
  return QDateTime::fromString(iso, Qt::ISODateWithMs);
}

// Bool and the char types count as integers here, so a bool reaches an int64 field as 0 or 1.
bool isNumber(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}

bool isDouble(const QVariant& value) {
  return value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float;
}

// The value's text when a text field takes it: dates, times and doubles in
// the forms the typed fields use, everything else as the driver gives it.
QString plainText(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::QDate:
      return dateText(value.toDate());
    case QMetaType::QTime:
      return timeText(value.toTime());
    case QMetaType::QDateTime:
      return dateText(value.toDateTime().date()) + QLatin1Char(' ') + timeText(value.toDateTime().time());
    default:
      break;
  }
  if (isDouble(value)) return QString::fromStdString(doubleBytes(value.toDouble()));
  return value.toString();
}

// An unsigned value above the qint64 maximum is refused, not wrapped. Doubles and numeric texts
// pass only when their value is integral and within ±9.2e18, a bound inside the qint64 range, so
// the cast is defined. For example, "12.0" gives 12 and "12.5" is refused.
bool int64Of(const QVariant& value, qint64& out) {
  bool ok = false;
  if (value.metaType().id() == QMetaType::ULongLong) {
    const qulonglong u = value.toULongLong();
    out = qint64(u);
    return u <= qulonglong(std::numeric_limits<qint64>::max());
  }
  if (isNumber(value)) {
    out = value.toLongLong(&ok);
    return ok;
  }
  if (isDouble(value)) {
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return false;
    out = qint64(d);
    return true;
  }
  const QString text = value.toString().trimmed();
  out = text.toLongLong(&ok);
  if (ok) return true;
  // A numeric text with an integral value, such as "12.0".
  const double d = text.toDouble(&ok);
  if (!ok || !std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return false;
  out = qint64(d);
  return true;
}

// In text, a comma becomes the decimal point, so "3,5" gives 3.5. Infinities and NaN are refused.
bool doubleOf(const QVariant& value, double& out) {
  bool ok = false;
  if (isNumber(value) || isDouble(value)) {
    out = value.toDouble(&ok);
  } else {
    QString text = value.toString().trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    out = text.toDouble(&ok);
  }
  return ok && std::isfinite(out);
}

// Text is tried as "dd.MM.yyyy", then as an ISO date, then as an ISO date-time whose date part is
// kept.
bool dateOf(const QVariant& value, QDate& out) {
  switch (value.metaType().id()) {
    case QMetaType::QDate:
      out = value.toDate();
      return out.isValid();
    case QMetaType::QDateTime:
      out = value.toDateTime().date();
      return out.isValid();
    default:
      break;
  }
  const QString text = value.toString().trimmed();
  out = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
  if (!out.isValid()) out = QDate::fromString(text, Qt::ISODate);
  if (!out.isValid()) out = isoDateTime(text).date();
  return out.isValid();
}

bool timeOf(const QVariant& value, QTime& out) {
  switch (value.metaType().id()) {
    case QMetaType::QTime:
      out = value.toTime();
      return out.isValid();
    case QMetaType::QDateTime:
      out = value.toDateTime().time();
      return out.isValid();
    default:
      break;
  }
  const QString text = value.toString().trimmed();
  out = QTime::fromString(text, Qt::ISODateWithMs);
  if (!out.isValid()) out = isoDateTime(text).time();
  return out.isValid();
}

// A date alone becomes that day at 00:00:00. Text is tried with seconds, then without them, then
// as ISO date-time, then as ISO date at midnight.
bool dateTimeOf(const QVariant& value, QDateTime& out) {
  switch (value.metaType().id()) {
    case QMetaType::QDateTime:
      out = value.toDateTime();
      return out.isValid();
    case QMetaType::QDate:
      out = QDateTime(value.toDate(), QTime(0, 0));
      return out.isValid();
    default:
      break;
  }
  const QString text = value.toString().trimmed();
  out = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy hh:mm:ss"));
  if (!out.isValid()) out = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy hh:mm"));
  if (!out.isValid()) out = isoDateTime(text);
  if (!out.isValid()) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid()) out = QDateTime(date, QTime(0, 0));
  }
  return out.isValid();
}

// A typed value's text, converted; empty when it has none.
std::optional<QString> typedText(const QVariant& value, FieldType type) {
  switch (type) {
    case type_int64: {
      qint64 number = 0;
      if (int64Of(value, number)) return QString::number(number);
      return std::nullopt;
    }
    case type_double: {
      double number = 0;
      if (doubleOf(value, number)) return QString::fromStdString(doubleBytes(number));
      return std::nullopt;
    }
    case type_date: {
      QDate date;
      if (dateOf(value, date)) return dateText(date);
      return std::nullopt;
    }
    case type_time: {
      QTime time;
      if (timeOf(value, time)) return timeText(time);
      return std::nullopt;
    }
    case type_datetime: {
      QDateTime when;
      if (dateTimeOf(value, when)) return dateText(when.date()) + QLatin1Char(' ') + timeText(when.time());
      return std::nullopt;
    }
    default:
      return plainText(value);
  }
}

}  // namespace

// A missing or null value gives `Converted::null` with `bytes` empty. A type word that names no
// field type is handled as text. A byte array going into a binary, text or file field is copied
// raw; anything else becomes typed text encoded to CP1251, and a character with no CP1251 form
// fails with that character named. The value shown in a refusal is cut to 80 characters.
Converted ConvertValue(const QVariant& value, const QString& type, std::string& bytes, QString& why) {
  bytes.clear();
  if (!value.isValid() || value.isNull()) return Converted::null;
  const std::optional<FieldType> fieldType = fieldTypeFromWord(type.toStdString());
  const FieldType kind = fieldType.value_or(type_text);
  const bool isBytes = value.metaType().id() == QMetaType::QByteArray;
  auto refuse = [&](const QString& shown) {
    why = t(wbtexts::kAdoNotType).arg(shown.left(80), type);
    return Converted::failed;
  };
  if (isBytes && (kind == type_binary || kind == type_text || kind == type_file)) {
    // A BLOB: its bytes as they are.
    const QByteArray raw = value.toByteArray();
    bytes.assign(raw.constData(), size_t(raw.size()));
  } else {
    const std::optional<QString> text = typedText(value, kind);
    if (!text) return refuse(value.toString());
    QString bad;
    if (!wire::toCp1251(*text, bytes, &bad)) {
      why = t(wbtexts::kAdoNoCp1251).arg(bad);
      return Converted::failed;
    }
  }
  // The server's own rules decide: a year past 9999, an exponent past 300
  // or a file value without its header are refused here, not by the server.
  if (!matches(kind, bytes)) return refuse(QString::fromLatin1(bytes.data(), qsizetype(std::min<size_t>(bytes.size(), 80))));
  return Converted::value;
}

// Top-level fields are looked up as group 0 and group g as g+1, both numbered from 1. Every
// top-level field enters the plan even without a column (it then takes its default or null). A
// group enters only when at least one of its fields has a column, so unmapped groups are never
// written.
DocumentPlan MakePlan(const tBazaLight& model, const ColumnMap& map) {
  DocumentPlan plan;
  plan.table = model.tableName;
  auto planField = [&](const Field& field, int groupNumber, int number) {
    return PlanField{field.name, field.type, ColumnOf(map, groupNumber, number, field.name), field.defaultValue};
  };
  for (size_t i = 0; i < model.fields.size(); ++i) plan.fields.push_back(planField(model.fields[i], 0, int(i) + 1));
  for (size_t g = 0; g < model.groups.size(); ++g) {
    const Group& group = model.groups[g].definition();
    PlanGroup planned{group.name, {}};
    bool mapped = false;
    for (size_t i = 0; i < group.fields.size(); ++i) {
      planned.fields.push_back(planField(group.fields[i], int(g) + 1, int(i) + 1));
      mapped = mapped || planned.fields.back().column >= 0;
    }
    if (mapped) plan.groups.push_back(std::move(planned));
  }
  return plan;
}

namespace {

// A column index past the record gives an invalid QVariant, which becomes null. The default is
// used only when the field has no column. A value is written as "#length#bytes#", with the length
// in bytes, so the value may hold any bytes. A refusal names the row, the 1-based column and the
// column's name, or "-" and the field's name for a default.
bool fieldLine(const PlanField& field, const std::vector<QVariant>& record, const QStringList& columns, long long row,
               std::string& text, QString& why) {
  text += "      field " + field.name.toStdString() + " = ";
  std::string bytes;
  QString reason;
  Converted converted = Converted::null;
  if (field.column >= 0) {
    const QVariant value = size_t(field.column) < record.size() ? record[size_t(field.column)] : QVariant();
    converted = ConvertValue(value, field.type, bytes, reason);
    if (converted == Converted::failed) {
      why = t(wbtexts::kAdoBadValue).arg(row).arg(field.column + 1).arg(columns.value(field.column), reason);
      return false;
    }
  } else if (!field.defaultValue.isEmpty()) {
    converted = ConvertValue(field.defaultValue, field.type, bytes, reason);
    if (converted == Converted::failed) {
      why = t(wbtexts::kAdoBadValue).arg(row).arg(QStringLiteral("-"), field.name, reason);
      return false;
    }
  }
  if (converted == Converted::null) {
    text += "null;\r\n";
  } else {
    text += "#" + std::to_string(bytes.size()) + "#" + bytes + "#;\r\n";
  }
  return true;
}

}  // namespace

bool BuildDocument(const DocumentPlan& plan, const std::vector<QVariant>& record, const QStringList& columns,
                   long long row, std::string& text, QString& why) {
  // `text` is reset on entry; after a refusal it holds the document only up to the refused field.
  // Each planned group is written once, after all top-level fields, and the statement ends with
  // "}" + " to table T;" and no line end.
  text = "add document {\r\n";
  for (const PlanField& field : plan.fields) {
    if (!fieldLine(field, record, columns, row, text, why)) return false;
  }
  for (const PlanGroup& group : plan.groups) {
    text += "   group " + group.name.toStdString() + " {\r\n";
    for (const PlanField& field : group.fields) {
      if (!fieldLine(field, record, columns, row, text, why)) return false;
    }
    text += "   };\r\n";
  }
  text += "} to table " + plan.table.toStdString() + ";";
  return true;
}

// The old file is removed first, so keys from an earlier template, such as extra columns, do not
// survive. The password member is never written, and the database and options texts lose their
// password parts.
bool WriteTemplate(const QString& path, const Template& from) {
  QFile::remove(path);
  QSettings file(path, QSettings::IniFormat);
  file.setValue(QStringLiteral("connection/driver"), from.connection.driver);
  file.setValue(QStringLiteral("connection/database"), WithoutPassword(from.connection.database));
  file.setValue(QStringLiteral("connection/host"), from.connection.host);
  file.setValue(QStringLiteral("connection/port"), from.connection.port);
  file.setValue(QStringLiteral("connection/user"), from.connection.user);
  file.setValue(QStringLiteral("connection/options"), WithoutPassword(from.connection.options));
  file.setValue(QStringLiteral("query/text"), from.query);
  file.beginWriteArray(QStringLiteral("columns"), int(from.columns.size()));
  for (size_t i = 0; i < from.columns.size(); ++i) {
    file.setArrayIndex(int(i));
    file.setValue(QStringLiteral("caption"), from.columns[i].caption);
    file.setValue(QStringLiteral("position"), from.columns[i].position);
  }
  file.endArray();
  file.sync();
  return file.status() == QSettings::NoError;
}

// A file that is missing, unreadable or without "connection/driver" gives false and leaves `to`
// untouched. A missing port or position reads as -1, and columns past `ColumnMap::kColumns` are
// ignored.
bool ReadTemplate(const QString& path, Template& to) {
  if (!QFile::exists(path)) return false;
  QSettings file(path, QSettings::IniFormat);
  if (file.status() != QSettings::NoError || !file.contains(QStringLiteral("connection/driver"))) return false;
  to = Template();
  to.connection.driver = file.value(QStringLiteral("connection/driver")).toString();
  to.connection.database = file.value(QStringLiteral("connection/database")).toString();
  to.connection.host = file.value(QStringLiteral("connection/host")).toString();
  to.connection.port = file.value(QStringLiteral("connection/port"), -1).toInt();
  to.connection.user = file.value(QStringLiteral("connection/user")).toString();
  to.connection.options = file.value(QStringLiteral("connection/options")).toString();
  to.query = file.value(QStringLiteral("query/text")).toString();
  const int count = file.beginReadArray(QStringLiteral("columns"));
  for (int i = 0; i < count && i < ColumnMap::kColumns; ++i) {
    file.setArrayIndex(i);
    to.columns.push_back({file.value(QStringLiteral("caption")).toString(),
                          file.value(QStringLiteral("position"), -1).toInt()});
  }
  file.endArray();
  return true;
}

}  // namespace sqlsource
