// The search, editing and list pages at work in a window (a
// `DocumentPagesHost`, the main window first of all): the search (F9) and
// the walk through the found documents, the list of found documents with its
// settings and sums, and the window commands of the editing page (save
// changes, save new, new document, clear field, add and delete group
// instances, delete the current or all found documents).
#pragma once

#include <QObject>
#include <string>

#include "ui/document_pages_host.h"

class tBaza;
struct Field;
class QLineEdit;

class DocumentPages : public QObject {
  Q_OBJECT
 public:
  // Takes over the actions of `host`'s pages; lives as a child of `parent`.
  DocumentPages(DocumentPagesHost& host, QObject* parent);

  // A table was opened: the search form and an empty new document.
  void tableOpened();

  void search();
  // Runs a built search text: with documents found, shows the first on the
  // editing page and gives true (also when the server is gone: the user
  // knows); false when nothing was found.
  bool runSearch(const QString& text, int filter);
  // Moves to found document `position` (ignored outside the list).
  void walkTo(int position);
  // Saves the changes of the current document as its new version.
  bool saveChanges();
  bool saveNew();
  void newDocument();
  void clearField();
  void addGroup();
  void deleteGroup();
  void deleteCurrent();
  void deleteAllFound();
  void documentInfo();
  // Entering the list page: fetch, ask for the whole list, settings, sums.
  void enterList();
  // Fetches min(found, ListLimit) rows into the list.
  bool fetchList();
  void openListRow(int row);
  void listSetup();
  void listSave();
  // The "..." column of a field row.
  void fieldButton(tBaza& model, int row, int column);
  // Opens the value list of the field's search index; the chosen value
  // goes into a value cell of `row`.
  void chooseIndexValue(tBaza& model, const Field& field, int row);
  // The button of a text, binary or file cell editor.
  void editButton(tBaza& model, int row, int column, QLineEdit* edit);
  // Stores a field's value list in the user's "_systemtv" settings.
  bool storeValueList(const QString& fieldName, const QString& list);
  // "Режим просмотра" ticked or not.
  void applyViewMode();
  // Before the document is left (another one shown, the table closed, the
  // window closed): when it was edited, asks "Запись изменялась? Сохранить
  // изменения?" and on Yes saves it (as a new version of a found document,
  // or as a new document). False when that save failed because the server
  // is gone: the edits are kept and the caller should stay.
  bool offerToSave();

  size_t ListLimit = 5000;
  // Entering the list page fetches it again even when it holds rows.
  bool refetchList = false;
  // The list page adds up the marked columns in row 1.
  bool listSums = true;
  bool DocModified = false;

 private:
  void showCurrent();
  // Reads and shows the found document at the position; false (nothing
  // changed on the page) when the server is gone.
  bool showFoundDocument();
  bool buildText(std::string& text);
  const DocumentPageWidgets& pw() const { return host_.pageWidgets(); }
  DocumentPagesHost& host_;
};
