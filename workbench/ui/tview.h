// TView ("Просмотр данных"): the document view the dictionary's search
// opens. It hosts the editing and list pages of `DocumentPages` on a model
// of its own (mode "edit"), shows the found documents one at a time and as a
// list, and saves changes and new documents as the main window does. It has
// no search form: the search text comes built from the dictionary. The list
// is fetched again each time its page is entered and has no sums row.
//
// The window is not modal and frees itself (and its model) when closed.
#pragma once

#include <QMainWindow>
#include <memory>

#include "ui/document_pages_host.h"
#include "ui/tbaza.h"

class DocumentPages;
class QToolBar;
class tBazaLight;

class TView : public QMainWindow, public DocumentPagesHost {
  Q_OBJECT
 public:
  // Opens the table of `dictionary` on the current server of `servers`,
  // with the dictionary's choice of search index for each field.
  TView(ServerList& servers, const tBazaLight& dictionary, QWidget* parent = nullptr);
  ~TView() override;

  // Runs the search; true when documents were found and the first one is
  // shown (the window is then to be shown), false when the window is of no
  // use (nothing found, the question answered No, the server gone).
  bool search(const QString& text);

  // DocumentPagesHost
  QWidget* hostWindow() override { return this; }
  const DocumentPageWidgets& pageWidgets() const override { return pw_; }
  tBaza* searchModel() const override { return nullptr; }
  tBaza* editModel() const override { return model_.get(); }
  bool isOpen() const override { return model_ != nullptr; }
  void setWindowMode(const QString& mode) override;
  ServerList& servers() override { return servers_; }

  DocumentPages* documentPages() const { return pages_; }
  const QString& searchText() const { return searchText_; }
  QAction* excelAction() const { return aExcel; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildEditPage();
  QWidget* buildListPage();
  void buildListHeaders();

  ServerList& servers_;
  std::unique_ptr<tBaza> model_;
  DocumentPages* pages_ = nullptr;
  DocumentPageWidgets pw_;
  QString searchText_;
  bool active_ = false;
  bool laidOut_ = false;  // the search text is set: the buttons work
  QWidget* editBox = nullptr;
  QToolBar* lowerBar = nullptr;
  QAction* aExcel = nullptr;
};
