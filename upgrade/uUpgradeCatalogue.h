#pragma once
// What the upgrade walk knows of the project's tables and columns: read
// with one catalogue query at the first question and kept as the walk
// makes tables and adds columns, so that the steps ask the server nothing
// about what it has. A table that a statement changed in a way not
// followed here is read again, by itself, when it is next asked about;
// anything that may have changed some table unknown (a schema helper of
// the store, a row's own SQL) has the whole catalogue read again.

#include <cstdint>
#include <map>
#include <set>
#include <string>

class TDBManager;

class TUpgradeCatalogue {
 public:
  // kind: the connection's kind; without a catalogue query of its own the
  // catalogue is not Available and answers nothing.
  TUpgradeCatalogue(TDBManager* dbm, const std::string& kind);

  bool Available() const { return all_ != nullptr; }
  // The width Width gives a column of this type (in the kind's own words):
  // the declared one of a varchar or char, else none.
  static int DeclaredWidth(const std::string& type);
  // Names compared lower-cased.
  bool HasTable(const std::string& table);
  bool HasColumn(const std::string& table, const std::string& column);
  // The declared width of a text column; 0 for another type or a column
  // that is not there.
  int Width(const std::string& table, const std::string& column);

  // What the walk itself made: width as Width gives it.
  void TableMade(const std::string& table);
  // Also a column whose width the walk changed.
  void ColumnAdded(const std::string& table, const std::string& column, int width);
  void ColumnDropped(const std::string& table, const std::string& column);
  // Read the table again when next asked about.
  void Stale(const std::string& table);
  // Read everything again when next asked.
  void Forget();
  // The changes the store counts that happened since are the caller's own
  // and already noted (Stale).
  void Acknowledge();

 private:
  using TColumns = std::map<std::string, int>;
  void Fresh(const std::string& table);
  void Read(const std::string& sql, const std::string& onlyTable);

  TDBManager* dbm_;
  const char* all_;
  const char* one_;
  std::string kind_;
  bool read_ = false;
  int64_t readAt_ = 0;  // the manager's TableChanges when last in step
  std::map<std::string, TColumns> tables_;
  std::set<std::string> stale_;
};
