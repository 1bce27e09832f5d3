// The server's background work changes nothing a client sees: reading
// ahead the versions a request replaces and the documents a get's later
// clauses name, and entering an add request's index keys on threads of
// their own while the request goes on. Two servers, one doing both (four
// entry threads, whatever the machine) and one neither (--read-ahead-blocks
// 0 --index-threads 0), get the same requests of many add and replace
// statements and of many document clauses over a store read back from
// disk, and give the same answers, documents, version data, index keys and
// search results.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/test_texts.h"
#include "support/server_process.h"

namespace {

using std::string;
using test_texts::quotedValue;

constexpr int kDocuments = 3000;

// The creation times differ between the two servers; everything else must not.
string withoutTimes(string text) {
  const string marker = "creationtime = #19#";
  for (size_t at = text.find(marker); at != string::npos; at = text.find(marker, at)) {
    at += marker.size();
    text.erase(at, std::min<size_t>(19, text.size() - at));
  }
  return text;
}

class TwoServers {
 public:
  TwoServers() {
    on_.setArguments({"--index-threads", "4"});
    off_.setArguments({"--read-ahead-blocks", "0", "--index-threads", "0"});
    on_.start();
    off_.start();
  }
  // Both servers' answer, which must agree.
  string both(const string& statement) {
    const string answer = on_.request(statement);
    EXPECT_EQ(withoutTimes(answer), withoutTimes(off_.request(statement)))
        << statement.substr(0, 300);
    return answer;
  }
  // A restart empties the block cache: what is read next comes from disk.
  void restart() {
    on_.stop();
    off_.stop();
    on_.start();
    off_.start();
  }

 private:
  e2e::ServerProcess on_;
  e2e::ServerProcess off_;
};

const char* const kWords[] = {"red", "fox", "hen", "blue", "sky", "old", "oak", "sea", "sun", "tin"};

string documentText(std::mt19937& random, int serial) {
  string title;
  for (int i = 0; i < 8; ++i) title += string(i ? " " : "") + kWords[random() % 10];
  string text = "add document { field title = " + quotedValue(title) +
                "; field n = " + quotedValue(std::to_string(serial % 97)) + ";";
  for (uint32_t g = static_cast<uint32_t>(random() % 3); g > 0; --g) {
    const string value(20 + random() % 200, static_cast<char>('a' + g));
    text += " group g { field f = " + quotedValue(value) + "; };";
  }
  return text + " }";
}

TEST(BackgroundWorkEndToEnd, AddingReplacingAndGettingGiveTheSameAnswersDocumentsAndSearchesWithAndWithout) {
  TwoServers servers;
  // Small clusters, so that the pools are written out and the chains merged
  // many times over, on the entry threads too.
  ASSERT_EQ(servers.both("create table t alias #0## {"
                         " field title alias #0## : text { index w #13#words size=16#;"
                         " index p #20#words-prefix size=16#; };"
                         " field n alias #0## : int64 { index i #13#whole size=16#; };"
                         " group g alias #0## { field f alias #0## : text { index f #13#whole size=16#; }; }; };"),
            "OK\r\n");
  std::mt19937 random(22);
  int serial = 0;
  for (int request = 0; request < kDocuments / 300; ++request) {
    string statements;
    for (int i = 0; i < 300; ++i) statements += documentText(random, serial++) + " to table t;\r\n";
    ASSERT_TRUE(servers.both(statements).starts_with("OK\r\n"));
  }
  ASSERT_EQ(servers.both("commit;"), "OK\r\n");
  servers.restart();

  // Numbers of the first versions, in random order: each is replaced once.
  std::vector<uint32_t> pool(kDocuments);
  std::iota(pool.begin(), pool.end(), 0u);
  std::shuffle(pool.begin(), pool.end(), random);
  uint32_t next = kDocuments;  // the number the next version gets
  auto replaceStatement = [&](uint32_t number) {
    return documentText(random, serial++) + " to table t replacing " + std::to_string(number) + ";\r\n";
  };
  auto replaceSome = [&](int count, string& statements) {
    for (int i = 0; i < count; ++i, ++next) {
      statements += replaceStatement(pool.back());
      pool.pop_back();
    }
  };

  // Replaces interleaved with adds, and a replace of a version added earlier
  // in the same request.
  string first;
  replaceSome(40, first);
  const uint32_t addedHere = next++;
  first += documentText(random, serial++) + " to table t;\r\n";
  replaceSome(150, first);
  first += replaceStatement(addedHere);
  ++next;
  replaceSome(100, first);
  const string firstAnswer = servers.both(first);
  EXPECT_TRUE(firstAnswer.starts_with("OK\r\n"));
  EXPECT_EQ(firstAnswer.find("ERROR"), string::npos);

  // A missing number ends a request, and so does an already replaced one;
  // the statements after it are not run.
  string second;
  replaceSome(100, second);
  second += replaceStatement(next + 1000);
  replaceSome(20, second);
  EXPECT_NE(servers.both(second).find("ERROR\r\n"), string::npos);
  next -= 20;
  string third;
  replaceSome(60, third);
  third += replaceStatement(addedHere);
  replaceSome(20, third);
  EXPECT_NE(servers.both(third).find("ERROR\r\n"), string::npos);
  next -= 20;
  ASSERT_EQ(servers.both("commit;"), "OK\r\n");
  servers.restart();

  const string length = servers.both("get table t length;");
  EXPECT_EQ(length, "OK\r\n" + std::to_string(kDocuments + 1) + "\r\n" + std::to_string(next) + "\r\n");
  for (uint32_t from = 0; from < next; from += 40) {
    string get = "get document " + std::to_string(from) + " from table t meta;";
    for (uint32_t n = from; n < std::min(next, from + 40); ++n) {
      get += " document " + std::to_string(n) + " from table t; document " + std::to_string(n) +
             " from table t meta;";
    }
    servers.both(get);
  }
  // Every clause ending, read from disk; a missing number ends the get.
  servers.restart();
  string clauses = "get";
  for (uint32_t n = 0; n < next; n += 7) {
    const string at = " document " + std::to_string(n) + " from table t";
    switch (n % 4) {
      case 0: clauses += at + ";"; break;
      case 1: clauses += at + " meta;"; break;
      case 2: clauses += at + " length;"; break;
      case 3: clauses += at + " only title, g.f;"; break;
    }
  }
  EXPECT_EQ(servers.both(clauses).find("ERROR"), string::npos);
  EXPECT_NE(servers.both(clauses + " document " + std::to_string(next + 5) + " from table t;" +
                         clauses.substr(3))
                .find("ERROR\r\n"),
            string::npos);
  for (const char* index : {"title.w", "title.p", "n.i", "g.f.f"}) {
    for (const char* mode : {"", " including updated", " only updated"}) {
      servers.both("get index t." + string(index) + mode + " from 0 length 100000;");
    }
  }
  for (const char* word : kWords) {
    servers.both("select from t where title.w = " + quotedValue(word) + ";");
  }
  servers.both("select from t where n.i = #2#13#;");
  servers.both("select from t where title.p prefix #2#bl#;");
}

}  // namespace
