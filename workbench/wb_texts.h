// Every Russian text the workbench shows, sends or writes, in one place
// (UTF-8 literals; the wire carries them as CP1251). Sections follow the
// layers: the request client, the table model, the main window and its
// dialogs.
#pragma once

#include <QString>

namespace wbtexts {

// Each constant below is an inline constexpr pointer to UTF-8 bytes, so every including file
// shares one definition. t() turns one into a QString through QString::fromUtf8, which decodes the
// Cyrillic text from those bytes; for example, t(kYes) gives the two-letter word for "yes".
inline QString t(const char* utf8) { return QString::fromUtf8(utf8); }

// ---- Request client ---------------------------------------------------------
inline constexpr const char* kPresetAnswer = "ERROR: ошибка взаимодействия с сервером данных";
// Like kPresetAnswer above it, this text starts with the Latin prefix "ERROR: ", which sets both
// apart from the plain status texts that follow.
inline constexpr const char* kNoAnswer = "ERROR: ответ от сервера небыл получен!";
// These five texts report the stages of a request: handed to the server, data being received,
// waiting in the queue, being executed, and the server being ready.
inline constexpr const char* kWaitAnswer = "Ваш запрос передан серверу, подождите ответа...";
inline constexpr const char* kStatusReceiving = "Идет получение данных сервером...";
inline constexpr const char* kStatusInQueue = "Ваш запрос в очереди на выполнение сервера...";
inline constexpr const char* kStatusRunning = "Ваш запрос в процессе выполнения...";
inline constexpr const char* kStatusReady = "Сервер готов к выполнению запросов...";
// The text ends in a space and holds no duration, so a time appended to it reads as the rest of
// the sentence.
inline constexpr const char* kDoneIn = "Запрос выполнен за ";
inline constexpr const char* kSendFailed = "Ошибка отправления данных на сервер";
inline constexpr const char* kHeaderFailed = "Ошибка получения заголовка данных";
inline constexpr const char* kDataFailed = "Ошибка получения данных";
// The text ends with a colon and a space, so whatever is appended reads as the list of offending
// characters.
inline constexpr const char* kNotCp1251 =
    "Текст запроса содержит символы, которых нет в кодировке Windows-1251: ";
// The two socket failures name the Windows socket calls WSAStartup and socket in parentheses after
// the Russian wording.
inline constexpr const char* kSocketStart = "ошибка инициализации сокетов (WSAStartup)";
inline constexpr const char* kSocketCreate = "ошибка создания сокета (socket)";
// The embedded "\r\n" is a Windows line break, so the message shows on two lines: the server is
// unreachable, then the advice to check the user data and server address.
inline constexpr const char* kServerUnreachable =
    "Сервер недоступен,\r\nПроверьте введенные Вами данные о пользователе и IP адрес сервера данных";
inline constexpr const char* kBadHost = "Неверно указано имя сервера, IP адрес";
inline constexpr const char* kStartServerFailed = "Не удалось запустить сервер";
inline constexpr const char* kServerNotStarted = "Сервер не запущен!";
inline constexpr const char* kCommitted = "Состояние зафиксировано";
// This is the only heading in English: a run of dashes and "write at time: ", after which the time
// is meant to follow.
inline constexpr const char* kLogHead = "------------------ write at time: ";

// ---- Table model ---------------------------------------------------------------
inline constexpr const char* kNoTableInfo = "Невозможно получить информацию о базах данных";
inline constexpr const char* kNoStructure = "Ошибка получения структуры БД";
// These five texts name the index kinds: by words, all word beginnings, all word endings, all
// subwords, and the whole value. The wizard's kWizWords to kWizWhole repeat them without the
// leading word "разбивка".
inline constexpr const char* kIndexWords = "разбивка по словам";
inline constexpr const char* kIndexPrefix = "разбивка по всем началам слов";
inline constexpr const char* kIndexSuffix = "разбивка по всем концам слов";
inline constexpr const char* kIndexSubstr = "разбивка по всем подсловам";
inline constexpr const char* kIndexWhole = "значение целиком";
// Both tree captions end in a colon and a space, so a base or group name appended follows
// directly.
inline constexpr const char* kTreeBase = "База: ";
inline constexpr const char* kTreeGroup = "Группа: ";
// The text of kHidden is the word for "no" and that of kYes the word for "yes"; kCreatorOnly reads
// "only by the creator".
inline constexpr const char* kHidden = "нет";
inline constexpr const char* kYes = "да";
inline constexpr const char* kCreatorOnly = "только создателем";
inline constexpr const char* kBadQuery = "Некорректный запрос";
// The escaped quotes put the table name _systemtv in quotation marks. The message names a folder
// called sql as the place of its definition files.
inline constexpr const char* kSystemTvMissing =
    "Файлы определения таблицы \"_systemtv\" не найдены в папке sql";
inline constexpr const char* kSystemTvCreated = "Таблица \"_systemtv\" создана";

// ---- Main window -------------------------------------------------------------------
inline constexpr const char* kCaption = "VORL Creator (макет)";
// Unlike the caption above it, the application title is Latin text.
inline constexpr const char* kAppTitle = "Workbench";
inline constexpr const char* kPageStructureBD = "Структура БД";
inline constexpr const char* kPageStructureDoc = "Структура документа";
// Several button captions here end in spaces, two after kCreateTable and kDropTable, one after
// kSearchF9. The spaces are part of the value, so comparing captions must include them.
inline constexpr const char* kCreateTable = "Создать новую Базу Данных  ";
inline constexpr const char* kDropTable = "Удалить БД  ";
inline constexpr const char* kExport = "Экспорт";
inline constexpr const char* kImport = "Импорт";
inline constexpr const char* kPageQuery = "Запрос";
inline constexpr const char* kPageEdit = "Ввод данных/Редактирование";
inline constexpr const char* kPageInput = "Ввод данных";
inline constexpr const char* kPageList = "Список";
inline constexpr const char* kPagePivot = "Сводная таблица";
// The keys F9, F4 and F2 named in these captions are only text here; nothing in this file binds a
// key.
inline constexpr const char* kSearchF9 = "Поиск - F9 ";
inline constexpr const char* kClearSearch = "Очистить  ";
// Each of the three selection choices begins with a space. They read: only current documents,
// including changed or deleted ones, and only changed or deleted ones.
inline constexpr const char* kSelActual = " только актуальные документы";
inline constexpr const char* kSelIncluding = " включить измененные/удаленные документы";
inline constexpr const char* kSelOnlyUpdated = " только измененные/удаленные документы";
inline constexpr const char* kListSetup = "Настройка ";
inline constexpr const char* kListSave = "Сохранить параметры списка";
inline constexpr const char* kExcel = "Excel";
inline constexpr const char* kWord = "Word";
inline constexpr const char* kSaveChanges = "Сохранить изменения - F4  ";
inline constexpr const char* kSaveNew = "Сохранить новую запись - F2";
inline constexpr const char* kNewDoc = "Очистить/Новая запись";
inline constexpr const char* kClearField = "Очистить поле";
inline constexpr const char* kAddGroup = "Добавить группу";
inline constexpr const char* kDeleteGroup = "Удалить группу";
inline constexpr const char* kDelete = "Удалить";
inline constexpr const char* kDeleteCurrent = "Удалить текущий документ";
inline constexpr const char* kDeleteAllFound = "Удалить все найденные документы";
inline constexpr const char* kViewMode = "Режим просмотра";
inline constexpr const char* kDocInfo = "Сведения о документе";
inline constexpr const char* kMenuConnection = "Соединение";
inline constexpr const char* kMenuLogon = "Подключиться к серверу БД";
inline constexpr const char* kMenuClearServers = "Очистить список серверов";
inline constexpr const char* kMenuUsers = "Пользователи";
// In Qt menu texts the ampersand marks the mnemonic letter, so "&Параметры" shows an underlined
// first letter that Alt with that letter opens. The same holds for kMenuView, kMenuLogFile and
// kMenuHelp.
inline constexpr const char* kMenuParams = "&Параметры";
inline constexpr const char* kMenuViewSettings = "Отображение данных";
inline constexpr const char* kMenuStartup = "Запуска программы";
inline constexpr const char* kMenuCommit = "Фиксировать состояние сервера";
inline constexpr const char* kMenuView = "&Просмотр";
inline constexpr const char* kMenuStatusBar = "Строка статуса";
inline constexpr const char* kMenuStructureWindow = "Окно структуры";
inline constexpr const char* kMenuGroupWindow = "Окно групп";
inline constexpr const char* kMenuLogFile = "&Log файл";
inline constexpr const char* kMenuSearchMode = "Режим поиска";
inline constexpr const char* kMenuDictMode = "Режим \"словарика\"";
inline constexpr const char* kMenuHelp = "&Справка";
inline constexpr const char* kMenuAbout = "О программе";
inline constexpr const char* kMenuHelpFile = "Помощь";
// This is a file name with a Cyrillic stem and a .doc extension, not a message.
inline constexpr const char* kHelpFileName = "Руководство пользователя.doc";
// The message names the Windows call ShellExecute.
inline constexpr const char* kShellFailed = "Немогу выполнить ShellExecute !";
// These six texts are the import kinds: vertical table, horizontal table, delimited file, OLE DB
// source, VRL documents, and subordinate tables (a data schema).
inline constexpr const char* kImportVertical = "Вертикальная таблица";
inline constexpr const char* kImportHorizontal = "Горизонтальная таблица";
inline constexpr const char* kImportDelimited = "Файл с разделителями ";
inline constexpr const char* kImportOleDb = "OLE DB источник";
inline constexpr const char* kImportVrl = "Документ VRL - файлы сервера VORL3";
inline constexpr const char* kImportSchema = "Подчиненные таблицы (схема данных)";
inline constexpr const char* kExportStructure = "Сохранить описание структуры базы в файл";
inline constexpr const char* kExportData = "Выгрузить данные в файл";
inline constexpr const char* kExportSelection = "Выгрузить выборку в базу данных...";
inline constexpr const char* kActiveMode = "Активный режим";
// The text ends with a colon and a space; the window titles gathered under "Windows of later
// versions" below read naturally after it.
inline constexpr const char* kNotYet = "Это окно появится в следующей версии программы: ";
// The two texts surround a base name. For example, kDropConfirm + "Книги" + kDropConfirmTail shows
// the confirmation line ending in the name, then a new line saying all data will be destroyed.
inline constexpr const char* kDropConfirm = "Подвердите удаление базы: ";
inline constexpr const char* kDropConfirmTail = "\r\n все данные будут уничтожены";
// The text has spaces at both ends, so it can sit between a name and a count.
inline constexpr const char* kTotalDocs = " всего документов: ";
// The two literals are joined by the compiler into one string with a "\r\n" between the sentences:
// the base is unavailable, then the application will close.
inline constexpr const char* kOneBazaMissing =
    "База данных не доступна. Обратитесь к администратору базы данных.\r\n"
    "Приложение будет закрыто, приносим свои извинения...";
inline constexpr const char* kFieldName = "Имя поля";
inline constexpr const char* kValue = "Значение";
inline constexpr const char* kDatabase = "База данных: ";
// These are list column headers: the number sign for the row-number column and the word for "sum"
// for a sums column.
inline constexpr const char* kListNumber = "№";
inline constexpr const char* kListSum = "Сумма";
inline constexpr const char* kSheetName = "таблица 1";
// All three messages end in a colon and a space, so a file name appended completes them.
inline constexpr const char* kExportDone = "Файл сохранён: ";
inline constexpr const char* kExportFailed = "Не удалось записать файл: ";
inline constexpr const char* kOpenFailed = "Не удалось открыть файл программой по умолчанию: ";
inline constexpr const char* kWordTitle = "Документы";
inline constexpr const char* kCreateSystemTv = "Создать таблицу \"_systemtv\"";

// ---- Logon dialog TfLogon ----------------------------------------------------------
inline constexpr const char* kLogonCaption = "Вход на сервер";
// These six texts are the logon dialog's labels and buttons: user, password, server, automatic
// connection to this server, enter, and exit.
inline constexpr const char* kLogonUser = "Пользователь";
inline constexpr const char* kLogonPassword = "Пароль";
inline constexpr const char* kLogonServer = "Сервер";
inline constexpr const char* kLogonAuto = "Автоматически подключаться к этому серверу ";
inline constexpr const char* kLogonEnter = "Вход";
inline constexpr const char* kLogonExit = "Выход";

// ---- Start-up settings TSettings --------------------------------------------------
inline constexpr const char* kSettingsCaption = "Параметры запуска программы";
// Both group-box titles have a space at each end.
inline constexpr const char* kSettingsConnection = " Параметры соединения ";
inline constexpr const char* kSettingsView = " Параметры просмотра ";
inline constexpr const char* kSettingsOpenTable = "Открывать при запуске базу";
// These three texts name the start-up modes: standard, working with one base, and dictionary mode.
inline constexpr const char* kSettingsStandard = "Стандартный";
inline constexpr const char* kSettingsOneBase = "Работа с одной базой";
inline constexpr const char* kSettingsDict = "Режим словарика";
inline constexpr const char* kApply = "Применить";
inline constexpr const char* kCancel = "Отмена";

// ---- About window TfHelp ---------------------------------------------------------
inline constexpr const char* kAboutTitle = "VORL Creator 5.0";
// The adjacent literals form one string. The "\n\n" leaves a blank line between the one-line
// description and the list of what the program does.
inline constexpr const char* kAboutText =
    "Рабочее место разработчика и пользователя документальных баз данных VORL.\n\n"
    "Подключение к серверам баз данных, просмотр структуры таблиц, поиск, ввод, "
    "редактирование и удаление документов, создание таблиц, импорт и экспорт данных.";
inline constexpr const char* kClose = "Закрыть";

// ---- Search, result lists and document editing --------------------------------------
inline constexpr const char* kFoundAsk = "По Вашему запросу найдено документов: ";
// kFoundAsk ends in a colon and a space for the count. This question, whether to show the selected
// documents, completes it.
inline constexpr const char* kFoundShow = "Показать отобранные документы?";
inline constexpr const char* kNothingFound = "Нет таких документов!";
// kDocumentOf and kOf frame a position: "Документ " + 3 + " из " + 10 reads "document 3 of 10".
inline constexpr const char* kDocumentOf = "Документ ";
inline constexpr const char* kOf = " из ";
inline constexpr const char* kProgressCaption = "Подождите выполнения операции...";
inline constexpr const char* kProgressBuilding = "Формирование запроса...";
inline constexpr const char* kProgressCancel = "Отменить действие";
// kProgressGot and kProgressGotTail surround a count: "Получено " + 500 + kProgressGotTail reads
// "received 500 documents, building the request...".
inline constexpr const char* kProgressGot = "Получено ";
inline constexpr const char* kProgressGotTail = " документов. Формирование запроса...";
inline constexpr const char* kProgressSending = "Передача запроса серверу...";
inline constexpr const char* kProgressList = "Построение списка...";
inline constexpr const char* kBadDataFormat = "Неверный формат данных";
inline constexpr const char* kFieldOrder = "Неподдерживаемый порядок полей!";
// These two surround a count the same way: "Загружено 120 документов.".
inline constexpr const char* kLoaded = "Загружено ";
inline constexpr const char* kLoadedTail = " документов.";
// The question about building the whole list ends in a space, so an estimate followed by kSeconds
// or kMinutes (each starting with a space) completes it, e.g. "...более 40 сек.".
inline constexpr const char* kWholeList = "Построить весь список? это может занять более ";
inline constexpr const char* kSeconds = " сек.";
inline constexpr const char* kMinutes = " мин.";
// kSumMark is capitalised with an ellipsis, while kSumMarkDialog below is the lower-case word
// alone. Code that matches one spelling will not match the other.
inline constexpr const char* kSumMark = "Сумма...";
inline constexpr const char* kSumMarkDialog = "сумма";
inline constexpr const char* kListSettingsFailed = "Невозможно получить доступ к файлу конфигурации.";
inline constexpr const char* kListSettingsCaption = "Настройка списка";
inline constexpr const char* kListShown = "Показывать";
inline constexpr const char* kListHeader = "Заголовок";
inline constexpr const char* kListWidth = "Ширина";
inline constexpr const char* kListSummed = "Суммировать";
inline constexpr const char* kOk = "OK";
// These three texts open a paragraph and a font tag and leave them open, so the name appended
// becomes their content. The colours are the literal words clRed and clBlue.
inline constexpr const char* kSearchTableLine = "<p align=\"center\"><font color=\"clRed\" face=\"tahoma><b> База данных: ";
inline constexpr const char* kEditTableLine = "<p align=\"Left\"><font color=\"clRed\" face=\"tahoma><b>  База данных: ";
inline constexpr const char* kGroupLine = "<p align=\"Left\"><font color=\"clBlue\">  Группа: ";
inline constexpr const char* kBytes = " байт";
// The "\r\n" splits the refusal into two lines: the user is not the document's creator, then that
// only the creator or the base administrator may change it.
inline constexpr const char* kNotCreator =
    "К сожалению, Вы не являетесь создателем этого документа.\r\n Изменять документ может только его создатель либо "
    "администратор базы.";
inline constexpr const char* kChangesSaved = "Ваши изменения сохранены!";
// This question and kCommitChangesAsk further down ask two different things: writing all data to
// disk, and writing the changes to disk.
inline constexpr const char* kCommitAsk = "Произвести запись всех данных на диск?";
inline constexpr const char* kDataSaved = "Данные сохранены";
inline constexpr const char* kSaveAsk = "Запись изменялась? Сохранить изменения?";
inline constexpr const char* kDeleteAsk = "Текущий документ будет удалён. Продолжить ?";
inline constexpr const char* kDeleteTitle = "Удаление документа";
// The text ends with a full stop and a space, so a reason appended reads as a second sentence.
inline constexpr const char* kDeleteFailed = "Невозможно удалить документ. ";
inline constexpr const char* kDeleted = "Документ удален!";
inline constexpr const char* kDeleteAllAsk = "Текущий список документов будет удалён. Продолжить ?";
// The text opens a quotation mark and does not close it; the base name and the closing quote are
// to come after it.
inline constexpr const char* kBase = "БД \"";
inline constexpr const char* kContinueDelete = "Продолжить удаление?";
inline constexpr const char* kDone = "Операция выполнена!";
inline constexpr const char* kDoneWithErrors = "Операция выполнена с ошибками!";
inline constexpr const char* kCommitChangesAsk = "Произвести запись изменений на диск?";
inline constexpr const char* kSaveFailed = "Не удалось сохранить данные";
inline constexpr const char* kNotClassifier = "Не удалось сохранить данные. Поле не является классификатором";
// Unlike its neighbours, this value is a Latin identifier, "openToEdit", and not a Russian
// message.
inline constexpr const char* kOpenToEdit = "openToEdit";
inline constexpr const char* kTextViewCaption = "Просмотр и редактирование текстовых  данных";
// kFind, kFindNext, kTextAccept and kTextCancel keep trailing spaces as part of their captions.
inline constexpr const char* kFind = "Найти  ";
inline constexpr const char* kFindNext = "Найти следующее... ";
inline constexpr const char* kTextAccept = "Сохранить изменения в БД  ";
inline constexpr const char* kTextCancel = "Не изменять ";
inline constexpr const char* kDataViewCaption = "Двоичные данные";
inline constexpr const char* kDataOpen = "Открыть файл";
inline constexpr const char* kDataSaveToFile = "Сохранить в файл ";
inline constexpr const char* kDataAccept = "Сохранить ";
inline constexpr const char* kDataKeep = "Не изменять данные ";
inline constexpr const char* kDataShow = "Показать";
inline constexpr const char* kDataFileName = "Имя файла";
inline constexpr const char* kEmptyFileName = "Имя файла не может быть пустой строкой";
inline constexpr const char* kDataShowFailed = "Отображение двоичных данных невозможно";
// kDefaultDataName is a file name, "VorlData.bin", and kTempFolder a folder name, "temp"; neither
// is a message.
inline constexpr const char* kDefaultDataName = "VorlData.bin";
inline constexpr const char* kTempFolder = "temp";
inline constexpr const char* kValueWindow = "Список значений";
inline constexpr const char* kDocInfoWindow = "Сведения о документе...";

// ---- Windows of later versions (named in "kNotYet") ------------------------
inline constexpr const char* kMergeWindow = "Объединение баз...";
inline constexpr const char* kOleDbWindow = "Импорт данных из OLE DB источников";
inline constexpr const char* kListSetupWindow = "Настройка списка";
inline constexpr const char* kViewSettingsWindow = "Параметры отображения данных";
inline constexpr const char* kSearchWindow = "Поиск";

// ---- Layout and language: list export, Qt's own texts ------------------------
inline constexpr const char* kExportListCaption = "Сохранить список";
// These two filter names carry no file pattern, unlike kExportDataFilter and the filters with
// patterns further on.
inline constexpr const char* kXlsxFilter = "Книга Excel";
inline constexpr const char* kOdtFilter = "Текстовый документ";
// Qt's own translations (message-box buttons, file dialogs), in the folder
// of Qt's translations.
inline constexpr const char* kQtTranslation = "qtbase_ru";

// ---- Daily use: a lost server, search values, deleting, dropping -----------
inline constexpr const char* kServerGone = "Сервер недоступен: ";
// Three pieces build one message around a field and a value. For example, kBadValueField + "Год" +
// kBadValueValue + "abc" + kBadValueWhy + kHintInt64 reads: field "Год": value "abc" does not suit
// the search: an integer is needed.
inline constexpr const char* kBadValueField = "Поле \"";
inline constexpr const char* kBadValueValue = "\": значение \"";
inline constexpr const char* kBadValueWhy = "\" не подходит для поиска: ";
// This reason says a prefix search (the asterisk) works only in text fields. The hints that follow
// give the expected form of each type with an example.
inline constexpr const char* kPrefixOnlyText = "поиск по началу значения (*) возможен только в текстовых полях.";
inline constexpr const char* kHintInt64 = "Нужно целое число без пробелов и ведущих нулей, например 1869.";
inline constexpr const char* kHintDouble = "Нужно число с десятичной точкой, например 3.5 или 7.0.";
inline constexpr const char* kHintDate = "Нужна дата в виде ДД.ММ.ГГГГ, например 01.02.2003.";
inline constexpr const char* kHintTime = "Нужно время в виде ЧЧ:ММ или ЧЧ:ММ:СС, например 09:05:00.";
// The two parts surround a field name. Two Windows line breaks leave a blank line before the
// explanation, the opening quote comes before the name, and kDeleteNotNullTail starts with the
// closing quote.
inline constexpr const char* kDeleteNotNull =
    "\r\n\r\nДокумент удаляется записью его новой версии, в которой все поля пусты (null), а поле \"";
inline constexpr const char* kDeleteNotNullTail =
    "\" в этой таблице не может быть пустым, поэтому сервер такую версию не принимает. "
    "Документ можно изменить и сохранить (F4); удалять документы можно только в таблицах, "
    "все поля которых допускают пустое значение (null).";
// Unlike the other hints, this one asks for the date and time together in single quotes, separated
// by a space.
inline constexpr const char* kHintDateTime =
    "Нужны дата и время через пробел, в кавычках, например '01.02.2003 09:05:00'.";

// ---- Users window TfUsers ------------------------------------------------------
inline constexpr const char* kUsersCaption = "Учетные записи пользователей";
// These three texts are the users table's column headers: user name, password, and access level.
inline constexpr const char* kUsersNameColumn = "Имя пользователя";
inline constexpr const char* kUsersPasswordColumn = "Пароль";
inline constexpr const char* kUsersLevelColumn = "Уровень доступа";
// The array holds five level names, ordered from no access ("disabled") through viewing, viewing
// and changing, and creating tables, to administrator. std::size gives 5 for it.
inline constexpr const char* kUsersLevels[] = {"Отключен", "Просмотр данных", "Просмотр и изменение данных",
                                               "Создание таблиц", "Администратор"};
// The four button captions keep trailing spaces, two after kUsersDeleteRow and kUsersExit, one
// after the others.
inline constexpr const char* kUsersDeleteRow = "Удалить текущую строку  ";
inline constexpr const char* kUsersAddRow = "Добавить строку ";
inline constexpr const char* kUsersExit = "Выход  ";
inline constexpr const char* kUsersSave = "Сохранить ";
inline constexpr const char* kUsersShowPasswords = "Показывать пароли";
inline constexpr const char* kUsersNoName = "Имя пользователя не указано.";
inline constexpr const char* kUsersNoPassword = "Пароль пользователя не указан.";
inline constexpr const char* kUsersNoLevel = "Уровень доступа не указан.";
inline constexpr const char* kUsersSaved = "Данные сохранены!";
// The message names tab and line feed as examples of the control characters it forbids in names
// and passwords.
inline constexpr const char* kUsersControlChar =
    "Имя и пароль пользователя не могут содержать управляющие символы (табуляцию, перевод строки).";
// The text ends in a question, whether to save the list, after warning that no user in it has the
// administrator level.
inline constexpr const char* kUsersNoAdmin =
    "В списке нет ни одного пользователя с уровнем доступа \"Администратор\": после сохранения "
    "изменять пользователей этого сервера будет некому. Сохранить список?";

// ---- Document history THistory, export of found documents -----------------
inline constexpr const char* kHistoryCreated = "Дата создания";
inline constexpr const char* kHistoryAuthor = "Автор";
// The text starts with a space and ends with a colon; it introduces the document this one was
// created from.
inline constexpr const char* kHistoryBasedOn = " Документ был создан на основе следующего документа:";
inline constexpr const char* kHistoryStep = "Шаг ";
// This filter carries its pattern, *.vrl5, in parentheses after the name.
inline constexpr const char* kExportDataFilter = "Документы VORL (*.vrl5)";

// ---- Design wizard (TCreateMaster) --------------------------------------------
inline constexpr const char* kWizCaption = " Определение структуры документа";
// Each wizard caption here begins with a space, and kWizPageBase also ends with one.
inline constexpr const char* kWizTree = " Структура документа";
inline constexpr const char* kWizPageBase = " Описание базы данных ";
inline constexpr const char* kWizPageHelp = " Справочная информация ";
inline constexpr const char* kWizPageField = " Описание поля ";
inline constexpr const char* kWizPageGroup = " Описание группы";
inline constexpr const char* kWizBaseName = "Имя базы данных";
inline constexpr const char* kWizBaseHelp =
    "Введите имя, под которым база данных будет видна пользователям. Внутреннее имя таблицы, "
    "а также имена полей, групп и индексов мастер создаст сам.";
inline constexpr const char* kWizNextFields = "Далее (определение полей документа)";
// The string is one text in three paragraphs separated by "\n\n": fields outside groups occur once
// per document, repeating fields form groups, and each field needs a type and indexes.
inline constexpr const char* kWizHelpText =
    "Документ базы данных состоит из полей. Поля, которые Вы определите на следующем шаге, не входят "
    "ни в одну группу: в каждом документе они встречаются один раз.\n\nПоля, которые в документе могут "
    "повторяться (например, экземпляры книги с полкой и датой поступления), объединяются в группы; их "
    "Вы определите после полей документа.\n\nДля каждого поля укажите тип и индексы, по которым будет "
    "вестись поиск.";
inline constexpr const char* kWizBack = "Назад";
inline constexpr const char* kWizNext = "Далее";
inline constexpr const char* kWizTopFields = "Определяемые Вами на данном шаге поля не входят ни в одну группу полей";
// The text ends in a colon and a space, so the group name follows; kWizTopFields is its
// counterpart for fields that belong to no group.
inline constexpr const char* kWizGroupFields = "Определяемые Вами на данном шаге поля входят в группу: ";
inline constexpr const char* kWizFieldName = "Имя поля";
inline constexpr const char* kWizFieldType = "Тип поля";
inline constexpr const char* kWizMayBeEmpty = "может не содержать данных";
inline constexpr const char* kWizIndexes = " Описание индексов ";
inline constexpr const char* kWizClusterSize = "(кластер";
inline constexpr const char* kWizMergeMult = "множитель слияния";
inline constexpr const char* kWizPrevField = "Предыдущее поле";
inline constexpr const char* kWizAddField = "Добавить поле";
inline constexpr const char* kWizGroupName = "Имя группы";
inline constexpr const char* kWizNextGroupFields = "Далее (определение полей группы)";
inline constexpr const char* kWizNewGroup = "новая группа";
inline constexpr const char* kWizFinish = "Готово (завершить работу мастера)";
inline constexpr const char* kWizSaveScript = "Сохранить скрипт";
inline constexpr const char* kWizOpenScript = "Открыть скрипт";
inline constexpr const char* kWizExit = "Выход";
inline constexpr const char* kWizDelete = "Удалить";
inline constexpr const char* kWizCreate = "Создать БД";
inline constexpr const char* kWizEmptyBase = "К сожалению, имя базы не может быть пустой строкой...";
inline constexpr const char* kWizEmptyField = "Пожалуйста, введите имя поля...";
inline constexpr const char* kWizNoType = "Тип поля не указан";
inline constexpr const char* kWizOrder =
    "Неверный порядок описания структуры, определите базу данных, группу, а потом поля и индексы";
inline constexpr const char* kWizUnderIndex = "Нельзя добавить поле к индексу, выберите группу а затем добвьте поле";
inline constexpr const char* kWizAdding = "идет добавление поля";
inline constexpr const char* kWizEditing = "идет редактирование поля";
inline constexpr const char* kWizNeedFields = "Определите поля, а уже потом переходите к следующему шагу";
inline constexpr const char* kWizEmptyGroup = "Имя группы не может быть пустой строкой";
inline constexpr const char* kWizNeedFieldsCreate = "Определите поля, а уже потом переходите к созданию базы";
inline constexpr const char* kWizNoServer = "Нет доступных серверов, но Вы можете сохранить описание базы в файл.";
inline constexpr const char* kWizNoBaseName = "Имя Базы не может быть пустой строкой";
// After a line break, the message points the user to the field labelled "Имя БД".
inline constexpr const char* kWizBadRoot =
    "Ошибка в структуре документа.\r\nПожалуйста, проверьте данные в поле \"Имя БД\"";
// The message states the placement rules the text describes: groups only inside a base, fields in
// a base or a group, and indexes in a field of a suitable type, no more than five.
inline constexpr const char* kWizBadDrop =
    "Сюда этот элемент перенести нельзя: группы лежат только в базе, поля - в базе или в группе, "
    "индексы - в поле подходящего типа (не больше пяти).";
inline constexpr const char* kWizScriptFilter = "Скрипт (*.txt *.sql);;Все файлы (*)";
inline constexpr const char* kWizBadScript = "Файл не содержит описания структуры базы: ";
// Field types offered, as the list shows them.
inline constexpr const char* kTypeText = "текст";
// With kTypeText above, these make eight type names: text, integer, number with a point, date,
// time, date and time, binary, and file.
inline constexpr const char* kTypeInt64 = "целое число";
inline constexpr const char* kTypeDouble = "число с точкой";
inline constexpr const char* kTypeDate = "дата";
inline constexpr const char* kTypeTime = "время";
inline constexpr const char* kTypeDateTime = "дата и время";
inline constexpr const char* kTypeBinary = "бинарное";
inline constexpr const char* kTypeFile = "файл";
// Index check boxes (the wizard's node captions are the same, "whole" in lower case).
inline constexpr const char* kWizWords = "по словам";
inline constexpr const char* kWizPrefix = "по всем началам слов";
inline constexpr const char* kWizSuffix = "по всем концам слов";
inline constexpr const char* kWizSubstr = "по всем подсловам";
// kWizWhole is capitalised for the check box and kWizWholeNode is lower case for the tree node, as
// the comment above notes; the other four serve both.
inline constexpr const char* kWizWhole = "Значение целиком";
inline constexpr const char* kWizWholeNode = "значение целиком";

// ---- Index value list TIndexs -------------------------------------------------
inline constexpr const char* kIndexCountFailed = "Ошибка получения индексов. ";
// The two "c" of "cпиcка" are Latin letters, as the program has always shown them.
inline constexpr const char* kIndexListFailed = "Ошибка при получении cпиcка индексов";
// The part of the server's error text for a key that does not fit the field.
inline constexpr const char* kIndexTypeMismatch = "типу поля";
// These four texts are the index list's buttons and file filter: to file, choose, find, and text
// files with .txt.
inline constexpr const char* kIndexToFile = "В файл";
inline constexpr const char* kIndexChoose = "Выбрать";
inline constexpr const char* kIndexFind = "Найти";
inline constexpr const char* kIndexFileFilter = "Текстовые файлы (*.txt)";

// ---- Import kit and the delimited-file import TConverter -------------------
inline constexpr const char* kContinueLoad = "Продолжить загрузку данных?";
inline constexpr const char* kNoFieldsChosen = "Поля документа не выбраны";
inline constexpr const char* kLoadDone = "Загрузка данных завершена!";
inline constexpr const char* kLoadStopped = "Загрузка данных остановлена.";
inline constexpr const char* kLoadCut = "Загрузка данных прервана.";
// Four pieces make one load summary, each starting with a space or a comma: " Сохранено
// документов: 10, не сохранено: 2. Причины записаны в журнал " followed by the log name;
// kLoadNotCommitted can follow.
inline constexpr const char* kLoadStored = " Сохранено документов: ";
inline constexpr const char* kLoadRefused = ", не сохранено: ";
inline constexpr const char* kLoadSeeLog = ". Причины записаны в журнал ";
inline constexpr const char* kLoadNotCommitted = " Запись на диск не выполнена.";
// The two texts frame one log line: "Документ " + 7 + " не сохранен: " + reason.
inline constexpr const char* kLogDocument = "Документ ";
inline constexpr const char* kLogNotStored = " не сохранен: ";
inline constexpr const char* kLogStart = "Начало загрузки: ";
inline constexpr const char* kLoadRunning = "Идет загрузка данных. Сначала остановите её (\"Остановить\").";
inline constexpr const char* kServerErrorState = "сервер в состоянии ошибки, требуется перезагрузка";
// kRun and kStop each end in two spaces. kLoadRunning quotes the stop button's word without those
// spaces.
inline constexpr const char* kRun = "Выполнить  ";
inline constexpr const char* kStop = "Остановить  ";
inline constexpr const char* kConverterCaption = "Загрузка данных из файлов с разделителями";
inline constexpr const char* kConverterFile = "Файл";
inline constexpr const char* kConverterOpen = "Открыть";
inline constexpr const char* kConverterPreview = "Просмотр";
inline constexpr const char* kFieldDelimiter = "Разделитель полей";
inline constexpr const char* kRecordDelimiter = "Разделитель записей";
inline constexpr const char* kCharCode = "Код символа";
inline constexpr const char* kLogAnswers = "Вести журнал добавления";
// The encoding choices are the names Windows-1251 and UTF-8 as shown to the user.
inline constexpr const char* kSourceEncoding = "Кодировка файла";
inline constexpr const char* kEncodingCp1251 = "Windows-1251";
inline constexpr const char* kEncodingUtf8 = "UTF-8";
inline constexpr const char* kBadDelimiter = "Неверный тип разделителя";
inline constexpr const char* kFileUnreadable = "Не удалось открыть файл ";
// kSaving and kSavingKb frame a progress line: " Идет сохранение, обработано: 120 Kb., добавлено
// 35".
inline constexpr const char* kSaving = " Идет сохранение, обработано: ";
inline constexpr const char* kSavingKb = " Kb., добавлено ";
inline constexpr const char* kConvertErrors = " При конвертации данных возникают ошибки!";
inline constexpr const char* kWritingToDisk = " Идет сохранение, запись данных на диск";
// %1 is the line, %2 the column and %3 the character, in Qt's QString::arg numbering.
inline constexpr const char* kBadUtf8 = "строка %1, столбец %2: неверная последовательность UTF-8";
inline constexpr const char* kNoCp1251 = "строка %1, столбец %2: символ \"%3\" нельзя записать в кодировке Windows-1251";
// The log file names here and in kExcelLoadLog, kGtLoadLog, kVrlLoadLog, kUnionLog and kAdoLoadLog
// each belong to one import.
inline constexpr const char* kTxtLoadLog = "txtLoad.log";

// ---- Clipboard imports TLoadFromExcel and TfGorTable ---------------------
inline constexpr const char* kPasteClipboard = "Вставить данные из буфера обмена ";
inline constexpr const char* kSaveTemplate = "Сохранить шаблон";
inline constexpr const char* kOpenTemplate = "Открыть шаблон";
inline constexpr const char* kHelpButton = "Справка";
// Again two filter entries split by ";;": templates with .txt, and all files.
inline constexpr const char* kTemplateFilter = "Шаблоны (*.txt);;Все файлы (*)";
inline constexpr const char* kReadingData = "Идет чтение данных...";
inline constexpr const char* kDeleteColumn = "Удалить текущий столбец";
inline constexpr const char* kDeleteRow = "Удалить текущую строку";
inline constexpr const char* kAddColumn = "Добавить столбец";
inline constexpr const char* kAddRow = "Добавить строку";
inline constexpr const char* kClearCell = "Очистить ячейку";
inline constexpr const char* kBadFileFormat = "Неверный формат файла";
inline constexpr const char* kSavingRows = " Идет сохранение, обработано строк: ";
inline constexpr const char* kTemplateUnwritable = "Не удалось записать файл ";
inline constexpr const char* kExcelLoadLog = "ExcelLoad.log";
inline constexpr const char* kGtLoadLog = "GtLoad.log";
inline constexpr const char* kExportHelpCaption = " Справочная информация...";
// The help is one string of numbered steps separated by "\n", with a blank line before the list
// and before the closing advice about data copied from web pages.
inline constexpr const char* kExcelHelp =
    "Загрузка вертикальной таблицы (одна строка таблицы - один документ):\n\n"
    "1. Скопируйте данные в буфер обмена (например, выделите ячейки в электронной таблице и нажмите Ctrl+C).\n"
    "2. Нажмите \"Вставить данные из буфера обмена\".\n"
    "3. В первой строке таблицы сопоставьте столбцам поля документа: щелкните ячейку и выберите поле.\n"
    "4. Лишние столбцы и строки удалите, недостающие столбцы добавьте через меню правой кнопки мыши.\n"
    "5. Нажмите \"Выполнить\".\n\n"
    "Данные с веб-страницы лучше сначала скопировать в электронную таблицу, а уже из нее - в буфер обмена.";
// This help has the same layout. Its third step covers repeating blocks and how many rows lie
// between them.
inline constexpr const char* kGorHelp =
    "Загрузка горизонтальной таблицы: каждый документ описан блоком строк \"поле - значение\", "
    "блоки могут повторяться один за другим.\n\n"
    "1. Скопируйте данные в буфер обмена.\n"
    "2. Нажмите \"Вставить данные из буфера обмена\".\n"
    "3. Для строк первого блока выберите поле базы данных и номер столбца с данными; "
    "если блоки повторяются, отметьте \"Повторяющиеся таблицы\" и укажите, через сколько строк начинается следующий блок.\n"
    "4. Лишние столбцы и строки удалите, недостающие добавьте через меню правой кнопки мыши.\n"
    "5. Нажмите \"Выполнить\".";
inline constexpr const char* kExcelCaption = "Загрузка данных";
inline constexpr const char* kGorCaption = "Горизонтальные таблицы...";
inline constexpr const char* kGorFieldColumn = "Поле базы данных";
inline constexpr const char* kGorDataColumn = "Данные №";
inline constexpr const char* kGorRemoveBlank = "Удалить пустые значения";
inline constexpr const char* kGorRepeated = "Повторяющиеся таблицы";
inline constexpr const char* kGorGap = "Кол-во строк до начала следующей \"таблицы\" (между таблицами)";
inline constexpr const char* kGorFill = "Заполнить таблицу";
inline constexpr const char* kGorNoFields = "Поля не выбраны";
// %1 is the row number and %2 the field name, which the text places in quotation marks.
inline constexpr const char* kGorNoDataNumber = "Строка %1 (поле \"%2\"): не указан номер столбца с данными";
inline constexpr const char* kGorBadGap =
    "Неверное количество строк между таблицами: блок с промежутком должен занимать хотя бы одну строку";


// ---- The dictionary search window and its document view ----
inline constexpr const char* kDictTitle = "Поиск";
// kDictSearch has the same text as kDictTitle, the word for "search".
inline constexpr const char* kDictSearch = "Поиск";
inline constexpr const char* kDictNormalMode = "Обычный режим";
// The three pane hints start with a space and name the keys F9, F3 and esc.
inline constexpr const char* kDictPaneSearch = " F9 - поиск ";
inline constexpr const char* kDictPaneClear = " F3 - очистить";
inline constexpr const char* kDictPaneMinimise = " esc - свернуть";
inline constexpr const char* kDictClear = "Очистить";
inline constexpr const char* kDictChangeIndex = "Сменить индекс...";
// The title opens a parenthesis for the field name; the closing one is not in the text.
inline constexpr const char* kDictKeysTitle = "Список значений поля (";
// The text is the same as kIndexCountFailed, ending in a full stop and a space for the reason.
inline constexpr const char* kDictCountFailed = "Ошибка получения индексов. ";
// The two "c" of "cпиcка" are Latin letters, as the message has always been.
inline constexpr const char* kDictKeysFailed = "Ошибка при получении cпиcка индексов";
inline constexpr const char* kViewTitle = "Просмотр данных";
inline constexpr const char* kViewPageEdit = "Просмотр/Редактирование";

// ---- The VRL file import ----
inline constexpr const char* kVrlCaption = "Загрузка данных из VRL файлов";
// These four texts label the VRL import: Win encoding, a full event log, and two progress lines
// with leading spaces.
inline constexpr const char* kVrlWinEncoding = "Win кодировка";
inline constexpr const char* kVrlFullLog = "Вести полный журнал событий";
inline constexpr const char* kVrlSaving = " Идет сохранение, добавлено ";
inline constexpr const char* kVrlWritingToDisk = " Идет сохранение, запись данных на диск, подождите...";
inline constexpr const char* kVrlProcessDone = "Процесс выполнен";
// %1 is the document, %2 the group instance number and %3 its upper bound. For example, %3 = 4
// with %2 = 7 reads: instance 7 outside the range 1 to 4.
inline constexpr const char* kVrlBadInstance =
    "документ %1: номер экземпляра группы %2 вне допустимых пределов (от 1 до %3)";
// The tail matches kNoCp1251 and kAdoNoCp1251, but here %1 is the document and %2 the character.
inline constexpr const char* kVrlNoCp1251 = "документ %1: символ \"%2\" нельзя записать в кодировке Windows-1251";
inline constexpr const char* kVrlLoadLog = "vrlLoad.log";

// ---- Copying a selection into another table (TSimpleUnion) ----
inline constexpr const char* kUnionCreate = "Создать новую структуру";
// The row-editing buttons carry trailing spaces like those of the users window.
inline constexpr const char* kUnionAutofill = "Автозаполнение";
inline constexpr const char* kUnionAddRow = "Добавить строку ";
inline constexpr const char* kUnionDeleteRow = "Удалить строку ";
inline constexpr const char* kUnionClearCell = "Очистить ячейку";
inline constexpr const char* kUnionSourceColumn = "Поле исходного документа";
// This column header is the literal text "F(.)"; the others name the source field, the result
// field, and the first document's data.
inline constexpr const char* kUnionHiddenColumn = "F(.)";
inline constexpr const char* kUnionDestinationColumn = "Поле результирующего документа";
inline constexpr const char* kUnionSampleColumn = "Данные первого документа";
// kUnionDestination ends in a colon and a space for a base name; kUnionNoDestination is the
// parenthesised prompt shown in its place.
inline constexpr const char* kUnionDestination = "Результирующая база данных: ";
inline constexpr const char* kUnionNoDestination = "(выберите базу данных)";
inline constexpr const char* kUnionBadQuery = "Неправильный запрос!";
// The "\r\n" puts the question whether to continue loading on a line of its own after the report
// that the first record failed.
inline constexpr const char* kUnionFirstRefused =
    "При добавлении первой записи произошла ошибка!\r\nПродолжить загрузку остальных данных?";
// The part of the server's refusal of an answer longer than it sends.
inline constexpr const char* kUnionAnswerTooLong = "ответ длиннее ";
inline constexpr const char* kUnionLog = "selectionCopy.log";

// ---- The SQL source import TLoadAdo and its connection dialog ----
inline constexpr const char* kAdoBuild = "Построить";
// kAdoConnection and the group title that follows it, which has spaces at both ends, label the
// connection string and the query text.
inline constexpr const char* kAdoConnection = "Строка соединения";
inline constexpr const char* kAdoQueryGroup = " Строка запроса к источнику ";
inline constexpr const char* kAdoLoadLog = "adoLoad.log";
inline constexpr const char* kAdoTemplateFilter = "Шаблоны запроса (*.ini);;Все файлы (*)";
// The quoted word in this message is the text of kAdoBuild, the button it tells the user to press.
inline constexpr const char* kAdoNoConnection = "Источник данных не задан: нажмите \"Построить\"";
inline constexpr const char* kAdoNoQuery = "Строка запроса к источнику пуста";
inline constexpr const char* kAdoOpenFailed = "Не удалось подключиться к источнику данных: ";
inline constexpr const char* kAdoQueryFailed = "Ошибка выполнения запроса к источнику: ";
inline constexpr const char* kAdoReading = " Идет чтение источника...";
// The text ends in a colon and a space, so the driver name follows.
inline constexpr const char* kAdoNoDriver = "драйвер не установлен: ";
// One value that cannot become its field's value: record, column number
// and name, then the reason.
inline constexpr const char* kAdoBadValue = "запись %1, столбец %2 (%3): %4";
// Both texts fit as the reason that kAdoBadValue's %4 describes: %1 is the character or value, and
// %2 in kAdoNotType is the type.
inline constexpr const char* kAdoNoCp1251 = "символ \"%1\" нельзя записать в кодировке Windows-1251";
inline constexpr const char* kAdoNotType = "значение \"%1\" нельзя преобразовать в тип %2";
inline constexpr const char* kSqlDialogTitle = "Подключение к источнику данных";
// These are the connection dialog's labels: driver, database file, browse, server, port, database,
// user, password, an ODBC source or connection string, and extra options.
inline constexpr const char* kSqlDriver = "Драйвер";
inline constexpr const char* kSqlFile = "Файл базы данных";
inline constexpr const char* kSqlBrowse = "Обзор...";
inline constexpr const char* kSqlHost = "Сервер";
inline constexpr const char* kSqlPort = "Порт";
inline constexpr const char* kSqlDatabase = "База данных";
inline constexpr const char* kSqlUser = "Пользователь";
inline constexpr const char* kSqlPassword = "Пароль";
inline constexpr const char* kSqlDsn = "Источник (DSN) или строка подключения ODBC";
inline constexpr const char* kSqlOptions = "Дополнительные параметры";
// kSqlTest is the test button, kSqlTestOk its success message, and kSqlNoDrivers reports that no
// Qt SQL drivers were found.
inline constexpr const char* kSqlTest = "Проверить подключение";
inline constexpr const char* kSqlTestOk = "Подключение выполнено";
inline constexpr const char* kSqlNoDrivers = "Драйверы баз данных Qt SQL не найдены";

}  // namespace wbtexts
