// The per-user view settings of a table kept in "_systemtv": reading them
// into a model and storing a field's value list back.
#include "model/view_settings.h"

#include "model/cell_language.h"
#include "model/document_edit.h"
#include "model/document_search.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "wb_texts.h"

namespace {

// Field `number` (from 1) of the fields, or nullptr.
const Field* fieldAt(const std::vector<Field>& fields, size_t number) {
  return number >= 1 && number <= fields.size() ? &fields[number - 1] : nullptr;
}

// Reads only the first group of the settings document, where each instance is one field's row: 1
// name, 2 value list, 3 visibility, 4 default value, 5 keep. The first row whose name equals the
// field's name wins. A missing column gives an empty list or default, visible and not kept, and a
// field with no row keeps what it had.
void applySettings(Field& field, const tBazaLight& settings) {
  if (settings.groups.empty()) return;
  for (const Group& instance : settings.groups.front().instances) {
    const Field* name = fieldAt(instance.fields, 1);
    if (name == nullptr || name->value != field.name) continue;
    const Field* list = fieldAt(instance.fields, 2);
    const Field* visible = fieldAt(instance.fields, 3);
    const Field* byDefault = fieldAt(instance.fields, 4);
    const Field* keep = fieldAt(instance.fields, 5);
    field.valueList = list ? list->value : QString();
    field.visible = !(visible && visible->value == wbtexts::t(wbtexts::kHidden));
    field.defaultValue = byDefault ? byDefault->value : QString();
    field.keep = keep && keep->value == wbtexts::t(wbtexts::kYes);
    return;
  }
}

}  // namespace

void ReadViewSettings(tBazaLight& model, bool& creatorOnly) {
  tBazaLight settings(model.server());
  // The first three top-level fields are indexed below, so a smaller structure leaves the model
  // untouched.
  if (!settings.LoadStructure(QStringLiteral("_systemtv")) || settings.fields.size() < 3) return;
  settings.fields[0].value = model.server().userName;
  settings.fields[1].value = model.tableName;
  // When the user's own search fails or finds nothing, the search runs again with the user field
  // cleared.
  if (!RunSearch(settings, BuildSelect(settings)) || settings.found.empty()) {
    settings.fields[0].value.clear();
    if (!RunSearch(settings, BuildSelect(settings))) return;
  }
  if (settings.found.empty() || !ReadDocument(settings, settings.found.front())) return;
  // Fields are matched by name alone, so same-named fields at the top level and in every group
  // instance get the same settings.
  for (Field& field : model.fields) applySettings(field, settings);
  for (GroupSlot& slot : model.groups) {
    for (Group& instance : slot.instances) {
      for (Field& field : instance.fields) applySettings(field, settings);
    }
  }
  // Reached only after a document was read; on every earlier return the caller's value stays as it
  // was.
  creatorOnly = settings.fields[2].value == wbtexts::t(wbtexts::kCreatorOnly);
}

bool StoreValueList(const tServer& server, const QString& table, const QString& fieldName, const QString& list) {
  tBazaLight settings(server);
  if (!settings.LoadStructure(QStringLiteral("_systemtv")) || settings.fields.size() < 3 || settings.groups.empty()) {
    messages::show(wbtexts::t(wbtexts::kSaveFailed));
    return false;
  }
  // Every top-level and first-instance group value is emptied, and only the table name is set,
  // before the select is built.
  for (Field& field : settings.fields) field.value.clear();
  settings.fields[1].value = table;
  for (Field& field : settings.groups[0].instances[0].fields) field.value.clear();
  if (!RunSearch(settings, BuildSelect(settings)) || settings.found.empty()) {
    messages::show(wbtexts::t(wbtexts::kNotClassifier));
    return false;
  }
  const uint32_t number = settings.found.front();
  if (!ReadDocument(settings, number)) {
    messages::show(wbtexts::t(wbtexts::kSaveFailed));
    return false;
  }
  // Every instance whose first field names the field gets the list; when none does, the document
  // is still stored again unchanged.
  for (Group& instance : settings.groups[0].instances) {
    if (instance.fields.size() >= 2 && instance.fields[0].value == fieldName) instance.fields[1].value = list;
  }
  std::string text;
  if (!BuildAddDocument(settings, text)) {
    messages::show(wbtexts::t(wbtexts::kSaveFailed));
    return false;
  }
  QString answerText;
  int64_t fresh = -1;
  const bool ok = ReplaceDocument(settings, std::move(text), number, answerText, fresh);
  messages::show(ok ? wbtexts::t(wbtexts::kChangesSaved) : wbtexts::t(wbtexts::kSaveFailed));
  return ok;
}
