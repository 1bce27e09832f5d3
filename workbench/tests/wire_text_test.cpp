// CP1251 and CP866 conversions and the decision whether an answer failed.
#include <QTest>

#include "model/answer_status.h"
#include "model/wire_text.h"
#include "test_registry.h"

// Exercises the wire text helpers: CP1251 encoding with a list of refused characters, CP1251 and
// CP866 decoding, CP866 to CP1251 conversion, and the failed/ok verdict on a server answer. The
// verdict cases come from a data table, and each row is checked on raw bytes and on a Latin-1
// decoded QString, so both overloads of failed and ok must agree.
class WireTextTest : public QObject {
  Q_OBJECT
 private slots:
  void cp1251RoundTrip() {
    const QString text = QString::fromUtf8("Привет, ЁЖ ёж № «»");
    std::string bytes;
    QVERIFY(wire::toCp1251(text, bytes));
    // One byte per character; the Cyrillic letters at their CP1251 places.
    QCOMPARE(int(bytes.size()), int(text.size()));
    QCOMPARE(uint8_t(bytes[0]), uint8_t(0xCF));  // П
    QCOMPARE(uint8_t(bytes[8]), uint8_t(0xA8));  // Ё
    // Decoding the bytes must give back exactly the same text, including Ё, ё, № and the
    // guillemets.
    QCOMPARE(wire::fromCp1251(bytes), text);
  }

  void refusesCharactersCp1251CannotHold() {
    std::string bytes;
    QString bad;
    QVERIFY(!wire::toCp1251(QString::fromUtf8("abc 漢 ok ☃"), bytes, &bad));
    // Only the refused characters are collected, in text order and with no separators; ASCII
    // letters and spaces pass.
    QCOMPARE(bad, QString::fromUtf8("漢☃"));
    // A question mark of the text itself is fine.
    QVERIFY(wire::toCp1251(QStringLiteral("why?"), bytes, &bad));
    // bad still held the earlier refusals, so a successful call must empty it rather than leave it
    // as it was.
    QVERIFY(bad.isEmpty());
  }

  void cp866ErrorTexts() {
    // "Ошибка" in CP866.
    const std::string oem("\x8E\xE8\xA8\xA1\xAA\xA0", 6);
    QCOMPARE(wire::fromCp866(oem), QString::fromUtf8("Ошибка"));
    const std::string ansi = wire::cp866ToCp1251(oem);
    QCOMPARE(wire::fromCp1251(ansi), QString::fromUtf8("Ошибка"));
    // The converted byte itself is checked, not only the text it decodes to.
    QCOMPARE(uint8_t(ansi[0]), uint8_t(0xCE));
  }

  void answerDecision_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("ok");
    QTest::newRow("ok") << QByteArray("OK\r\n") << false << true;
    QTest::newRow("error") << QByteArray("ERROR\r\nbad") << true << false;
    QTest::newRow("ERROR inside a value") << QByteArray("OK\r\ndocument {\r\n   field t = #11#ERROR\r\nbad!#;\r\n};\r\n")
                                          << false << true;
    QTest::newRow("ERROR in an alias") << QByteArray("OK\r\ntable t alias #5#ERROR# {\r\n};\r\n") << false << true;
    QTest::newRow("adds then error") << QByteArray("OK\r\ndocument 4\r\nOK\r\ndocument 5\r\nERROR\r\ntext") << true
                                     << false;
    QTest::newRow("adds") << QByteArray("OK\r\ndocument 4\r\nOK\r\ndocument 5\r\n") << false << true;
    QTest::newRow("select count then ERROR bytes") << QByteArray("OK\r\n1\r\nERROR\r\n") << false << true;
    QTest::newRow("transport") << QByteArray("ERROR: x") << true << false;
    // An empty answer is neither failed nor ok, so the two verdicts are not simple opposites.
    QTest::newRow("empty") << QByteArray() << false << false;
  }

  void answerDecision() {
    QFETCH(QByteArray, text);
    QFETCH(bool, failed);
    QFETCH(bool, ok);
    const std::string_view bytes(text.constData(), size_t(text.size()));
    QCOMPARE(answer::failed(bytes), failed);
    QCOMPARE(answer::ok(bytes), ok);
    // fromLatin1 maps each byte to one character, so the QString overloads see the same positions
    // as the byte view.
    const QString decoded = QString::fromLatin1(text);
    QCOMPARE(answer::failed(decoded), failed);
    QCOMPARE(answer::ok(decoded), ok);
  }
};

static RegisterTest<WireTextTest> registerWireTextTest;
#include "wire_text_test.moc"
