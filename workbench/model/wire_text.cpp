// CP1251 and CP866 conversions of the wire text.
#include "model/wire_text.h"

#include "base/codepage.h"

namespace wire {

bool toCp1251(const QString& text, std::string& bytes, QString* bad) {
  const QByteArray utf8 = text.toUtf8();
  bytes = codepage::utf8ToCp1251(std::string_view(utf8.constData(), utf8.size()));
  // CP1251 has one byte per character; a character without a byte comes
  // out as '?'.
  const std::u32string chars = text.toStdU32String();
  QString offenders;
  for (size_t i = 0; i < chars.size() && i < bytes.size(); ++i) {
    if (bytes[i] == '?' && chars[i] != U'?') offenders += QString::fromStdU32String(std::u32string(1, chars[i]));
  }
  if (bad) *bad = offenders;
  return offenders.isEmpty() && chars.size() == bytes.size();
}

QString fromCp1251(std::string_view bytes) {
  return QString::fromStdString(codepage::cp1251ToUtf8(bytes));
}

QString fromCp866(std::string_view bytes) {
  return QString::fromStdString(codepage::cp866ToUtf8(bytes));
}

std::string cp866ToCp1251(std::string_view bytes) {
  return codepage::utf8ToCp1251(codepage::cp866ToUtf8(bytes));
}

}  // namespace wire
