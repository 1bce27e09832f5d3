// The delimited-file import of the workbench against loading the same
// documents with the client library: documents per second of each, over a
// fresh server for each run.
//
//   import_bench [RECORDS]   (default 100000)
//
// The client run sends the documents already written as add statements
// (built before the clock starts), 1,000 to a request, then commits: what
// a command-line load of prepared documents costs the server and the wire.
// The import run drives the import window on a CP1251 file of the same
// records (its 4 MiB chunks, the first document alone, batches of 1,000,
// every answer examined, the commit), so its figure also holds splitting
// the file and building each document. Both run against a release server
// on this machine with its default options; nothing else runs meanwhile.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client.h"
#include "model/answer_status.h"
#include "model/document_edit.h"
#include "model/import_kit.h"
#include "model/table_list.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "sample_tables.h"
#include "test_support.h"
#include "ui/field_picker.h"
#include "ui/structure_trees.h"
#include "ui/tconverter.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Record i of the goods file: a Cyrillic name of a few words, a price, a
// quantity and a date, TAB between the cells.
QString record(int i) {
  static const char* const kWords[] = {"мыло", "детское", "хозяйственное", "порошок", "щётка", "обувная",
                                       "губка", "банное", "полотенце", "стиральный", "жидкое", "крем"};
  QString name;
  for (int w = 0; w < 3 + i % 3; ++w) {
    if (w > 0) name += QLatin1Char(' ');
    name += QString::fromUtf8(kWords[(i * 7 + w * 5) % 12]);
  }
  name += QStringLiteral(" №") + QString::number(i);
  return name + QLatin1Char('\t') + QString::number(i % 1000) + QStringLiteral(".") +
         QString::number(10 + i % 90) + QLatin1Char('\t') + QString::number(i % 500) + QLatin1Char('\t') +
         QStringLiteral("%1.%2.%3").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(
             2000 + i % 25);
}

// A server with the goods table, and a model of it for the workbench side.
struct Goods {
  ServerFixture server;
  std::unique_ptr<tBazaLight> model;

  Goods() {
    server.start();
    if (!answer::ok(server.send(sample::goodsDefinition()))) {
      std::fprintf(stderr, "the goods table was not created\n");
      std::exit(1);
    }
    model = std::make_unique<tBazaLight>(server.admin());
    model->LoadStructure(QStringLiteral("goods"));
  }
  long long length() { return TableLength(*model, QStringLiteral("goods")); }
};

// Gives columns 0-3 the four fields of the table, as the picker would.
void mapColumns(TConverter& converter) {
  QTreeWidgetItem* root = converter.picker()->topLevelItem(0);
  for (int c = 0; root != nullptr && c < 4 && c < root->childCount(); ++c) {
    if (auto* node = dynamic_cast<VorlTreeItem*>(root->child(c))) converter.setColumnField(c, &node->record());
  }
}

// The add statements of every record, built with the import's own rules.
std::vector<std::string> documents(Goods& goods, const std::vector<QString>& records) {
  ColumnMap map;
  QTreeWidget tree;
  BuildStructureTree(&tree, *goods.model);
  QTreeWidgetItem* root = tree.topLevelItem(0);
  for (int c = 0; root != nullptr && c < 4 && c < root->childCount(); ++c) {
    if (auto* node = dynamic_cast<VorlTreeItem*>(root->child(c))) map.set(c, &node->record());
  }
  std::vector<std::string> texts;
  texts.reserve(records.size());
  for (const QString& line : records) {
    const QStringList cells = line.split(QLatin1Char('\t'));
    FillDocument(*goods.model, map, std::vector<QString>(cells.begin(), cells.end()));
    std::string text;
    if (!BuildAddDocument(*goods.model, text)) {
      std::fprintf(stderr, "a document could not be built\n");
      std::exit(1);
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

double clientRun(const std::vector<QString>& records, double& building) {
  Goods goods;
  const Clock::time_point built = Clock::now();
  const std::vector<std::string> texts = documents(goods, records);
  building = secondsSince(built);
  vorl::Client client("127.0.0.1", goods.server.port(), "admin", goods.server.process().adminPassword());
  const Clock::time_point start = Clock::now();
  std::string batch;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (!batch.empty()) batch += "\r\n";
    batch += texts[i];
    if ((i + 1) % 1000 == 0 || i + 1 == texts.size()) {
      const vorl::Answer answer = client.send(vorl::requestBody("admin", goods.server.process().adminPassword(), batch));
      if (answer.error()) {
        std::fprintf(stderr, "client: a batch was refused\n");
        std::exit(1);
      }
      batch.clear();
    }
  }
  if (!client.request("commit;").ok()) std::exit(1);
  const double seconds = secondsSince(start);
  if (goods.length() != static_cast<long long>(records.size())) {
    std::fprintf(stderr, "client: %lld documents stored of %zu\n", goods.length(), records.size());
    std::exit(1);
  }
  return seconds;
}

double importRun(const std::vector<QString>& records, const QString& path) {
  Goods goods;
  TConverter converter(*goods.model);
  converter.fileEdit()->setText(path);
  converter.preview();
  mapColumns(converter);
  const Clock::time_point start = Clock::now();
  converter.load();
  const double seconds = secondsSince(start);
  if (goods.length() != static_cast<long long>(records.size())) {
    std::fprintf(stderr, "import: %lld documents stored of %zu\n", goods.length(), records.size());
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (count <= 0) {
    std::fprintf(stderr, "usage: import_bench [RECORDS]\n");
    return 2;
  }
  Recorder recorder;  // status panes and messages, a settings folder
  recorder.answerYes = true;
  QTemporaryDir folder;
  std::vector<QString> records;
  QString text;
  for (int i = 1; i <= count; ++i) {
    records.push_back(record(i));
    text += records.back() + QStringLiteral("\r\n");
  }
  const QString path = folder.filePath(QStringLiteral("goods.txt"));
  std::string bytes;
  if (!wire::toCp1251(text, bytes)) return 1;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
    return 1;
  }
  file.close();

  double building = 0;
  const double client = clientRun(records, building);
  const double import = importRun(records, path);
  std::printf("records: %d (%.1f MB CP1251)\n", count, double(bytes.size()) / 1e6);
  std::printf("client library, prepared documents: %.2f s, %.0f documents/s\n", client, count / client);
  std::printf("workbench delimited import:         %.2f s, %.0f documents/s\n", import, count / import);
  std::printf("import / client time: %.2f\n", import / client);
  std::printf("(building the add statements alone, untimed above: %.2f s)\n", building);
  return 0;
}
