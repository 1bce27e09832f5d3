// The workbench holds text as Unicode (QString); the wire carries CP1251 in
// requests and in the data of answers, CP866 in the server's error texts.
// These are the only conversions between the two worlds; the byte tables
// themselves are the server's code page helpers.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace wire {

// CP1251 bytes of `text`. Returns false, and leaves in `bad` the characters
// CP1251 cannot hold, when the text cannot be sent as it is.
bool toCp1251(const QString& text, std::string& bytes, QString* bad = nullptr);

QString fromCp1251(std::string_view bytes);
QString fromCp866(std::string_view bytes);

// Re-encodes a CP866 text as CP1251 (what the workbench does to error answers).
std::string cp866ToCp1251(std::string_view bytes);

}  // namespace wire
