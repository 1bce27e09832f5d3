// ExecRequest: framing, progress words, the failures of a broken exchange
// (scripted by a stand-in server), lost servers told apart from broken
// answers, and a real server going away and coming back.
#include <QTest>

#include "fake_server.h"
#include "model/exec_request.h"
#include "model/wire_text.h"
#include "test_registry.h"
#include "test_support.h"
#include "wb_texts.h"

namespace {

std::string header(size_t length) {
  return "Format: VORL5\r\nContent-Length: " + std::to_string(length) + "\r\nChecksum: 00000000\r\n\r\n";
}

std::string answerFrame(const std::string& body) { return header(body.size()) + body; }

// Runs one request against a scripted exchange.
int exchange(const std::string& script, QString& text, std::string* received = nullptr,
             const QString& request = QStringLiteral("get users;"), const QString& password = QString()) {
  FakeServer fake(script);
  auto server = connectedServer(fake.port(), "admin", password.toStdString());
  const int status = ExecRequest(*server, request, text);
  server->closeSocket();
  if (received) *received = fake.received();
  return status;
}

}  // namespace

class ExecRequestTest : public QObject {
  Q_OBJECT
 private slots:
  void framesTheRequestAndShowsProgressWords() {
    Recorder recorder;
    QString text;
    std::string received;
    const std::string script =
        "Receiving\r\nIn queue\r\nRunning\r\nReady\r\nReady\r\n" + answerFrame("OK\r\n");
    QCOMPARE(exchange(script, text, &received), 0);
    QCOMPARE(text, QStringLiteral("OK\r\n"));
    // An empty password is still a line of its own.
    const std::string body = "User: admin\r\nPassword: \r\nget users;";
    QVERIFY(received.size() > body.size());
    QCOMPARE(received.substr(received.size() - body.size()), body);
    QVERIFY(received.rfind("Format: VORL5\r\nContent-Length: " + std::to_string(body.size()) + "\r\nChecksum: ", 0) == 0);
    const size_t checksum = received.find("Checksum: ") + 10;
    for (size_t i = checksum; i < checksum + 8; ++i) {
      QVERIFY((received[i] >= '0' && received[i] <= '9') || (received[i] >= 'A' && received[i] <= 'F'));
    }
    QCOMPARE(received.substr(checksum + 8, 4), std::string("\r\n\r\n"));
    // Each word shows once per arrival, the repeated Ready twice.
    const QStringList expected{u(wbtexts::kWaitAnswer), u(wbtexts::kStatusReceiving), u(wbtexts::kStatusInQueue),
                               u(wbtexts::kStatusRunning), u(wbtexts::kStatusReady), u(wbtexts::kStatusReady)};
    QCOMPARE(recorder.tekst.mid(0, 6), expected);
    QVERIFY(recorder.tekst.last().startsWith(u(wbtexts::kDoneIn)));
    QVERIFY(recorder.messages.isEmpty());
    QVERIFY(recorder.repaints >= 6);
  }

  // A connection that ends is a lost server (one message naming it); bytes
  // no header holds are a broken answer. Either way the request client has
  // said it, and the connection is closed for the next request to reopen.
  void brokenExchanges_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown");
    const QByteArray frame = QByteArray::fromStdString(header(4));
    const QString gone = u(wbtexts::kServerGone) + QStringLiteral("127.0.0.1:");
    QTest::newRow("closed before the header") << QByteArray("Ready\r\n") << kServerLost << gone;
    QTest::newRow("cut body") << frame + "OK" << kServerLost << gone;
    QTest::newRow("zero byte") << QByteArray("Format: VORL5\r\n\0", 16) << kRequestFailed << u(wbtexts::kHeaderFailed);
    QTest::newRow("two line feeds") << QByteArray("Ready\n\nFormat: VORL5\r\n") << kRequestFailed << u(wbtexts::kHeaderFailed);
    QTest::newRow("length 0") << QByteArray::fromStdString(header(0)) << kRequestFailed << u(wbtexts::kDataFailed);
    QTest::newRow("no length") << QByteArray("Format: VORL5\r\nChecksum: 00000000\r\n\r\n") << kRequestFailed
                               << u(wbtexts::kDataFailed);
  }

  void brokenExchanges() {
    QFETCH(QByteArray, script);
    QFETCH(int, status);
    QFETCH(QString, shown);
    Recorder recorder;
    QString text;
    QCOMPARE(exchange(script.toStdString(), text), status);
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY2(recorder.messages[0].startsWith(shown), qPrintable(recorder.messages[0]));
    QVERIFY(text.startsWith(QStringLiteral("ERROR")));
    QVERIFY(text.endsWith(u(wbtexts::kNoAnswer)));
    QVERIFY(FailureReported(text));
  }

  void errorAnswersComeFromCp866() {
    Recorder recorder;
    QString text;
    // "ERROR\r\n" + "Ошибка" in CP866.
    const std::string body = std::string("ERROR\r\n") + "\x8E\xE8\xA8\xA1\xAA\xA0";
    QCOMPARE(exchange(answerFrame(body), text), -1);
    QCOMPARE(text, QStringLiteral("ERROR\r\n") + u("Ошибка"));
  }

  void errorInsideDataIsNoFailure() {
    Recorder recorder;
    QString text;
    // A document value holding ERROR and CP1251 text stays as it came.
    std::string value;
    wire::toCp1251(u("ERROR\r\nтекст"), value);
    const std::string body = "OK\r\ndocument {\r\n   field t = #" + std::to_string(value.size()) + "#" + value + "#;\r\n};\r\n";
    QCOMPARE(exchange(answerFrame(body), text), 0);
    QVERIFY(text.contains(u("ERROR\r\nтекст")));
  }

  void shortAndUnsendableRequestsAreNotSent() {
    Recorder recorder;
    tServer server;  // never connected: anything sent would fail loudly
    QString text;
    QCOMPARE(ExecRequest(server, QStringLiteral("ab"), text), -1);
    QCOMPARE(text, u(wbtexts::kPresetAnswer));
    QCOMPARE(ExecRequest(server, u("get table 漢;"), text), -1);
    QCOMPARE(text, u(wbtexts::kPresetAnswer));
    QCOMPARE(recorder.messages.size(), 1);
    QVERIFY(recorder.messages[0].startsWith(u(wbtexts::kNotCp1251)));
    QVERIFY(recorder.tekst.isEmpty());
  }

  // A stopped server is one message and the status pane; the connection is
  // closed. Back at its address (here a new port), the next request
  // connects again without a word.
  void serverGoneAndBack() {
    Recorder recorder;
    e2e::ServerProcess process;
    process.start();
    auto server = connectedServer(uint16_t(process.port()), "admin", process.adminPassword());
    QString text;
    QCOMPARE(ExecRequest(*server, QStringLiteral("get users;"), text), kRequestOk);
    QVERIFY(text.startsWith(QStringLiteral("OK\r\n")));

    process.stop();
    const QString gone = u(wbtexts::kServerGone) + QStringLiteral("127.0.0.1:") + QString::number(process.port());
    QCOMPARE(ExecRequest(*server, QStringLiteral("get users;"), text), kServerLost);
    QVERIFY(FailureReported(text));
    QCOMPARE(recorder.messages, QStringList{gone});
    QCOMPARE(recorder.tekst.last(), gone);
    QVERIFY(!server->connected());
    // Still gone: the same one message for the next request.
    QCOMPARE(ExecRequest(*server, QStringLiteral("get users;"), text), kServerLost);
    QCOMPARE(recorder.messages, (QStringList{gone, gone}));

    process.start();
    server->port = uint16_t(process.port());
    recorder.messages.clear();
    QCOMPARE(ExecRequest(*server, QStringLiteral("get users;"), text), kRequestOk);
    QVERIFY(text.startsWith(QStringLiteral("OK\r\n")));
    QVERIFY(recorder.messages.isEmpty());

    // Restarted while the connection sat idle: the dead connection is
    // replaced before the request is sent, so the request is answered.
    process.stop();
    process.start();
    server->port = uint16_t(process.port());
    QCOMPARE(ExecRequest(*server, QStringLiteral("get users;"), text), kRequestOk);
    QVERIFY(recorder.messages.isEmpty());
  }
};

static RegisterTest<ExecRequestTest> registerExecRequestTest;
#include "exec_request_test.moc"
