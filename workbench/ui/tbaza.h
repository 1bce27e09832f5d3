// `tBaza`: a table shown in the main window. Besides the model it holds the
// document grid on its scroll box, the panel with the check list of group
// captions, the mode ("select" for the search form, "edit" for the editing
// form) and the creator-only flag from the view settings.
#pragma once

#include "model/vorl_model.h"

class QListWidget;
class QSplitter;
class QTableWidget;
class QWidget;

class tBaza : public tBazaLight {
 public:
  tBaza(const tServer& current, QWidget* parentBox, const QString& mode);
  ~tBaza() override;

  // Shows "Ошибка получения структуры БД" when the request fails.
  bool LoadStructure(const QString& table) override;

  // Shows or hides the group check-list panel.
  void setGroupPanelVisible(bool visible);
  bool groupPanelVisible() const;

  QString mode;                  // "select" or "edit"
  bool creatorOnly = false;      // only a document's creator may change it
  QWidget* parentBox = nullptr;  // the scroll box the splitter sits in
  QSplitter* splitter = nullptr;
  QTableWidget* grid = nullptr;
  QWidget* groupPanel = nullptr;
  QListWidget* groupList = nullptr;

 protected:
  void groupAdded(const Group& group) override;
};

// Applies the "_systemtv" settings of the user (or of anyone) for this table:
// value lists, visibility, default values, keep flags and creator-only
// (`ReadViewSettings`); the search form ("select") takes none.
void LoadViewSettings(tBaza& model);
