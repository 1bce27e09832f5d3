// Typed values: the eight field types, the text form each type accepts, the
// parsed forms used for validation and index keys, and the texts by which
// index keys of typed values are printed back.
//
// A value always travels and is stored as its bytes; the field type only
// decides whether those bytes are acceptable. The parsers report a failure
// as a ValueError code; valueErrorText gives its message (UTF-8, convert with
// texts::oem for answers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/const_string.h"

enum FieldType : uint8_t {
  type_text,
  type_binary,
  type_int64,
  type_double,
  type_date,
  type_time,
  type_datetime,
  type_file,
};

// The word naming a type in definitions, structure texts and messages
// ("text", "binary", "int64", "double", "date", "time", "datetime", "file").
std::string_view fieldTypeWord(FieldType type);

// The type named by a (lower-case) word, or nothing for a word outside the eight.
std::optional<FieldType> fieldTypeFromWord(std::string_view word);

enum ValueError : uint8_t {
  value_ok = 0,
  value_bad_number,          // "неверный формат числа"
  value_number_too_large,    // "слишком большой модуль числа"
  value_too_many_digits,     // "слишком много цифр в мантиссе"
  value_exponent_too_large,  // "слишком большая экспонента"
  value_bad_date,            // "неверный формат даты"
  value_bad_time,            // "неверный формат времени"
  value_bad_datetime,        // "неверный формат даты-времени"
};

// The message of a parser failure, UTF-8 (empty for value_ok).
std::string_view valueErrorText(ValueError error);

struct ParsedDate {
  uint8_t day = 0;
  uint8_t month = 0;
  uint16_t year = 0;
  bool operator==(const ParsedDate&) const = default;
};

struct ParsedTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;  // 0 for the hh:mm form
  bool operator==(const ParsedTime&) const = default;
};

struct ParsedDateTime {
  ParsedDate date;
  ParsedTime time;
  bool operator==(const ParsedDateTime&) const = default;
};

// The parsers: on success they fill `out` and return value_ok; on failure
// `out` is unspecified.
ValueError parseInt64(ConstString bytes, int64_t& out);
ValueError parseDouble(ConstString bytes, double& out);
ValueError parseDate(ConstString bytes, ParsedDate& out);
ValueError parseTime(ConstString bytes, ParsedTime& out);
ValueError parseDateTime(ConstString bytes, ParsedDateTime& out);

// The check of a `file` value: header lines ended by CR LF, the last of them
// "File-Path: " with a non-empty path holding neither '?' nor '/', then an
// empty line and the file's bytes.
bool isValidFileValue(ConstString bytes);

// True when the bytes are an acceptable value of the type. `text` and
// `binary` accept anything.
bool valueMatchesType(FieldType type, ConstString bytes);

// Texts of index keys of typed values.
std::string int64Text(int64_t value);
// One digit, '.', 13 truncated digits, 'E', the exponent's sign and three
// digits, computed in extended precision (123 gives 1.2299999999999E+002).
std::string doubleText(double value);
std::string dateText(const ParsedDate& date);        // dd.mm.yyyy
std::string timeText(const ParsedTime& time);        // hh:mm:ss
std::string dateTimeText(const ParsedDateTime& dt);  // dd.mm.yyyy hh:mm:ss
