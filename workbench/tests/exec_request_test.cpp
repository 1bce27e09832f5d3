// ExecRequest: framing, progress words, the failures of a broken exchange
// (scripted by a stand-in server) and a real server going away and coming
// back.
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

  void brokenExchanges_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("shown");
    const QByteArray frame = QByteArray::fromStdString(header(4));
    QTest::newRow("closed before the header") << QByteArray("Ready\r\n") << u(wbtexts::kHeaderFailed);
    QTest::newRow("zero byte") << QByteArray("Format: VORL5\r\n\0", 16) << u(wbtexts::kHeaderFailed);
    QTest::newRow("two line feeds") << QByteArray("Ready\n\nFormat: VORL5\r\n") << u(wbtexts::kHeaderFailed);
    QTest::newRow("length 0") << QByteArray::fromStdString(header(0)) << u(wbtexts::kDataFailed);
    QTest::newRow("no length") << QByteArray("Format: VORL5\r\nChecksum: 00000000\r\n\r\n") << u(wbtexts::kDataFailed);
    QTest::newRow("cut body") << frame + "OK" << u(wbtexts::kDataFailed);
  }

  void brokenExchanges() {
    QFETCH(QByteArray, script);
    QFETCH(QString, shown);
    Recorder recorder;
    QString text;
    QCOMPARE(exchange(script.toStdString(), text), -1);
    QCOMPARE(recorder.messages, QStringList{shown});
    QVERIFY(text.startsWith(QStringLiteral("ERROR")));
    QVERIFY(text.endsWith(u(wbtexts::kNoAnswer)));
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

  void serverGoneAndBack() {
    Recorder recorder;
    e2e::ServerProcess process;
    process.start();
    auto server = connectedServer(uint16_t(process.port()), "admin", process.adminPassword());
    QString text;
    QCOMPARE(ExecRequest(*server, QStringLiteral("get users;"), text), 0);
    QVERIFY(text.startsWith(QStringLiteral("OK\r\n")));

    process.stop();
    QCOMPARE(ExecRequest(*server, QStringLiteral("get users;"), text), -1);
    QVERIFY(text.startsWith(QStringLiteral("ERROR")));
    QVERIFY(!recorder.messages.isEmpty());

    // Back on a (maybe) new port: a failed send reconnects and probes the
    // rights without sending the request again; the next request works.
    process.start();
    server->port = uint16_t(process.port());
    int status = -1;
    for (int attempt = 0; attempt < 3 && status != 0; ++attempt) {
      status = ExecRequest(*server, QStringLiteral("get users;"), text);
    }
    QCOMPARE(status, 0);
    QVERIFY(recorder.messages.contains(u(wbtexts::kSendFailed)));
    QVERIFY(IsAdmin(*server));
  }
};

static RegisterTest<ExecRequestTest> registerExecRequestTest;
#include "exec_request_test.moc"
