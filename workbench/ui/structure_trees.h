// The two structure trees of the main window: the database tree of a server
// (`BuildServerTree`: the server, its tables, their fields, groups and
// indexes) and the document tree of one open table (`BuildStructureTree`).
// Every node carries its `tVorldata` record and an image number.
#pragma once

#include <QIcon>
#include <QStringList>
#include <QTreeWidgetItem>

#include "model/tvorldata.h"

class QTreeWidget;
class tBazaLight;
class ServerList;

// A tree node that owns its record; the record goes with the node.
class VorlTreeItem : public QTreeWidgetItem {
 public:
  explicit VorlTreeItem(tVorldata record) : record_(std::move(record)) {}
  const tVorldata& record() const { return record_; }
  tVorldata& record() { return record_; }
  // The image number of the node (6 root, 0 group, 4/5 field, 2 selected
  // field, 8 search index, 9 other index).
  int image() const { return image_; }
  void setImage(int image);

 private:
  tVorldata record_;
  int image_ = -1;
};

// The node's image for its kind and children; `selected` gives a field 2.
int TreeImage(const VorlTreeItem& item, bool selected);
QIcon TreeIcon(int image);
// Sets the images of a node and everything below it.
void ApplyTreeImages(QTreeWidgetItem* item);

// The node of server `index` (the current one when -1), "host (user)",
// with its tables (`names`) below it; an existing node of that server is
// rebuilt in place, so each server shows once.
void BuildServerTree(QTreeWidget* tree, ServerList& servers, const QStringList& names, int index = -1);
// Replaces the tree's nodes by the structure of `model`. The root and the
// groups show "База: " and "Группа: " before their captions; the records
// keep the captions alone.
void BuildStructureTree(QTreeWidget* tree, const tBazaLight& model);
