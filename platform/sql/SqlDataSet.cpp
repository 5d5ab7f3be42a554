/*
 * Runs statements, holds their results in memory and serves navigation, field reads and look-ups
 * by name over them. A query parses its text into a statement, sends it with its parameters
 * through the connection and hands the result to the base dataset. A field is just a dataset
 * pointer and a column index, so it reads whichever row is current when it is asked. The name
 * index is built on demand and dropped when the result changes. A client dataset can lend its
 * parsed statement to a query and afterwards share that query's result.
 */
#include "platform/sql/SqlDataSet.h"

#include <atomic>
#include <charconv>

#include "platform/rtl/StrUtils.h"
#include "platform/sql/FieldText.h"
#include "platform/sql/SqlParams.h"

// ---- TSqlField --------------------------------------------------------------

const std::string& TSqlField::FieldName() const { return ds_->FieldDef(col_).Name; }
TFieldType TSqlField::DataType() const { return ds_->FieldDef(col_).DataType; }
int TSqlField::Size() const { return ds_->FieldDef(col_).Size; }
bool TSqlField::IsNull() const { return ds_->IsNull(col_); }
std::string TSqlField::AsString() const { return ds_->FieldText(col_); }
std::string_view TSqlField::AsBytes() const { return ds_->RawValue(col_); }

int64_t TSqlField::AsLargeInt() const {
  if (IsNull()) return 0;
  std::string_view raw = AsBytes();
  int64_t v = 0;
  auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  // The whole value must be consumed: from_chars reads "12.7" as 12 and stops at the dot. Such a
  // value goes through AsFloat instead and is cut toward zero, giving 12.
  if (ec == std::errc() && p == raw.data() + raw.size()) return v;
  return static_cast<int64_t>(AsFloat());
}

int TSqlField::AsInteger() const { return static_cast<int>(AsLargeInt()); }

double TSqlField::AsFloat() const {
  if (IsNull()) return 0;
  std::string_view raw = AsBytes();
  double v = 0;
  auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec == std::errc() && p == raw.data() + raw.size()) return v;
  // Boolean values reach this point because from_chars rejects them; AsLargeInt relies on this
  // too, so "t" reads as 1 there.
  if (raw == "t") return 1;
  if (raw == "f") return 0;
  throw EConvertError("'" + std::string(raw) + "' is not a valid floating point value");
}

TDateTime TSqlField::AsDateTime() const {
  if (IsNull()) return 0;
  TDateTime v;
  // The neutral form is tried on the raw value first; only when that fails is the field's text
  // form parsed.
  if (ParseNeutralDateTime(AsBytes(), v)) return v;
  return StrToDateTime(AsString());
}

bool TSqlField::AsBoolean() const {
  if (IsNull()) return false;
  std::string_view raw = AsBytes();
  // Anything else, such as "2" or "yes", reads as false without an error.
  return raw == "t" || raw == "1" || SameText(std::string(raw), "true");
}

// ---- TSqlDataSet ------------------------------------------------------------

void TSqlDataSet::SetResult(std::shared_ptr<TSqlResult> result) {
  // Shared by all datasets, so a result loaded from a query into a client dataset gets a second
  // number of its own. Relaxed order is enough because only uniqueness matters.
  static std::atomic<uint64_t> results{0};
  result_ = std::move(result);
  serial_ = result_ ? results.fetch_add(1, std::memory_order_relaxed) + 1 : 0;
  row_ = 0;
  // Empty slots are what mark the index as stale. columns_ and nextAsked_ keep their old contents
  // until the next build, so test nameSlots_ before using them.
  nameSlots_.clear();
  lastAsked_ = -1;
}

// Gives up only this dataset's share of the result; a client dataset loaded from it keeps its
// rows.
void TSqlDataSet::ClearResult() {
  result_.reset();
  serial_ = 0;
  row_ = 0;
  nameSlots_.clear();
  lastAsked_ = -1;
}

void TSqlDataSet::RequireActive() const {
  if (!result_) throw ESqlError("Dataset not in active state");
}

void TSqlDataSet::RequireRow() const {
  RequireActive();
  if (row_ < 0 || !result_->HasRow(row_)) throw ESqlError("Dataset has no current record");
}

// Asks about one row rather than the total, so a loop over a streamed result needs no row count.
bool TSqlDataSet::Eof() const { return !result_ || !result_->HasRow(row_); }
bool TSqlDataSet::IsEmpty() const { return !result_ || !result_->HasRow(row_); }
void TSqlDataSet::First() { row_ = 0; }

void TSqlDataSet::Next() {
  // Stops one past the end: with 3 rows row_ goes 0, 1, 2, 3 and stays at 3, from where Prior
  // steps back onto the last row.
  if (result_ && result_->HasRow(row_)) ++row_;
}

void TSqlDataSet::Prior() {
  if (row_ > 0) --row_;
}

void TSqlDataSet::Last() {
  if (result_ && result_->RowCount() > 0) row_ = result_->RowCount() - 1;
}

int TSqlDataSet::RecNo() const {
  return result_ && result_->HasRow(row_) ? row_ + 1 : 0;
}

bool TSqlDataSet::MoveTo(int recNo) {
  // A refused move leaves the current row as it was.
  if (!result_ || recNo < 1 || !result_->HasRow(recNo - 1)) return false;
  row_ = recNo - 1;
  return true;
}

int TSqlDataSet::RecordCount() const { return result_ ? result_->RowCount() : 0; }
int TSqlDataSet::FieldCount() const { return result_ ? result_->ColumnCount() : 0; }

const TSqlColumn& TSqlDataSet::FieldDef(int col) const {
  RequireActive();
  return result_->Column(col);
}

namespace {

// A-Z folded as SameColumnName compares.
char FoldAZ(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// FNV-1a over the name with A-Z folded.
size_t NameHash(std::string_view name) {
  // Names differing only in A-Z case must hash alike, or probing could miss a column that
  // SameColumnName would match. The product wraps at 32 bits.
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(FoldAZ(c))) * 16777619u;
  return h;
}

}  // namespace

void TSqlDataSet::BuildNameIndex() const {
  const int cols = result_->ColumnCount();
  // At least twice the column count: 4 columns get 8 slots, 5 get 16. A free slot therefore
  // remains, which ends every probe, and the power of two lets a mask do the wrapping.
  size_t size = 8;
  while (size < static_cast<size_t>(cols) * 2) size *= 2;
  nameSlots_.assign(size, -1);
  nextAsked_.assign(cols, -1);
  columns_.resize(cols);
  lastAsked_ = -1;
  for (int c = 0; c < cols; ++c) {
    columns_[c] = &result_->Column(c);
    const std::string& name = columns_[c]->Name;
    for (size_t i = NameHash(name) & (size - 1);; i = (i + 1) & (size - 1)) {
      const int present = nameSlots_[i];
      if (present < 0) {
        nameSlots_[i] = c;
        break;
      }
      // The first of several columns of one name is the one found.
      if (SameColumnName(columns_[present]->Name, name)) break;
    }
  }
}

// Needs a built index, as an empty table gives no usable mask. A free slot proves the name absent
// because entries are never removed singly.
int TSqlDataSet::LookUpName(std::string_view name) const {
  const size_t mask = nameSlots_.size() - 1;
  for (size_t i = NameHash(name) & mask;; i = (i + 1) & mask) {
    const int c = nameSlots_[i];
    if (c < 0) return -1;
    if (SameColumnName(columns_[c]->Name, name)) return c;
  }
}

// Although const, this writes the mutable index and the look-up chain, so threads must not look up
// names in one dataset at the same time.
int TSqlDataSet::FindField(std::string_view name) const {
  if (!result_) return -1;
  // A result built in memory may have gained columns (and moved them) since
  // the index was made.
  if (nameSlots_.empty() || columns_.size() != static_cast<size_t>(result_->ColumnCount()))
    BuildNameIndex();
  // Reading ID, NAME, DATE row after row, the first row links ID to NAME and NAME to DATE, and the
  // second links DATE back to ID. From the third row on, each look-up is one comparison. Links
  // hold only what LookUpName returned, so both ways give the same column.
  if (lastAsked_ >= 0) {
    const int guess = nextAsked_[lastAsked_];
    if (guess >= 0 && SameColumnName(columns_[guess]->Name, name)) return lastAsked_ = guess;
  }
  const int col = LookUpName(name);
  // A name that is not found leaves the chain alone, so asking for an absent column does not spoil
  // the next guess.
  if (col >= 0) {
    if (lastAsked_ >= 0) nextAsked_[lastAsked_] = col;
    lastAsked_ = col;
  }
  return col;
}

TSqlField TSqlDataSet::FieldByName(const std::string& name) const {
  // A closed dataset also yields -1, so it raises the "not found" error rather than the "not
  // active" one.
  const int col = FindField(std::string_view(name));
  if (col < 0) throw ESqlError("Field '" + name + "' not found");
  return TSqlField(this, col);
}

TSqlField TSqlDataSet::Fields(int col) const {
  RequireActive();
  if (col < 0 || col >= result_->ColumnCount())
    throw ESqlError("Field index out of range (" + std::to_string(col) + ")");
  return TSqlField(this, col);
}

bool TSqlDataSet::IsNull(int col) const {
  RequireRow();
  return result_->IsNull(row_, col);
}

std::string_view TSqlDataSet::RawValue(int col) const {
  RequireRow();
  return result_->Value(row_, col);
}

// Takes the caller's string so that one buffer can serve many cells. The leading :: below selects
// the free function, which this member would otherwise hide.
void TSqlDataSet::FieldTextTo(int col, std::string& out) const {
  RequireRow();
  bool isNull = false;
  const std::string_view raw = result_->CellValue(row_, col, isNull);
  ::FieldTextTo(result_->Column(col), raw, isNull, out);
}

const TSqlColumn* TSqlDataSet::FieldTextByName(std::string_view name, std::string& out) const {
  const int col = FindField(name);
  if (col < 0) return nullptr;
  // FindField has just made or checked the index, so columns_ matches the result, and a found
  // column implies that result_ is set.
  const TSqlColumn* def = columns_[col];
  if (row_ < 0 || !result_->HasRow(row_)) {
    out.clear();
    return def;
  }
  bool isNull = false;
  const std::string_view raw = result_->CellValue(row_, col, isNull);
  ::FieldTextTo(*def, raw, isNull, out);
  return def;
}

bool TSqlDataSet::FieldTextAt(int col, std::string& out) const {
  if (!result_) return false;
  const int count = result_->ColumnCount();
  if (col < 0 || col >= count) return false;
  if (row_ < 0 || !result_->HasRow(row_)) {
    out.clear();
    return true;
  }
  bool isNull = false;
  const std::string_view raw = result_->CellValue(row_, col, isNull);
  // The columns the name index holds are this result's (a new result
  // clears the index) and stay in place while their count does.
  const bool indexed = !nameSlots_.empty() && columns_.size() == static_cast<size_t>(count);
  const TSqlColumn& def = indexed ? *columns_[static_cast<size_t>(col)] : result_->Column(col);
  ::FieldTextTo(def, raw, isNull, out);
  return true;
}

std::string TSqlDataSet::FieldText(int col) const {
  std::string out;
  FieldTextTo(col, out);
  return out;
}

// ---- TSqlParamList ----------------------------------------------------------

TSqlParam& TSqlParamList::operator[](int i) {
  if (i < 0 || i >= Count()) throw ESqlError("Parameter index out of range (" + std::to_string(i) + ")");
  return items_[i];
}

const TSqlParam& TSqlParamList::operator[](int i) const {
  // The cast lets both overloads share one range check; the other overload modifies nothing
  // itself.
  return const_cast<TSqlParamList*>(this)->operator[](i);
}

// Returns the first match. The pointer goes into items_ and is invalid once Rebuild replaces the
// list.
TSqlParam* TSqlParamList::Find(const std::string& name) {
  for (auto& p : items_)
    if (SameText(p.Name, name)) return &p;
  return nullptr;
}

TSqlParam& TSqlParamList::ByName(const std::string& name) {
  TSqlParam* p = Find(name);
  if (!p) throw ESqlError("Parameter '" + name + "' not found");
  return *p;
}

void TSqlParamList::SetValue(const std::string& name, const TSqlValue& value) {
  // No early exit, because a name used twice in the text has two entries; a write through ByName
  // reaches only the first.
  bool found = false;
  for (auto& p : items_)
    if (SameText(p.Name, name)) {
      p.Value = value;
      p.Bound = true;
      found = true;
    }
  if (!found) throw ESqlError("Parameter '" + name + "' not found");
}

void TSqlParamList::Rebuild(const std::vector<std::string>& names) {
  // Built aside because Find still searches the old items_. Since Find returns the first match,
  // old entries A=1, A=2 become A=1, A=1.
  std::vector<TSqlParam> next;
  next.reserve(names.size());
  for (const auto& name : names) {
    TSqlParam p;
    p.Name = name;
    if (const TSqlParam* old = Find(name)) {
      p = *old;
      p.Name = name;
    }
    next.push_back(std::move(p));
  }
  items_ = std::move(next);
}

void TSqlParamList::ClearBound() {
  for (auto& p : items_) p.Bound = false;
}

// ---- TSqlStatement ----------------------------------------------------------

TSqlStatement::TSqlStatement(std::string source, std::string text, const TSqlConnection* connection)
    : Source(std::move(source)), Text(std::move(text)), Connection(connection) {
  // Without a connection the text is read without MySQL escapes and every placeholder is "?".
  const bool mysql = connection && connection->Backend() == "mysql";
  TParsedSql parsed = ParseSqlParams(
      Text, [connection](int i) { return connection ? connection->Placeholder(i) : std::string("?"); },
      mysql);
  Sql = std::move(parsed.Sql);
  Names = std::move(parsed.Names);
  // The client dataset reads the text as given and without backslash
  // escapes. The two readings can part only where a lone CR, which the
  // joined text makes a line break, ends a "--" comment there, or where a
  // backslash escapes a quote on MySQL.
  bool loneCr = false;
  // A CR directly before LF does not count: "a\r\nb" has no lone CR, while "a\rb" and a text
  // ending in CR do.
  for (size_t i = Source.find('\r'); i != std::string::npos && !loneCr; i = Source.find('\r', i + 1))
    loneCr = i + 1 == Source.size() || Source[i + 1] != '\n';
  if (loneCr || (mysql && Source.find('\\') != std::string::npos)) {
    // Only the names are taken from this second parse; its SQL is dropped.
    commandNames_ = ParseSqlParams(Source, {}).Names;
    ownNames_ = true;
  }
}

// ---- TSqlQuery --------------------------------------------------------------

TStringList& TSqlQuery::SQL() {
  // Filled only once, so lines the caller has edited are not overwritten. Nothing sets linesOut_
  // back, as the caller may keep the reference.
  if (!linesOut_) {
    sql_.SetText(text_);
    linesOut_ = true;
  }
  return sql_;
}

const TStringList& TSqlQuery::SQL() const {
  // Does not switch to line mode, since a const caller cannot edit the lines; they are refilled on
  // each call.
  if (!linesOut_) sql_.SetText(text_);
  return sql_;
}

std::string TSqlQuery::SQLText() const { return linesOut_ ? sql_.Text() : text_; }

void TSqlQuery::SetSQLText(const std::string& text) {
  if (linesOut_) {
    sql_.SetText(text);
    return;
  }
  // Setting the same text again keeps the parse and the parameter values.
  if (text == source_) return;
  source_ = text;
  text_ = JoinedLines(text);
  textParsed_ = false;
}

void TSqlQuery::UseStatement(const std::shared_ptr<const TSqlStatement>& statement) {
  if (linesOut_) {
    sql_.SetText(statement->Source);
  } else {
    source_ = statement->Source;
    text_ = statement->Text;
    textParsed_ = false;
  }
  // Placeholders and escapes depend on the connection, so a parse made for another one is not
  // adopted; only its text is taken.
  if (statement->Connection == Connection) Adopt(statement);
}

TSqlConnection& TSqlQuery::Conn() const {
  if (!Connection) throw ESqlError("No database connection for the query");
  return *Connection;
}

void TSqlQuery::Adopt(std::shared_ptr<const TSqlStatement> statement) {
  // The values stay by name only where the text changed, so a name used
  // twice keeps a value per place while the text stays.
  const bool changed = !statement_ || statement_->Text != statement->Text;
  // The comparison above must come first, while the old statement is still held.
  statement_ = std::move(statement);
  if (changed) params_.Rebuild(statement_->Names);
}

void TSqlQuery::Parse() {
  if (linesOut_) {
    std::string text = sql_.Text();
    // The lines may have changed through a kept reference, so they are joined and compared on
    // every call.
    if (statement_ && statement_->Text == text) return;
    Adopt(std::make_shared<const TSqlStatement>(text, text, Connection));
    return;
  }
  // A newly set source can join to the text already parsed; the statement and its parameters then
  // stay.
  if (textParsed_ || (statement_ && statement_->Text == text_)) {
    textParsed_ = true;
    return;
  }
  Adopt(std::make_shared<const TSqlStatement>(source_, text_, Connection));
  textParsed_ = true;
}

TSqlParamList& TSqlQuery::Params() {
  Parse();
  return params_;
}

std::string TSqlQuery::PreparedSQL() {
  // Every path through Parse leaves statement_ set, so it can be dereferenced here and in Run.
  Parse();
  return statement_->Sql;
}

std::unique_ptr<TSqlResult> TSqlQuery::Run() {
  TSqlConnection& conn = Conn();
  Parse();
  // Only the plain Execute below is given the counter, so blob and streamed runs report 0.
  // BlobRead wins when both flags are set.
  rowsAffected_ = 0;
  if (BlobRead) return conn.ExecuteBlobRead(statement_->Sql, params_.Items(), CommandTimeout);
  if (Streamed) return conn.ExecuteStreamed(statement_->Sql, params_.Items(), CommandTimeout);
  return conn.Execute(statement_->Sql, params_.Items(), CommandTimeout, &rowsAffected_);
}

void TSqlQuery::Open() {
  // Closing first means a failed run leaves the dataset closed rather than showing the previous
  // rows.
  ClearResult();
  std::unique_ptr<TSqlResult> r = Run();
  if (!r) throw ESqlError("Cursor not returned from Query");
  SetResult(std::shared_ptr<TSqlResult>(std::move(r)));
}

void TSqlQuery::ExecSQL() {
  ClearResult();
  Run();
}

// ---- TClientDataSet ---------------------------------------------------------

const std::shared_ptr<const TSqlStatement>& TClientDataSet::Statement() {
  // CommandText and Connection are public and change without notice, so both are compared on every
  // call.
  if (!statement_ || statement_->Source != CommandText || statement_->Connection != Connection) {
    // A change of connection alone needs a new parse but keeps the parameter values.
    const bool changed = !statement_ || statement_->Source != CommandText;
    statement_ = std::make_shared<const TSqlStatement>(CommandText, JoinedLines(CommandText), Connection);
    if (changed) params_.Rebuild(statement_->CommandNames());
  }
  return statement_;
}

TSqlParamList& TClientDataSet::Params() {
  // Called for its side effect of bringing params_ up to date with CommandText.
  Statement();
  return params_;
}

void TClientDataSet::LoadFrom(const TSqlQuery& query) {
  if (!query.Result()) throw ESqlError("Dataset not in active state");
  // The rows are shared but the position is not: this dataset starts at the first row and moves
  // independently of the query.
  SetResult(query.Result());
}

// ---- TSqlStoredProc ---------------------------------------------------------

void TSqlStoredProc::ExecProc() {
  if (!Connection) throw ESqlError("No database connection for the stored procedure");
  // Params is passed by non-const reference, so its entries may differ after the call.
  Connection->CallProcedure(ProcName, Params);
}
