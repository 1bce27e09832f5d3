// PostgreSQL for the benchmark: the private cluster, schema, loading,
// replacing and the questions.
#include "postgres_engine.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

#include "process/child_process.h"

namespace bench {
namespace {

// Owns one PGresult and clears it when the scope ends, so results are freed on every path,
// including when checkResult throws; copying is deleted so PQclear runs exactly once per result.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return r_; }

 private:
  PGresult* r_;
};

// Accepts both success kinds, because commands report PGRES_COMMAND_OK and SELECT or SHOW report
// PGRES_TUPLES_OK. Any other status throws with the connection's last error text, labelled by
// `what`.
void checkResult(pg_conn* c, const Result& r, const std::string& what) {
  ExecStatusType s = PQresultStatus(r.get());
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
    throw EngineError("PostgreSQL " + what + ": " + PQerrorMessage(c));
  }
}

// Runs `sql` with no parameters; the error label keeps only the first 120 characters so long
// schema or VALUES statements stay readable in messages.
void exec(pg_conn* c, const std::string& sql) {
  Result r(PQexec(c, sql.c_str()));
  checkResult(c, r, sql.substr(0, 120));
}

pg_conn* connect(const std::string& info) {
  pg_conn* c = PQconnectdb(info.c_str());
  // The message is copied before PQfinish, because the text belongs to the connection that
  // PQfinish releases; the failed connection is still finished so it is not leaked.
  if (PQstatus(c) != CONNECTION_OK) {
    std::string m = PQerrorMessage(c);
    PQfinish(c);
    throw EngineError("PostgreSQL connection: " + m);
  }
  // Makes every commit on this connection return without waiting for the WAL flush; load and
  // replace turn it back on for single transactions with SET LOCAL. The result is cleared
  // unchecked.
  Result r(PQexec(c, "SET synchronous_commit = off"));
  return c;
}

// A text[] literal of the keywords.
std::string arrayLiteral(const std::vector<std::string>& items) {
  // Each element is double-quoted, with quote and backslash escaped by a backslash: {"ab","c\"d"}.
  // The literal then passes through copyField in load, which doubles those backslashes again, so
  // a\"b reaches COPY as a\\"b.
  std::string a = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) a += ",";
    a += "\"";
    for (char ch : items[i]) {
      if (ch == '"' || ch == '\\') a += '\\';
      a += ch;
    }
    a += "\"";
  }
  return a + "}";
}

// A value in COPY's text format: backslash, tab, newline and carriage
// return escaped.
std::string copyField(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
  return out;
}

// Sends `rows` (COPY text format) through `copy`, a COPY ... FROM STDIN.
void copyIn(pg_conn* c, const std::string& copy, const std::string& rows) {
  {
    // Scoped so the start result is cleared before the data is sent; the connection must be in
    // COPY_IN state, or the statement failed.
    Result start(PQexec(c, copy.c_str()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
      throw EngineError(std::string("PostgreSQL COPY: ") + PQerrorMessage(c));
    }
  }
  // Both calls return 1 on success; PQputCopyEnd with a null message ends the copy normally rather
  // than aborting it.
  if (PQputCopyData(c, rows.data(), static_cast<int>(rows.size())) != 1 || PQputCopyEnd(c, nullptr) != 1) {
    throw EngineError(std::string("PostgreSQL COPY data: ") + PQerrorMessage(c));
  }
  // The result after the end of data carries the COPY's own outcome, such as a constraint
  // violation.
  Result end(PQgetResult(c));
  checkResult(c, end, "COPY");
  while (PGresult* more = PQgetResult(c)) PQclear(more);
}

// Runs `sql` with text parameters.
void run(pg_conn* c, const std::string& sql, const std::vector<std::string>& params) {
  // The pointers refer into `params`, which outlives the call. Null types let the server infer
  // each parameter's type from its use or cast; all values travel as text.
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  Result r(PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
  checkResult(c, r, sql.substr(0, 120));
}

// A reading client with its own connection; the statements are prepared once here, then each run
// binds the question's text values and turns the returned ids into answers.
class PostgresSession : public Session {
 public:
  PostgresSession(const std::string& info, const IdentifierMap& ids, const Corpus& corpus)
      : c_(connect(info)), ids_(ids), corpus_(corpus) {
    // Statement names here must match the names passed to call in run.
    prepare("point", "SELECT id FROM catalogue WHERE number = $1::bigint");
    prepare("word", "SELECT id FROM catalogue WHERE body_words @@ to_tsquery('simple', $1)");
    prepare("prefix", "SELECT id FROM catalogue WHERE title_words @@ to_tsquery('simple', $1)");
    prepare("dates", "SELECT id FROM catalogue WHERE published BETWEEN $1::date AND $2::date");
    prepare("combination",
            "SELECT id FROM catalogue WHERE body_words @@ to_tsquery('simple', $1) "
            "OR author = $2");
    prepare("keyword", "SELECT id FROM catalogue WHERE keywords @> ARRAY[$1::text]");
    prepare("get",
            "SELECT id, number, title, author, body, published, price, keywords FROM catalogue "
            "WHERE id = ANY($1::int[])");
  }
  ~PostgresSession() override { PQfinish(c_); }

  // Every kind except get100 goes through ids(), which reads the id column and maps it through
  // ids_.numbers with the corpus.
  std::vector<int64_t> run(const Query& raw) override {
    Query q = toUtf8(raw);
    switch (q.kind) {
      case QueryKind::point: return ids(call("point", {std::to_string(q.number)}));
      case QueryKind::rareWord:
      case QueryKind::commonWord: return ids(call("word", {q.word}));
      // The :* suffix makes to_tsquery match any lexeme starting with the prefix: "gal" becomes
      // "gal:*".
      case QueryKind::titlePrefix: return ids(call("prefix", {q.prefix + ":*"}));
      case QueryKind::dateRange: return ids(call("dates", {q.from.isoDateText(), q.to.isoDateText()}));
      // The & joins both words in one tsquery, so a row matches when its body holds both words or
      // its author equals q.author.
      case QueryKind::combination: return ids(call("combination", {q.word + " & " + q.word2, q.author}));
      case QueryKind::keyword: return ids(call("keyword", {q.keyword}));
      case QueryKind::get100: {
        // Builds an int[] literal of the current identifiers of the requested corpus indexes, such
        // as {3,17,42}, sent as the single $1 of the prepared "get".
        std::string list = "{";
        for (size_t i = 0; i < q.indexes.size(); ++i) {
          list += (i ? "," : "") + std::to_string(ids_.current(q.indexes[i]));
        }
        PGresult* r = call("get", {list + "}"});
        std::vector<int64_t> found;
        // Only column 1, the number, is collected; the other columns are fetched but not read
        // here. These rows do not go through ids().
        for (int row = 0; row < PQntuples(r); ++row) found.push_back(std::stoll(PQgetvalue(r, row, 1)));
        PQclear(r);
        return found;
      }
    }
    return {};
  }

 private:
  void prepare(const char* name, const char* sql) {
    Result r(PQprepare(c_, name, sql, 0, nullptr));
    checkResult(c_, r, std::string("prepare ") + name);
  }
  // Anything but a row set throws. The caller owns the returned result and must PQclear it, as
  // ids() and get100 do.
  PGresult* call(const char* name, const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecPrepared(c_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      PQclear(r);
      throw EngineError(std::string("PostgreSQL ") + name + ": " + PQerrorMessage(c_));
    }
    return r;
  }
  std::vector<int64_t> ids(PGresult* r) {
    std::vector<uint64_t> rows;
    rows.reserve(static_cast<size_t>(PQntuples(r)));
    // Column 0 is the id, parsed as unsigned text.
    for (int row = 0; row < PQntuples(r); ++row) rows.push_back(std::stoull(PQgetvalue(r, row, 0)));
    PQclear(r);
    return ids_.numbers(rows, corpus_);
  }

  pg_conn* c_;
  // Both references are to the engine's map and corpus, which must outlive every session it hands
  // out.
  const IdentifierMap& ids_;
  const Corpus& corpus_;
};

}  // namespace

PostgresEngine::PostgresEngine(const Corpus& corpus, std::string folder, uint64_t memoryMiB)
    : corpus_(corpus), memoryMiB_(memoryMiB), cluster_(std::move(folder)) {}

// A destructor must not throw, so any error from stopping the cluster is swallowed.
PostgresEngine::~PostgresEngine() {
  try {
    stop();
  } catch (...) {
  }
}

std::string PostgresEngine::binaryFolder() { return pgtest::PostgresCluster::binaryFolder(); }

std::string PostgresEngine::connectionString() const { return cluster_.connectionString(); }

void PostgresEngine::start() {
  // Derived from memoryMiB_: with 8192 MiB, shared_buffers is min(512, 2048) = 512MB,
  // effective_cache_size 6144MB and work_mem max(4, 128) = 128MB; with 1024 MiB they are 256, 768
  // and 16. describe repeats these values, so both must change together.
  const std::string settings = "-c shared_buffers=" + std::to_string(sharedBuffersMiB()) +
                               "MB -c max_wal_size=8GB -c checkpoint_timeout=1h"
                               " -c random_page_cost=1.1 -c jit=off -c effective_cache_size=" +
                               std::to_string(memoryMiB_ * 3 / 4) + "MB -c work_mem=" +
                               std::to_string(workMemMiB()) + "MB";
  try {
    // Cluster failures are rethrown as EngineError so callers catch one exception type.
    cluster_.start("bench", settings);
  } catch (const pgtest::ClusterError& e) {
    throw EngineError(e.what());
  }
  loader_ = connect(connectionString());
  Result v(PQexec(loader_, "SHOW server_version"));
  // If SHOW fails, version_ stays empty and describe prints no version.
  if (PQresultStatus(v.get()) == PGRES_TUPLES_OK) version_ = PQgetvalue(v.get(), 0, 0);
  // The tsvector columns are generated and stored by the server, so load and replace never send
  // them; B-tree, covering and GIN indexes exist before loading, so every batch pays for their
  // upkeep.
  exec(loader_,
       "CREATE TABLE catalogue(id integer PRIMARY KEY, number bigint NOT NULL, title text NOT NULL, "
       "author text NOT NULL, body text NOT NULL, published date NOT NULL, price double precision NOT NULL, "
       "keywords text[] NOT NULL, "
       "title_words tsvector GENERATED ALWAYS AS (to_tsvector('simple', title)) STORED, "
       "body_words tsvector GENERATED ALWAYS AS (to_tsvector('simple', body)) STORED);"
       "CREATE UNIQUE INDEX catalogue_number ON catalogue(number);"
       "CREATE INDEX catalogue_author ON catalogue(author);"
       "CREATE INDEX catalogue_published ON catalogue(published) INCLUDE (id);"
       "CREATE INDEX catalogue_price ON catalogue(price);"
       "CREATE INDEX catalogue_keywords ON catalogue USING gin(keywords);"
       "CREATE INDEX catalogue_title ON catalogue USING gin(title_words);"
       "CREATE INDEX catalogue_body ON catalogue USING gin(body_words);");
}

void PostgresEngine::load(const Batch& batch, bool commitPoint) {
  std::string rows;
  for (const CatalogueEntry& e : batch.utf8) {
    // Identifiers are handed out from 1 in load order, and ids_ records which corpus index each
    // belongs to before the COPY runs.
    uint64_t id = nextId_++;
    ids_.assign(id, e.index);
    // One tab-separated, newline-ended line per entry in the column order of the COPY below;
    // number, date and price are written unescaped, as they hold no tab, newline or backslash.
    rows += std::to_string(id) + '\t' + std::to_string(e.number) + '\t' + copyField(e.title) + '\t' +
            copyField(e.author) + '\t' + copyField(e.body) + '\t' + e.isoDateText() + '\t' + e.priceText + '\t' +
            copyField(arrayLiteral(e.keywords)) + '\n';
  }
  exec(loader_, "BEGIN");
  copyIn(loader_, "COPY catalogue(id, number, title, author, body, published, price, keywords) FROM STDIN", rows);
  // SET LOCAL lasts only until this COMMIT, so only commit points wait for the WAL flush.
  if (commitPoint) exec(loader_, "SET LOCAL synchronous_commit = on");
  exec(loader_, "COMMIT");
}

void PostgresEngine::replace(const Batch& batch, bool commitPoint) {
  // Only title, body, price and keywords change; number, author and published keep their loaded
  // values.
  std::string sql = "UPDATE catalogue AS c SET title = v.title, body = v.body, price = v.price, keywords = v.keywords "
                    "FROM (VALUES ";
  std::vector<std::string> params;
  int p = 1;
  for (size_t i = 0; i < batch.utf8.size(); ++i) {
    const CatalogueEntry& e = batch.utf8[i];
    if (i) sql += ",";
    // Five placeholders per entry: the first entry uses $1..$5, the second $6..$10, so two entries
    // leave p at 11. The casts give the VALUES columns their types, since the parameters are sent
    // untyped.
    sql += "($" + std::to_string(p) + "::integer,$" + std::to_string(p + 1) + "::text,$" + std::to_string(p + 2) +
           "::text,$" + std::to_string(p + 3) + "::float8,$" + std::to_string(p + 4) + "::text[])";
    p += 5;
    // The current identifier of the entry's corpus index picks the row to change; an index with no
    // row updates nothing and raises no error.
    params.push_back(std::to_string(ids_.current(e.index)));
    params.push_back(e.title);
    params.push_back(e.body);
    params.push_back(e.priceText);
    params.push_back(arrayLiteral(e.keywords));
  }
  sql += ") AS v(id, title, body, price, keywords) WHERE c.id = v.id";
  exec(loader_, "BEGIN");
  // One multi-row UPDATE for the whole batch, all values bound as text parameters.
  run(loader_, sql, params);
  if (commitPoint) exec(loader_, "SET LOCAL synchronous_commit = on");
  exec(loader_, "COMMIT");
}

void PostgresEngine::settle() {
  // VACUUM also moves the GIN indexes' pending entries into the index
  // proper; CHECKPOINT writes the data files, so their size is what stays.
  exec(loader_, "VACUUM ANALYZE catalogue");
  exec(loader_, "CHECKPOINT");
}

std::unique_ptr<Session> PostgresEngine::session() {
  // Each session opens its own connection to the running cluster, so start must have run.
  return std::make_unique<PostgresSession>(connectionString(), ids_, corpus_);
}

uint64_t PostgresEngine::diskBytes() const {
  // The WAL folder is subtracted here and reported by logBytes instead.
  return vorl::treeBytes(cluster_.folder() + "/data") - logBytes();
}

uint64_t PostgresEngine::logBytes() const { return vorl::treeBytes(cluster_.folder() + "/data/pg_wal"); }

std::vector<pid_t> PostgresEngine::processes() const {
  // The first line of postmaster.pid is the postmaster's process number;
  // every backend and helper process is its child.
  const long pid = std::strtol(vorl::fileText(cluster_.folder() + "/data/postmaster.pid").c_str(), nullptr, 10);
  // A non-running cluster or an unreadable pid yields no processes; only the postmaster is
  // returned, as the root of the tree.
  if (!cluster_.running() || pid <= 0) return {};
  return {static_cast<pid_t>(pid)};
}

std::string PostgresEngine::describe() const {
  // Notes when the cluster lives in a temporary folder instead of the work folder.
  const char* where = cluster_.movedFolder() ? ", in a temporary folder: the work folder was closed to the postgres user" : "";
  return "PostgreSQL " + version_ + " over loopback TCP, private cluster (initdb, C.UTF-8" + where +
         "), shared_buffers=" + std::to_string(sharedBuffersMiB()) +
         "MB (a quarter of the memory, at most 512MB), max_wal_size=8GB, random_page_cost=1.1, "
         "effective_cache_size=" + std::to_string(memoryMiB_ * 3 / 4) + "MB (three quarters of the memory), work_mem=" +
         std::to_string(workMemMiB()) + "MB (a quarter of the memory over 16 clients, at least 4MB), jit=off; "
         "stored generated tsvector columns to_tsvector('simple', ...) of body and title with GIN indexes "
         "(title prefix by tsquery :*), GIN on the keyword "
         "array, B-tree on number, author, price and a covering (published) INCLUDE (id) for the date range; "
         "loaded with one COPY per batch in a transaction, replaced with one multi-row UPDATE per batch; "
         "synchronous_commit off except the commit of each commit point; VACUUM ANALYZE and CHECKPOINT before "
         "the questions; on-disk size without pg_wal (its segments are recycled, reported as log); "
         "one connection per client, statements prepared once";
}

void PostgresEngine::stop() {
  // loader_ is set to null so a later stop or the destructor does not finish it twice.
  if (loader_ != nullptr) {
    PQfinish(loader_);
    loader_ = nullptr;
  }
  cluster_.stop();
}

}  // namespace bench
