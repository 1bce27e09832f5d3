// Runs the vorl server for the benchmark and speaks the query language to it.
#include "vorl_engine.h"

#include <signal.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "client/loopback.h"
#include "process/child_process.h"
#include "client/answer_text.h"

namespace bench {
namespace {

// The table name used in every select and get statement; load and replace spell "catalogue" out in
// their own text, so the two must stay the same.
constexpr const char* kTable = "catalogue";

// "OK\r\ndocument M\r\n" for each add statement, in order.
std::vector<uint64_t> documentNumbers(const std::string& answer) {
  // Collects one number per "OK\r\ndocument " line, in answer order. For example, "OK\r\ndocument
  // 17\r\nOK\r\ndocument 18\r\n" gives {17, 18}.
  std::vector<uint64_t> numbers;
  static const std::string kLine = "OK\r\ndocument ";
  size_t at = 0;
  while ((at = answer.find(kLine, at)) != std::string::npos) {
    at += kLine.size();
    uint64_t n = 0;
    while (at < answer.size() && answer[at] >= '0' && answer[at] <= '9') n = n * 10 + (answer[at++] - '0');
    // When no digits follow the prefix, n stays 0 and is still pushed, so the count still reflects
    // one entry per matched line.
    numbers.push_back(n);
  }
  return numbers;
}

std::string shortText(const std::string& answer) {
  std::string t = vorl::displayText(answer);
  // Long answers keep their first and last 300 characters joined by " ... ", so a 1000-character
  // answer becomes 605 characters in an error message.
  if (t.size() > 600) t = t.substr(0, 300) + " ... " + t.substr(t.size() - 300);
  return t;
}

// Each session owns its own client connection, while the identifier map and corpus are held by
// reference, so the engine must outlive every session it hands out.
class VorlSession : public Session {
 public:
  // The connection is opened here, like the peers' sessions, and not inside
  // the first timed question: the server accepts at most 16 new connections
  // per clock second, and the seventeenth would wait for the next second.
  // One cheap question makes sure the server has taken the connection.
  VorlSession(vorl::Client client, const IdentifierMap& ids, const Corpus& corpus)
      : client_(std::move(client)), ids_(ids), corpus_(corpus) {
    // An error answer makes construction throw std::runtime_error, so session() never returns a
    // session without a taken connection.
    const vorl::Answer answer =
        client_.request(std::string("select from ") + kTable + " where number.exact = " + bench::quoted("-1") + ";");
    if (answer.error()) throw std::runtime_error("vorl: " + vorl::displayText(answer.text));
  }

  std::vector<int64_t> run(const Query& query) override {
    vorl::Answer answer = client_.request(VorlEngine::statement(query, ids_));
    std::vector<int64_t> found;
    // A get answer is scanned as text rather than decoded as a select. The values read are the
    // stored number fields, returned as they are without mapping through ids_.
    if (query.kind == QueryKind::get100) {
      if (!answer.ok() || answer.error()) throw EngineError("vorl get failed: " + shortText(answer.text));
      static const std::string kField = "\r\n   field number = #";
      size_t at = 0;
      while ((at = answer.text.find(kField, at)) != std::string::npos) {
        // From just after the first '#' of kField, this finds the next '#' and skips it. The
        // number is the text from there up to the following '#'.
        at = answer.text.find('#', at + kField.size()) + 1;
        found.push_back(std::stoll(answer.text.substr(at, answer.text.find('#', at) - at)));
      }
      return found;
    }
    std::vector<uint32_t> numbers;
    if (!vorl::decodeSelectAnswer(answer.text, numbers)) {
      throw EngineError("vorl select failed: " + shortText(answer.text));
    }
    // Select answers carry server document numbers, which ids_ turns back into corpus results.
    return ids_.numbers(std::vector<uint64_t>(numbers.begin(), numbers.end()), corpus_);
  }

 private:
  vorl::Client client_;
  const IdentifierMap& ids_;
  const Corpus& corpus_;
};

}  // namespace

// loader_ starts with port 0 and is replaced in start() once the server's port is known.
VorlEngine::VorlEngine(const Corpus& corpus, std::string serverBinary, std::string folder,
                       std::vector<std::string> serverOptions, std::string indexOptions)
    : corpus_(corpus),
      serverBinary_(std::move(serverBinary)),
      folder_(std::move(folder)),
      serverOptions_(std::move(serverOptions)),
      indexOptions_(std::move(indexOptions)),
      loader_("127.0.0.1", 0) {}

VorlEngine::~VorlEngine() {
  // stop() leaves pid_ at -1, so a server is killed here only when stop() was not reached.
  if (pid_ > 0) vorl::endChild(pid_, SIGKILL);
}

vorl::Client VorlEngine::client() const { return vorl::Client("127.0.0.1", port_, "admin", password_); }

void VorlEngine::start() {
  namespace fs = std::filesystem;
  // Every start begins from an empty folder. The same options, and so the same admin password
  // environment and console log, serve both the --init run and the server itself.
  fs::remove_all(folder_);
  fs::create_directories(folder_ + "/DATA");
  fs::create_directories(folder_ + "/LOGS");
  password_ = vorl::randomHex(24);
  vorl::ChildOptions options;
  options.extraEnvironment = {"VORL_ADMIN_PASSWORD=" + password_};
  options.logFile = folder_ + "/console.txt";
  int status = vorl::runChild({serverBinary_, "--init", "--dir", folder_}, options);
  if (status != 0) throw EngineError("server --init failed: " + vorl::fileText(options.logFile));
  port_ = vorl::freePort();
  std::vector<std::string> argv = {serverBinary_, "--port", std::to_string(port_), "--dir", folder_};
  argv.insert(argv.end(), serverOptions_.begin(), serverOptions_.end());
  pid_ = vorl::startChild(argv, options);
  // Each failed connection attempt waits up to 0.05 s for the child to exit. Startup fails if the
  // child exits or after more than 600 attempts.
  for (int i = 0; !vorl::canConnect(port_); ++i) {
    int s = 0;
    if (vorl::waitChildFor(pid_, 0.05, s) || i > 600) {
      pid_ = -1;
      throw EngineError("the server did not start: " + vorl::fileText(options.logFile));
    }
  }
  // This single connection carries all add and commit requests.
  loader_ = client();
  vorl::Answer a = loader_.request("create " + vorlTableDefinition(indexOptions_));
  if (!a.ok()) throw EngineError("vorl create failed: " + shortText(a.text));
}

void VorlEngine::addStatements(const std::string& text, const Batch& batch) {
  vorl::Answer a = loader_.request(text);
  std::vector<uint64_t> numbers = documentNumbers(a.text);
  // The server must answer one document line per add statement. Numbers are then paired with batch
  // entries by position, so answer order must match statement order.
  if (a.error() || numbers.size() != batch.cp1251.size()) {
    throw EngineError("vorl add failed after " + std::to_string(numbers.size()) + " documents: " + shortText(a.text));
  }
  for (size_t i = 0; i < numbers.size(); ++i) ids_.assign(numbers[i], batch.cp1251[i].index);
}

void VorlEngine::commit() {
  vorl::Answer a = loader_.request("commit;");
  if (!a.ok()) throw EngineError("vorl commit failed: " + shortText(a.text));
}

void VorlEngine::load(const Batch& batch, bool commitPoint) {
  std::string text;
  for (const CatalogueEntry& e : batch.cp1251) {
    text += "add ";
    text += vorlDocument(e);
    text += " to table catalogue;\r\n";
  }
  addStatements(text, batch);
  if (commitPoint) commit();
}

void VorlEngine::replace(const Batch& batch, bool commitPoint) {
  std::string text;
  for (const CatalogueEntry& e : batch.cp1251) {
    text += "add ";
    text += vorlDocument(e);
    // Each replacement names the server number that currently holds the entry. addStatements then
    // records the new number, so a later replace or get targets it.
    text += " to table catalogue replacing " + std::to_string(ids_.current(e.index)) + ";\r\n";
  }
  addStatements(text, batch);
  if (commitPoint) commit();
}

// Every session opens its own connection through client(), using the admin credentials.
std::unique_ptr<Session> VorlEngine::session() { return std::make_unique<VorlSession>(client(), ids_, corpus_); }

// Stored data and logs are measured as the sizes of the DATA and LOGS subtrees that start()
// created.
uint64_t VorlEngine::diskBytes() const { return vorl::treeBytes(folder_ + "/DATA"); }

uint64_t VorlEngine::logBytes() const { return vorl::treeBytes(folder_ + "/LOGS"); }

std::vector<pid_t> VorlEngine::processes() const {
  if (pid_ <= 0) return {};
  return {pid_};
}

std::string VorlEngine::describe() const {
  std::string options;
  for (const std::string& o : serverOptions_) options += " " + o;
  const std::string indexes =
      indexOptions_.empty() ? std::string("indexes with the default 1 MiB clusters and merge multiplier 2")
                            : "every index with \"" + indexOptions_ + "\"";
  return "vorl `server` (release build" + (options.empty() ? std::string() : ", options" + options) +
         ") on loopback; " + indexes + "; add statements in batches per request, one connection; "
         "`commit` every 50,000 documents and at the end of each stage; index-cluster and document-block caches "
         "at their defaults (an eighth of the physical memory each; the server reads past the system's page cache)";
}

// After halt, the server gets up to 120 s to exit before SIGKILL. Resetting pid_ makes a second
// stop() and the destructor do nothing.
void VorlEngine::stop() {
  if (pid_ <= 0) return;
  try {
    vorl::Client c = client();
    c.setTimeout(std::chrono::milliseconds(120000));
    (void)c.request("halt");
  } catch (const vorl::ClientError&) {
    // halt closes the connection without an answer
  }
  int status = 0;
  if (!vorl::waitChildFor(pid_, 120, status)) vorl::endChild(pid_, SIGKILL);
  pid_ = -1;
}

std::string VorlEngine::statement(const Query& q, const IdentifierMap& ids) {
  const std::string head = std::string("select from ") + kTable + " where ";
  switch (q.kind) {
    // Point lookups quote the corpus number, matching the number.exact index used by the session's
    // opening question.
    case QueryKind::point: return head + "number.exact = " + bench::quoted(std::to_string(q.number)) + ";";
    case QueryKind::rareWord:
    case QueryKind::commonWord: return head + "body.byword = " + bench::quoted(q.word) + ";";
    case QueryKind::titlePrefix: return head + "title.bystart = " + bench::quoted(q.prefix) + ";";
    case QueryKind::dateRange:
      return head + "published.exact range " + bench::quoted(q.from.dateText()) + " to " + bench::quoted(q.to.dateText()) + ";";
    case QueryKind::combination:
      return head + "body.byword = " + bench::quoted(q.word) + " and body.byword = " + bench::quoted(q.word2) +
             " or author.exact = " + bench::quoted(q.author) + ";";
    case QueryKind::keyword: return head + "keywords.keyword.exact = " + bench::quoted(q.keyword) + ";";
    // One request carries a get statement per wanted index, each naming that index's current
    // server number.
    case QueryKind::get100: {
      std::string s = "get";
      for (uint64_t index : q.indexes) {
        s += " document " + std::to_string(ids.current(index)) + " from table " + kTable + ";";
      }
      return s;
    }
  }
  // A kind missing from the switch yields an empty statement.
  return {};
}

}  // namespace bench
