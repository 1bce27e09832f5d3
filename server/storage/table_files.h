// The files of the tables of a data directory: opening a table's stores and
// indexes on first use, creating and removing a table's files under the
// in_create.txt marker, the commit of every open table under the
// in_commit.txt marker, and the start-up steps that finish interrupted
// creations, removals and commits and load the catalog.
//
// Failures throw DiskOrMemoryError with the store or index message; start-up
// failures throw StartupError.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lang/table_definition.h"

// Opens the table's document store, every index (groups included) and the
// meta store unless they are open already. With `recover` the stores and
// indexes go back to their last finished commit.
void openTableFiles(TableDefinition& table, const std::string& dataDir, bool recover);

// Creates every file of a new table: the marker, TABLE.structure holding the
// structure text, TABLE.table, each index file, TABLE.meta; then deletes the
// marker. The files are left open.
void createTableFiles(TableDefinition& table, const std::string& dataDir);

// Commits every table whose files are open. `atCommitPoint` runs once the
// commit can no longer be undone by a crash (the request log rotates there).
void commitAll(TableDefinitionsList& catalog, const std::string& dataDir,
               const std::function<void()>& atCommitPoint);

// Removes a table unlinked from the catalog: commits and closes its files,
// then deletes every TABLE.* file under the in_create.txt marker.
void dropTable(std::unique_ptr<TableDefinition> table, const std::string& dataDir);

// Closes the files of every open table (they must be committed).
void closeTableFiles(TableDefinitionsList& catalog);

// Start-up, in this order: undo an interrupted creation or finish an
// interrupted removal; bring the tables of an interrupted commit to one
// consistent commit; register every table from its .structure file.
void recoverCreate(const std::string& dataDir);
void recoverCommit(const std::string& dataDir, const std::function<void()>& atCommitPoint);
void loadCatalog(TableDefinitionsList& catalog, const std::string& dataDir);
