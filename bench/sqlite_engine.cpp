// SQLite for the benchmark: schema, loading, replacing and the questions.
#include "sqlite_engine.h"

#include <sqlite3.h>

#include <filesystem>

#include "client/loopback.h"
#include "process/child_process.h"

namespace bench {
namespace {

// SQLITE_DONE and SQLITE_ROW are normal step results, not errors. Without a handle the message
// comes from the code alone.
void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw EngineError(std::string("SQLite ") + what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
}

void exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  // sqlite3_exec runs every statement of a semicolon-separated script; its error text is allocated
  // by SQLite and must be freed with sqlite3_free.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string m = message ? message : "?";
    sqlite3_free(message);
    throw EngineError("SQLite: " + m + " in: " + sql.substr(0, 200));
  }
}

// Owns one prepared statement; the bind methods return *this so a lookup is bound and run in one
// expression.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr), "prepare");
  }
  ~Statement() { sqlite3_finalize(s_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& text(int i, const std::string& v) {
    // SQLITE_STATIC does not copy: the string must stay alive until the statement is reset.
    // Callers bind and step within one full expression or keep the value in a named local, and
    // reset also clears the bindings.
    check(db_, sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC), "bind");
    return *this;
  }
  Statement& integer(int i, int64_t v) {
    check(db_, sqlite3_bind_int64(s_, i, v), "bind");
    return *this;
  }
  Statement& real(int i, double v) {
    check(db_, sqlite3_bind_double(s_, i, v), "bind");
    return *this;
  }
  // True while a row is ready and false at the end; any error throws through check.
  bool step() {
    int rc = sqlite3_step(s_);
    check(db_, rc, "step");
    return rc == SQLITE_ROW;
  }
  int64_t column(int i) { return sqlite3_column_int64(s_, i); }
  // Reads a column as text (so that the row is really fetched); its length.
  size_t textColumn(int i) {
    // Asking for the text makes SQLite convert the value; the byte count then gives its length.
    sqlite3_column_text(s_, i);
    return static_cast<size_t>(sqlite3_column_bytes(s_, i));
  }
  // Clearing the bindings after each use stops a statement from keeping pointers to strings that
  // are gone.
  void reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  // For statements that return no rows: one step, then reset for the next use.
  void run() {
    step();
    reset();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

sqlite3* open(const std::string& file, uint64_t cacheKiB) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves the connection without its own locking, so each connection must be used from
  // one thread at a time.
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string m = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close_v2(db);
    throw EngineError("SQLite open: " + m);
  }
  // A negative cache_size is read in KiB: cacheKiB 65536 gives -65536, a 64 MiB cache. The busy
  // timeout lets readers and the writer wait up to 60 seconds for a lock instead of failing.
  exec(db, "PRAGMA cache_size = -" + std::to_string(cacheKiB) +
               "; PRAGMA synchronous = NORMAL; PRAGMA busy_timeout = 60000;");
  return db;
}

// Double quotes make the word an FTS5 string, so characters that FTS5 would parse as operators are
// taken as text: gal becomes "gal".
std::string ftsWord(const std::string& w) { return "\"" + w + "\""; }

class SqliteSession : public Session {
 public:
  SqliteSession(const std::string& file, uint64_t cacheKiB, const IdentifierMap& ids, const Corpus& corpus)
      : db_(open(file, cacheKiB)), ids_(ids), corpus_(corpus) {}
  ~SqliteSession() override { sqlite3_close_v2(db_); }

  std::vector<int64_t> run(const Query& raw) override {
    Query q = toUtf8(raw);
    std::vector<int64_t> found;
    // Reads every row's column 0 as an id, resets the statement and maps the ids through
    // ids_.numbers with the corpus.
    auto collect = [&](Statement& s) {
      std::vector<uint64_t> rows;
      while (s.step()) rows.push_back(static_cast<uint64_t>(s.column(0)));
      s.reset();
      found = ids_.numbers(rows, corpus_);
    };
    switch (q.kind) {
      case QueryKind::point: collect(point_.integer(1, q.number)); break;
      case QueryKind::rareWord:
      // The temporary from ftsWord lives until the end of the full expression, which covers the
      // whole collect call and its reset.
      case QueryKind::commonWord: collect(body_.text(1, ftsWord(q.word))); break;
      case QueryKind::titlePrefix: {
        // The trailing * makes an FTS5 prefix query, served by the title table's prefix indexes
        // for prefixes of 2 to 4 characters.
        std::string match = ftsWord(q.prefix) + "*";
        collect(title_.text(1, match));
        break;
      }
      case QueryKind::dateRange: {
        std::string from = q.from.isoDateText(), to = q.to.isoDateText();
        collect(dates_.text(1, from).text(2, to));
        break;
      }
      case QueryKind::combination: {
        std::string match = ftsWord(q.word) + " AND " + ftsWord(q.word2);
        // UNION merges the full-text rowids with the author's ids and drops duplicates.
        collect(combination_.text(1, match).text(2, q.author));
        break;
      }
      case QueryKind::keyword: collect(keyword_.text(1, q.keyword)); break;
      case QueryKind::get100: {
        // One prepared lookup per document, as SQLite's documentation
        // advises over building a statement per question.
        size_t bytes = 0;
        for (uint64_t index : q.indexes) {
          const auto id = static_cast<int64_t>(ids_.current(index));
          document_.integer(1, id);
          while (document_.step()) {
            found.push_back(document_.column(0));
            // Columns 1 to 5 are title, author, body, published and price; column 0, the number,
            // is what the answer holds.
            for (int c = 1; c <= 5; ++c) bytes += document_.textColumn(c);
          }
          document_.reset();
          documentKeywords_.integer(1, id);
          while (documentKeywords_.step()) bytes += documentKeywords_.textColumn(0);
          documentKeywords_.reset();
        }
        // Throws when the documents were asked for but not one text byte came back.
        if (bytes == 0 && !q.indexes.empty()) throw EngineError("SQLite read no document text");
        break;
      }
    }
    return found;
  }

 private:
  sqlite3* db_;
  const IdentifierMap& ids_;
  const Corpus& corpus_;
  // These members are initialised in declaration order after db_, so db_ must stay declared above
  // them. The destructor closes db_ before they finalize; sqlite3_close_v2 defers the close until
  // the last statement is finalized.
  Statement point_{db_, "SELECT id FROM catalogue WHERE number = ?"};
  Statement body_{db_, "SELECT rowid FROM catalogue_body WHERE catalogue_body MATCH ?"};
  Statement title_{db_, "SELECT rowid FROM catalogue_title WHERE catalogue_title MATCH ?"};
  Statement dates_{db_, "SELECT id FROM catalogue WHERE published BETWEEN ? AND ?"};
  Statement combination_{db_,
                         "SELECT rowid FROM catalogue_body WHERE catalogue_body MATCH ? "
                         "UNION SELECT id FROM catalogue WHERE author = ?"};
  // Served by the (keyword, id) index without touching the table.
  Statement keyword_{db_, "SELECT id FROM keyword WHERE keyword = ?"};
  Statement document_{db_, "SELECT number, title, author, body, published, price FROM catalogue WHERE id = ?"};
  Statement documentKeywords_{db_, "SELECT keyword FROM keyword WHERE id = ?"};
};

}  // namespace

SqliteEngine::SqliteEngine(const Corpus& corpus, std::string folder, uint64_t cacheKiB)
    : corpus_(corpus), folder_(std::move(folder)), file_(folder_ + "/catalogue.sqlite"), cacheKiB_(cacheKiB) {}

SqliteEngine::~SqliteEngine() { stop(); }

void SqliteEngine::start() {
  namespace fs = std::filesystem;
  // Deletes everything already in the folder, so each start begins from an empty database.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  db_ = open(file_, cacheKiB_);
  // Automatic checkpoints are off, so the WAL grows until a commit point or settle checkpoints it.
  exec(db_, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
  // The FTS5 tables are external-content: they store only the index and read text from catalogue
  // by id. The triggers keep them in step; the update trigger first removes the old title and body
  // with the 'delete' command, which needs the old values, then adds the new ones.
  exec(db_,
       "CREATE TABLE catalogue(id INTEGER PRIMARY KEY, number INTEGER NOT NULL, title TEXT NOT NULL, "
       "author TEXT NOT NULL, body TEXT NOT NULL, published TEXT NOT NULL, price REAL NOT NULL);"
       "CREATE UNIQUE INDEX catalogue_number ON catalogue(number);"
       "CREATE INDEX catalogue_author ON catalogue(author);"
       "CREATE INDEX catalogue_published ON catalogue(published);"
       "CREATE INDEX catalogue_price ON catalogue(price);"
       "CREATE TABLE keyword(id INTEGER NOT NULL, keyword TEXT NOT NULL);"
       "CREATE INDEX keyword_keyword ON keyword(keyword, id);"
       "CREATE INDEX keyword_id ON keyword(id);"
       "CREATE VIRTUAL TABLE catalogue_title USING fts5(title, content='catalogue', content_rowid='id', "
       "tokenize='unicode61 remove_diacritics 0', prefix='2 3 4');"
       "CREATE VIRTUAL TABLE catalogue_body USING fts5(body, content='catalogue', content_rowid='id', "
       "tokenize='unicode61 remove_diacritics 0');"
       "CREATE TRIGGER catalogue_added AFTER INSERT ON catalogue BEGIN "
       "INSERT INTO catalogue_title(rowid, title) VALUES (new.id, new.title); "
       "INSERT INTO catalogue_body(rowid, body) VALUES (new.id, new.body); END;"
       "CREATE TRIGGER catalogue_changed AFTER UPDATE ON catalogue BEGIN "
       "INSERT INTO catalogue_title(catalogue_title, rowid, title) VALUES ('delete', old.id, old.title); "
       "INSERT INTO catalogue_body(catalogue_body, rowid, body) VALUES ('delete', old.id, old.body); "
       "INSERT INTO catalogue_title(rowid, title) VALUES (new.id, new.title); "
       "INSERT INTO catalogue_body(rowid, body) VALUES (new.id, new.body); END;");
}

// The loader's statements, prepared once for the whole run.
struct SqliteEngine::Writers {
  // Prepared on the first write, after start has created the tables these statements name.
  explicit Writers(sqlite3* db)
      : insert(db, "INSERT INTO catalogue(id, number, title, author, body, published, price) VALUES (?, ?, ?, ?, ?, ?, ?)"),
        update(db, "UPDATE catalogue SET title = ?, body = ?, price = ? WHERE id = ?"),
        dropKeywords(db, "DELETE FROM keyword WHERE id = ?"),
        addKeyword(db, "INSERT INTO keyword(id, keyword) VALUES (?, ?)") {}
  Statement insert, update, dropKeywords, addKeyword;
};

// One transaction per batch. Replacing updates the row, which fires the FTS trigger, then drops
// and re-adds the entry's keywords; loading takes the next identifier and records its corpus
// index.
void SqliteEngine::write(const Batch& batch, bool commitPoint, bool replacing) {
  if (!writers_) writers_ = std::make_unique<Writers>(db_);
  Writers& w = *writers_;
  exec(db_, "BEGIN");
  for (const CatalogueEntry& e : batch.utf8) {
    int64_t id;
    if (replacing) {
      id = static_cast<int64_t>(ids_.current(e.index));
      w.update.text(1, e.title).text(2, e.body).real(3, e.price).integer(4, id).run();
      w.dropKeywords.integer(1, id).run();
    } else {
      id = static_cast<int64_t>(nextId_++);
      std::string date = e.isoDateText();
      w.insert.integer(1, id).integer(2, e.number).text(3, e.title).text(4, e.author).text(5, e.body);
      // `date` is a named local because the SQLITE_STATIC binding must outlive the run call.
      w.insert.text(6, date).real(7, e.price).run();
      ids_.assign(static_cast<uint64_t>(id), e.index);
    }
    for (const std::string& k : e.keywords) w.addKeyword.integer(1, id).text(2, k).run();
  }
  exec(db_, "COMMIT");
  // TRUNCATE checkpoints the WAL into the database file and cuts the WAL file to zero bytes.
  if (commitPoint) exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
}

void SqliteEngine::load(const Batch& batch, bool commitPoint) { write(batch, commitPoint, false); }
void SqliteEngine::replace(const Batch& batch, bool commitPoint) { write(batch, commitPoint, true); }

std::unique_ptr<Session> SqliteEngine::session() { return std::make_unique<SqliteSession>(file_, cacheKiB_, ids_, corpus_); }

void SqliteEngine::settle() { exec(db_, "ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);"); }

// The database file alone; the WAL is reported by logBytes.
uint64_t SqliteEngine::diskBytes() const { return vorl::treeBytes(file_); }

uint64_t SqliteEngine::logBytes() const { return vorl::treeBytes(file_ + "-wal"); }

std::string SqliteEngine::describe() const {
  // The cache size is shown in whole MiB, rounded down.
  return std::string("SQLite ") + sqlite3_libversion() +
         " in process; WAL, synchronous=NORMAL, " + std::to_string(cacheKiB_ / 1024) +
         " MiB page cache per connection, automatic checkpoints off and "
         "wal_checkpoint(TRUNCATE) at each commit point; FTS5 (unicode61, no diacritic folding) on title "
         "with prefix indexes 2,3,4 and on body; B-tree indexes on number, author, date, price, and "
         "(keyword, id) on the keyword table; a transaction per batch with statements prepared once; ANALYZE "
         "and a checkpoint before the questions; one connection per client, its statements prepared once "
         "(reading 100 documents: one prepared lookup per document)";
}

void SqliteEngine::stop() {
  // The statements are finalized before the connection closes; db_ is set to null so the
  // destructor after an explicit stop does nothing.
  writers_.reset();
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

}  // namespace bench
