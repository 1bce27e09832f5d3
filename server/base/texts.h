// Every Russian text of the server, in one place. The texts are written here
// in UTF-8; answers carry them in CP866 (convert with `oem`), the console
// prints them in UTF-8 as they stand. Each layer has its own section; add new
// texts to the section of the layer that raises them.
#pragma once

#include <string>
#include <string_view>

#include "base/codepage.h"

namespace texts {

// The CP866 bytes of a text, as sent in answers.
inline std::string oem(std::string_view utf8) { return codepage::utf8ToCp866(utf8); }

// ---- Console: start-up and shutdown -------------------------------------
namespace console {
// "Socket creation error (socket)". Like most console texts it ends with a line feed and is
// printed in UTF-8 as it stands.
inline constexpr std::string_view kSocketCreate = "ошибка создания сокета (socket)\n";
// "Error binding the socket to the port (bind)".
inline constexpr std::string_view kBind = "ошибка привязки сокета к порту (bind)\n";
// "Error listening on the socket (listen)".
inline constexpr std::string_view kListen = "ошибка прослушивания сокета (listen)\n";
// "Error creating the semaphore (CreateSemaphore)". The call's name is kept inside the text.
inline constexpr std::string_view kSemaphore = "ошибка создания семафора (CreateSemaphore)\n";
// "Socket redirection error (accept) %d", which takes one int argument.
inline constexpr std::string_view kAccept = "ошибка перенаправления сокета (accept) %d\n";
// "Error creating the request reading thread". It begins with a capital letter, unlike the
// start-up texts above it.
inline constexpr std::string_view kReadingThread = "Ошибка создания потока чтения запроса\n";
// "Work finished, saving".
inline constexpr std::string_view kHaltSaving = "работа завершена, сохраняемся\n";
inline constexpr std::string_view kReleaseSemaphore =
    "ошибка освобождения семафора (ReleaseSemaphore)\n";

// ---- Console: connection threads ----------------------------------------
inline constexpr std::string_view kWritingThread = "Ошибка создания потока записи\n";
// "Header read error %d", one int argument.
inline constexpr std::string_view kHeaderRead = "Ошибка чтения заголовка %d\n";
// "Unexpected end of header".
inline constexpr std::string_view kHeaderEnd = "Неожиданный конец заголовка\n";
inline constexpr std::string_view kHeaderInvalid = "Некорректный заголовок\n";
// "Request body read error %d", one int argument.
inline constexpr std::string_view kBodyRead = "Ошибка чтения тела запроса %d\n";
// "Unexpected end of request body".
inline constexpr std::string_view kBodyEnd = "Неожиданный конец тела запроса";
// "Error %d reading a request body of undetermined length". Here the %d comes first in the
// sentence, unlike kBodyRead.
inline constexpr std::string_view kBodyReadUnbounded =
    "Ошибка %d чтения тела запроса неопределённой длины\n";
// "Request checksum error".
inline constexpr std::string_view kChecksum = "Ошибка контрольной суммы запроса\n";
// "Error waiting for the request parser". This and the next two texts take no arguments.
inline constexpr std::string_view kLaneWait = "Ошибка ожидания разборщика запроса\n";
inline constexpr std::string_view kAnswerWait = "Ошибка ожидания вывода ответа\n";
inline constexpr std::string_view kRequestWait = "Ошибка ожидания чтения запроса\n";
// "Error writing a status message to the socket".
inline constexpr std::string_view kStatusWrite = "Ошибка записи в сокет сообщения о состоянии\n";
// "Error writing the answer to the socket".
inline constexpr std::string_view kAnswerWrite = "Ошибка записи в сокет ответа\n";
inline constexpr std::string_view kRequestTooLong = "Слишком длинный запрос\n";
// "Invalid port number: %s", with the value passed as a C string.
inline constexpr std::string_view kBadPort = "неверный номер порта: %s\n";
// "A value is expected after %s".
inline constexpr std::string_view kMissingValue = "после %s ожидается значение\n";
// "Invalid cluster cache size (MiB): %s". The next text is the same for the block cache.
inline constexpr std::string_view kBadClusterCache = "неверный размер кэша кластеров (МиБ): %s\n";
inline constexpr std::string_view kBadBlockCache = "неверный размер кэша блоков (МиБ): %s\n";
}  // namespace console

// ---- Request log ----------------------------------------------------------
inline constexpr std::string_view kLogWrite = "не удалось записать запрос в лог запросов";
// "Failed to rename the request log". Like kLogWrite it sits outside the console namespace and
// ends with no line feed.
inline constexpr std::string_view kLogRotate = "не удалось переименовать лог запросов";
namespace console {
// "Request log found from before an abnormal shutdown - replaying".
inline constexpr std::string_view kReplayStart =
    "Найден лог запросов перед аварийным завершением - повторяем\n";
// It has no line feed, so repeated prints stay on one line; the end, damaged and failed texts
// below each begin with a line feed that closes that line.
inline constexpr std::string_view kReplayRecord = "*";
inline constexpr std::string_view kReplayEnd = "\nОбработка лога успешно завершена\n";
// "Record %d of the request log (from byte %d) is damaged - start-up stopped, request log left as
// it is". It takes two int arguments: the record, then the byte.
inline constexpr std::string_view kReplayDamaged =
    "\nЗапись %d лога запросов (с байта %d) повреждена - запуск остановлен, лог запросов "
    "оставлен как есть\n";
// "Record %d of the request log (from byte %d) put the server into the error state - start-up
// stopped, log left as it is; remove the cause (memory, descriptors, disk) and start the server
// again". The two arguments are the same as in kReplayDamaged.
inline constexpr std::string_view kReplayFailed =
    "\nЗапись %d лога запросов (с байта %d) привела сервер в состояние ошибки - запуск "
    "остановлен, лог запросов оставлен как есть; устраните причину (память, дескрипторы, диск) "
    "и запустите сервер снова\n";
// "No file can be created in the request log folder %s - start-up stopped".
inline constexpr std::string_view kLogDirectoryUnusable =
    "в папке лога запросов %s нельзя создать файл - запуск остановлен\n";
// "Failed to create folder %s - start-up stopped".
inline constexpr std::string_view kFolderCreateAtStart =
    "не удалось создать папку %s - запуск остановлен\n";
inline constexpr std::string_view kFolderUnusable =
    "в папке %s нельзя создать файл - запуск остановлен\n";
// "Unfinished creation of table %s undone at start-up".
inline constexpr std::string_view kCreateUndone =
    "незавершённое создание таблицы %s отменено при запуске\n";
// "Drop of table %s finished at start-up".
inline constexpr std::string_view kDropFinished = "удаление таблицы %s завершено при запуске\n";
// "Interrupted table save (commit) finished at start-up". It takes no arguments.
inline constexpr std::string_view kCommitFinished =
    "прерванное сохранение таблиц (commit) завершено при запуске\n";
// "Interrupted table save (commit) undone at start-up, tables returned to the previous save".
inline constexpr std::string_view kCommitUndone =
    "прерванное сохранение таблиц (commit) отменено при запуске, таблицы возвращены к "
    "предыдущему сохранению\n";
// "The last record of the request log is incomplete (%d bytes) - discarded".
inline constexpr std::string_view kReplayTornRecord =
    "Последняя запись лога запросов неполная (%d байт) - отброшена\n";
}  // namespace console

// ---- Executor and dispatch ----------------------------------------------
inline constexpr std::string_view kErrorState = "сервер в состоянии ошибки, требуется перезагрузка";
// "Expected add, create, drop, get, halt or select".
inline constexpr std::string_view kNoCommand = "ожидается add, create, drop, get, halt или select";
// "Expected 'User: *', got '". The escapes put a real CR LF into the text, and the text ends with
// an opening quote that is not closed.
inline constexpr std::string_view kExpectUser = "ожидается 'User: *\r\n', получено '";
inline constexpr std::string_view kExpectPassword = "ожидается 'Password: *\r\n', получено '";
// "User ", the first piece of a message whose name follows and which kNotFound ends with " not
// found".
inline constexpr std::string_view kUser = "пользователь ";
inline constexpr std::string_view kNotFound = " не найден";
// "Wrong password for user ", followed by the name.
inline constexpr std::string_view kWrongPassword = "неверный пароль пользователя ";
// "Expected table, document or index".
inline constexpr std::string_view kExpectGetForm = "ожидается table, document или index";
// "Not enough memory".
inline constexpr std::string_view kOutOfMemory = "недостаточно памяти";
// "Internal server error".
inline constexpr std::string_view kInternalError = "внутренняя ошибка сервера";
// "Answer longer than 268435456 bytes, request rejected; request the data in parts". The number is
// written into the text and is not a format argument.
inline constexpr std::string_view kAnswerTooLong =
    "ответ длиннее 268435456 байт, запрос отклонён; запросите данные частями";

// ---- Console: first-run setup (server --init) -----------------------------
namespace console {
// "Users file %s already exists, no setup needed".
inline constexpr std::string_view kUsersFileExists =
    "файл пользователей %s уже существует, настройка не требуется\n";
// "Failed to create folder %s". Unlike kFolderCreateAtStart, it does not say that start-up
// stopped.
inline constexpr std::string_view kFolderCreate = "не удалось создать папку %s\n";
inline constexpr std::string_view kUsersFileCreate = "не удалось создать файл пользователей %s\n";
// "Failed to get random bytes for the password".
inline constexpr std::string_view kRandomSource = "не удалось получить случайные байты для пароля\n";
// "The password from VORL_ADMIN_PASSWORD contains control characters". The text names the
// environment variable literally.
inline constexpr std::string_view kBadAdminPassword =
    "пароль из VORL_ADMIN_PASSWORD содержит управляющие символы\n";
// "Created users file %s with administrator admin (level 4)".
inline constexpr std::string_view kUsersFileCreated =
    "создан файл пользователей %s с администратором admin (уровень 4)\n";
// "Password of administrator admin (shown once): %s".
inline constexpr std::string_view kGeneratedPassword =
    "пароль администратора admin (показывается один раз): %s\n";
}  // namespace console

// ---- Users --------------------------------------------------------------
inline constexpr std::string_view kUsersOpen = "не удалось открыть файл с пользователями";
// "Invalid users file format". kNewUsersFormat says the same of the new users file, with a capital
// first letter.
inline constexpr std::string_view kUsersFormat = "неверный формат файла пользователей";
inline constexpr std::string_view kNewUsersFormat = "Неверный формат нового файла пользователей";
// "Failed to rename users.txt to users.bak". Both file names are written into the text.
inline constexpr std::string_view kUsersRename = "не удалось переименовать users.txt в users.bak";
inline constexpr std::string_view kUsersWrite = "не удалось открыть users.txt для записи";
// "The user does not have enough rights to run this request".
inline constexpr std::string_view kNoRights =
    "у пользователя недостаточно прав для выполнения этого запроса";
// "The user does not have enough rights to get a deleted document".
inline constexpr std::string_view kNoRightsDeleted =
    "у пользователя недостаточно прав для получения удалённого документа";

// ---- Scanner ------------------------------------------------------------
inline constexpr std::string_view kErrorAtLine = "Ошибка в строке ";
// " column ". Together with kErrorAtLine it builds "Error in line L column C: ", the form
// test_texts::positioned reproduces.
inline constexpr std::string_view kErrorColumn = " столбце ";
// "Invalid character".
inline constexpr std::string_view kBadCharacter = "недопустимый символ";
// "Name too long".
inline constexpr std::string_view kNameTooLong = "слишком длинное имя";
// "Number too big".
inline constexpr std::string_view kNumberTooBig = "слишком большое число";
// "Number expected".
inline constexpr std::string_view kExpectNumber = "ожидается число";
inline constexpr std::string_view kExpectHash1 = "ожидается #1";
// "String length exceeds the request length".
inline constexpr std::string_view kStringTooLong = "длина строки превышает длину запроса";
inline constexpr std::string_view kExpectHash2 = "ожидается #2";
// "Expected ". With kGot (" got ") it frames the expected and received tokens.
inline constexpr std::string_view kExpect = "ожидается ";
inline constexpr std::string_view kGot = " получено ";
// "Expected name of ", followed by one of the genitive nouns below.
inline constexpr std::string_view kExpectName = "ожидается имя ";
inline constexpr std::string_view kExpectString = "ожидается строка получено ";
// "<end of text>". This and the next three are placeholders in angle brackets: string, name and
// number.
inline constexpr std::string_view kTokenEnd = "<конец текста>";
inline constexpr std::string_view kTokenString = "<строка>";
inline constexpr std::string_view kTokenName = "<имя>";
inline constexpr std::string_view kTokenNumber = "<число>";
// The "what" of expectName (genitive nouns).
inline constexpr std::string_view kOfTable = "таблицы";
inline constexpr std::string_view kOfField = "поля";
inline constexpr std::string_view kOfGroup = "группы";
inline constexpr std::string_view kOfType = "типа";
inline constexpr std::string_view kOfIndex = "индекса";
inline constexpr std::string_view kOfFieldOrGroup = "поля или группы";

// ---- Typed values, definitions, documents (language layer) ---------------
inline constexpr std::string_view kBadNumber = "неверный формат числа";
// "Number modulus too large".
inline constexpr std::string_view kNumberModulusTooLarge = "слишком большой модуль числа";
// "Too many digits in the mantissa".
inline constexpr std::string_view kTooManyMantissaDigits = "слишком много цифр в мантиссе";
// "Exponent too large".
inline constexpr std::string_view kExponentTooLarge = "слишком большая экспонента";
// "Invalid date format". The next two say the same of time and date-time.
inline constexpr std::string_view kBadDate = "неверный формат даты";
inline constexpr std::string_view kBadTime = "неверный формат времени";
inline constexpr std::string_view kBadDateTime = "неверный формат даты-времени";
// " - invalid field type ". Its leading space and dash suit following a name, and its trailing
// space suits a value after it.
inline constexpr std::string_view kBadFieldType = " - недопустимый тип поля ";
inline constexpr std::string_view kBadIndexKind = " - недопустимый вид индекса ";
// " - index kind ", joined with kIndexKindMismatch's " is incompatible with field type ".
inline constexpr std::string_view kIndexKindOf = " - вид индекса ";
inline constexpr std::string_view kIndexKindMismatch = " несовместим с типом поля ";
// "Repeated declaration of field name ". The next two do the same for a group name and an index.
inline constexpr std::string_view kDuplicateField = "повторное объявление имени поля ";
inline constexpr std::string_view kDuplicateGroup = "повторное объявление имени группы ";
inline constexpr std::string_view kDuplicateIndex = "повторное объявление индекса ";
// "Repeated use of a field name in one document".
inline constexpr std::string_view kDocDuplicateField = "повторное использование имени поля в одном документе";
// "Field and group names coincide".
inline constexpr std::string_view kDocFieldGroupClash = "совпадение имени поля и группы";
inline constexpr std::string_view kDocDuplicateGroupField = "повторное использование имени поля в одной группе";
// "Present in the document but absent from the table description: top-level field ".
inline constexpr std::string_view kDocUnknownTopField =
    "в документе присутствует, а в описании таблицы отсутствует поле верхнего уровня ";
inline constexpr std::string_view kDocName = "имя ";
// " belongs to a field in the document but to a group in the table description". kDocGroupIsField
// below is the reverse.
inline constexpr std::string_view kDocFieldIsGroup = " в документе принадлежит полю, а в описании таблицы группе";
inline constexpr std::string_view kDocUnknownGroup =
    "в документе присутствует, а в описании таблицы отсутствует группа ";
inline constexpr std::string_view kDocGroupIsField = " в документе принадлежит группе, а в описании таблицы полю";
inline constexpr std::string_view kDocUnknownGroupField =
    "в документе присутствует, а в описании таблицы отсутствует поле ";
inline constexpr std::string_view kDocField = "поле ";
// " cannot have the value null".
inline constexpr std::string_view kDocNotNullable = " не может иметь значение null";
inline constexpr std::string_view kDocValue = "значение ";
inline constexpr std::string_view kDocOfField = " поля ";
// " does not match the field type", which ends a sentence built from kDocValue and kDocOfField.
inline constexpr std::string_view kDocTypeMismatch = " не соответствует типу поля";
// "The document structure does not match the table structure - field missing: ".
inline constexpr std::string_view kDocMissingField =
    "структура документа не соответствует структуре таблицы - отсутствует поле ";

// ---- Write, read and administrative commands ------------------------------
inline constexpr std::string_view kOfGroupOrField = "группы или поля";
// "Table ", which starts messages ended by kAlreadyExists, kNotFoundFeminine or kDoesNotExist.
inline constexpr std::string_view kTable = "таблица ";
inline constexpr std::string_view kAlreadyExists = " уже существует";
// " not found" in the feminine form, agreeing with "table".
inline constexpr std::string_view kNotFoundFeminine = " не найдена";
inline constexpr std::string_view kDoesNotExist = " не существует";
// "Document number ", followed by the number and then " is missing from table ".
inline constexpr std::string_view kDocumentNumber = "документ номер ";
inline constexpr std::string_view kMissingFromTable = " отсутствует в таблице ";
inline constexpr std::string_view kDocument = "документ ";
// " already replaced".
inline constexpr std::string_view kAlreadyReplaced = " уже заменён";
inline constexpr std::string_view kMemberName = "имя ";
inline constexpr std::string_view kInTable = " в таблице ";
// " not found" in the neuter form, agreeing with the "name" of kMemberName.
inline constexpr std::string_view kNotFoundNeuter = " не найдено";
// "Expected length, structure or ';'". kExpectTableForm drops the ';'.
inline constexpr std::string_view kExpectListForm = "ожидается length, structure или ';'";
inline constexpr std::string_view kExpectTableForm = "ожидается length или structure";

// ---- Conditions, select and index listing --------------------------------
inline constexpr std::string_view kNotFieldOrGroupOfTable = " не принадлежит ни полю, ни группе таблицы ";
// " does not belong to a field of group ".
inline constexpr std::string_view kNotFieldOfGroup = " не принадлежит полю группы ";
inline constexpr std::string_view kNotIndexOfField = " не принадлежит индексу поля ";
inline constexpr std::string_view kValueNotOfFieldType = "значение не соответствует типу поля ";
// " does not match the type of the field/index ".
inline constexpr std::string_view kNotOfFieldOrIndexType = " не соответствует типу поля/индекса ";
inline constexpr std::string_view kOperation = "операция ";
// " applies only to whole indexes", following kOperation and the operation's name.
inline constexpr std::string_view kOnlyWholeIndexes = " применима только к индексам whole";
// "The prefix operation applies only to whole or words indexes of text fields".
inline constexpr std::string_view kPrefixOnlyWholeOrWords =
    "операция prefix применима только к индексам whole или words полей типа text";
// "The range operation applies only to whole indexes".
inline constexpr std::string_view kRangeOnlyWhole = "операция range применима только к индексам whole";
// "Brackets nested too deeply in the condition".
inline constexpr std::string_view kConditionTooDeep = "слишком глубокая вложенность скобок в условии";
inline constexpr std::string_view kExpectLength = "ожидается length";

// ---- Storage engine (CP1251 texts that never leave the server; convert with
// codepage::utf8ToCp1251) and the storage errors raised to requests --------
inline constexpr std::string_view kDatabaseError = "ошибка работы с БД";
// "Index error".
inline constexpr std::string_view kIndexError = "ошибка работы с индексом";
// "Failed to open index file ", followed by the file's name.
inline constexpr std::string_view kIndexOpen = "Не удалось открыть файл индекса ";
// "Failed to load the table structure ", followed by the table.
inline constexpr std::string_view kLoadStructure = "не удалось загрузить структуру таблицы ";

// Storage: file-level texts of the document store's file object.
namespace storage {
// "Failed to create the file". The texts in this namespace are CP1251 texts of the document
// store's file object.
inline constexpr std::string_view kCreateFailed = "не удалось создать файл";
inline constexpr std::string_view kOpenFailed = "не удалось открыть файл";
inline constexpr std::string_view kSizeFailed = "не удалось узнать размер файла";
// "File size is not a multiple of the buffer size".
inline constexpr std::string_view kSizeNotMultiple = "размер файла не кратен размеру буфера";
inline constexpr std::string_view kSeekFailed = "не удалось установить позицию файла";
inline constexpr std::string_view kWriteFailed = "не удалось записать в файл";
// "Written less than wanted". kReadShort is its counterpart for reads.
inline constexpr std::string_view kWriteShort = "записано не сколько хотелось";
inline constexpr std::string_view kSetEndFailed = "не удалось установить конец файла";
inline constexpr std::string_view kReadBeyondEnd = "чтение за пределами файла";
// "Random write past the end of the file".
inline constexpr std::string_view kWriteBeyondEnd = "произвольная запись за пределами файла";
inline constexpr std::string_view kReadFailed = "не удалось прочитать из файла";
inline constexpr std::string_view kReadShort = "прочитано не сколько хотелось";
// "Setting the position after writing to the file".
inline constexpr std::string_view kPositionAfterWrite = "установка позиции после записи в файл";
// "The position being set is beyond the file size".
inline constexpr std::string_view kPositionBeyondSize = "устанавливаемая позиция больше размера файла";
// "Failed to read the sequential write buffer".
inline constexpr std::string_view kReadSequentialFailed =
    "не удалось прочитать буфер последовательной записи";
// "Failed to save the file to disk".
inline constexpr std::string_view kSyncFailed = "не удалось сохранить файл на диске";
inline constexpr std::string_view kCloseFailed = "не удалось закрыть файл";
}  // namespace storage

// Storage: index files (console).
namespace storage {
// "~index_file: failed to close the file". The prefix is part of the text.
inline constexpr std::string_view kIndexFileCloseFailed = "~index_file: не удалось закрыть файл";
}  // namespace storage

// ---- Index keys of a document ----------------------------------------------
inline constexpr std::string_view kTooManyDocumentKeys =
    "число ключей индексов документа превышает предел ";
namespace console {
// "Invalid limit on the number of document index keys: %s".
inline constexpr std::string_view kBadMaxDocumentKeys =
    "неверный предел числа ключей индексов документа: %s\n";
}  // namespace console

// ---- Console: connection limits (each printed at most once per second;
// the last number counts the events since the previous print) --------------
namespace console {
// "Connection limit (%d) reached, new connections refused: %d". It takes two ints: the limit, then
// the count.
inline constexpr std::string_view kConnectionsRefused =
    "Достигнут предел соединений (%d), отклонено новых соединений: %d\n";
// "Connection limit (%d) reached, connections waiting for their first request closed: %d".
inline constexpr std::string_view kConnectionsDisplaced =
    "Достигнут предел соединений (%d), закрыто ожидавших первого запроса: %d\n";
// "Connections closed without a request within %d s: %d".
inline constexpr std::string_view kIdleClosed = "Закрыто соединений без запроса за %d с: %d\n";
// "Connections closed that sent no request body for %d s: %d".
inline constexpr std::string_view kBodySilent =
    "Закрыто соединений, не передававших тело запроса %d с: %d\n";
// "Delayed the reply to a failed logon from address %s by %d ms (failures: %d), such replies: %d".
// It takes one string, then three ints.
inline constexpr std::string_view kLogonSlowed =
    "Задержан ответ на неудачный вход с адреса %s на %d мс (неудач: %d), таких ответов: %d\n";
// "Closed the connection from address %s after failed logons (failures: %d), such connections:
// %d".
inline constexpr std::string_view kLogonClosed =
    "Закрыто соединение с адреса %s после неудачных входов (неудач: %d), таких соединений: %d\n";
// "Invalid number of connections: %s".
inline constexpr std::string_view kBadMaxConnections = "неверное число соединений: %s\n";
// "Invalid wait time %s (s): %s". It takes two string arguments.
inline constexpr std::string_view kBadTimeout = "неверное время ожидания %s (с): %s\n";
// "Invalid memory size for request bodies (MiB): %s".
inline constexpr std::string_view kBadBodyMemory = "неверный размер памяти для тел запросов (МиБ): %s\n";
}  // namespace console

// ---- Console: memory for the document stores' record tables ---------------
namespace console {
// "Invalid memory size for record tables (MiB): %s".
inline constexpr std::string_view kBadTableMemory =
    "неверный размер памяти для таблиц записей (МиБ): %s\n";
}  // namespace console

// ---- Console: retention of the dated request logs ------------------------
namespace console {
// "Invalid retention limit for logs %s: %s". It takes two string arguments.
inline constexpr std::string_view kBadLogRetention = "неверный предел хранения логов %s: %s\n";
}  // namespace console

// ---- Console: reading ahead the blocks of the document stores -------------
namespace console {
// "Invalid number of read-ahead blocks: %s".
inline constexpr std::string_view kBadReadAheadBlocks =
    "неверное число блоков чтения вперёд: %s\n";
}  // namespace console

// ---- Console: threads entering index keys ---------------------------------
namespace console {
// "Invalid number of index writing threads: %s".
inline constexpr std::string_view kBadIndexThreads =
    "неверное число потоков записи индексов: %s\n";
}  // namespace console

}  // namespace texts
