// The numbering tables the transaction store reads ("sequence" and the
// per-user "usersequence"), the relation type of "qnrelations" and the
// language source table. These steps compare the connection's kind as
// stored, whatever a remote login says.

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeCatalogue.h"

namespace {

// Sends the statements that make or reshape the numbering tables, the relation type and the
// language tables. Each step picks between an Oracle-worded text and one in plain varchar words by
// the kind stored with the connection; a missing connection counts as an empty kind and takes the
// Oracle wording. Widen and AddSeqUnique first ask StepKind whether the database has forms of its
// own, and only there do they look at the present state before sending. The prefix of usersequence
// starts four characters wide and reaches thirty in a separate step, so creation has to come
// before widening.
bool SecondFormStored(const TDBManager& dbm) {
  const std::string k = dbm.Connection ? dbm.Connection->DbType : "";
  return k == "ms sql" || k == "mysql";
}

}  // namespace

// Gives 0 for every case without a usable width: a kind that has no probe text, no row for the
// column, or a length that is not a number. Callers must read 0 as unknown, not as an empty
// column.
int TupdateMgr::ColumnWidth(const std::string& table, const std::string& column) {
  const std::string kind = StepKind();
  const char* probe = UpgradeColumnWidthSql(kind);
  if (!probe) return 0;
  // The catalogue, where there is one, answers in place of a query; the probe below runs only
  // without it and looks the names up in lower case.
  if (TUpgradeCatalogue* c = Catalogue()) return c->Width(table, column);
  const TStatementDialect& d = StatementDialectOf(kind);
  std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
  ds->SetSqlText(FillTemplate(probe, {{"t", QuoteLiteral(d, LowerCase(table))},
                                      {"c", QuoteLiteral(d, LowerCase(column))}}));
  ds->open();
  const int width = ds->eof() ? 0 : StrToIntDef(ds->fieldbyname("character_maximum_length")->AsString(), 0);
  ds->close();
  return width;
}

// Grows a varchar column and does not shrink one where the width can be measured. With
// usersequence.prefix at 4 and a width of 30, the alter is sent; on a second run 30 >= 30 ends the
// call. Kinds without forms of their own get firstForm or secondForm each time, with no look at
// the table.
void TupdateMgr::Widen(const std::string& table, const std::string& column, int width,
                       const std::string& firstForm, const std::string& secondForm) {
  const std::string kind = StepKind();
  if (!OwnForms(kind)) {
    // Two kinds are at work here: StepKind decided the branch, the stored kind decides the text.
    Send(SecondFormStored(*zyv->dbm) ? secondForm : firstForm);
    return;
  }
  if (!HasTable(table)) {
    Trace("Skipped widening " + table + "." + column + " : the table " + table + " is missing");
    return;
  }
  const int now = ColumnWidth(table, column);
  // An unknown width (0) leaves the column alone, as does one already wide enough, so a column
  // widened by hand to 50 stays at 50.
  if (now == 0 || now >= width) return;
  const std::string type = "varchar(" + IntToStr(static_cast<int64_t>(width)) + ")";
  SendKnown(kind == "mysql" ? "alter table " + table + " modify column " + column + " " + type
                            : "alter table " + table + " alter column " + column + " type " + type);
  // ColumnWidth asks the catalogue before the server, so the catalogue has to be told the new
  // width.
  if (TUpgradeCatalogue* c = Catalogue()) c->ColumnAdded(table, column, width);
}

// Called by more than one step, so the constraint may already be there. Kinds with forms of their
// own are probed for the name seq_unique first and send nothing when it is found; the others get
// the statement on each call.
void TupdateMgr::AddSeqUnique() {
  const std::string kind = StepKind();
  const std::string text =
      "alter table sequence add constraint seq_unique unique(transtype,fieldname,prefix,prefixfield)";
  if (!OwnForms(kind)) {
    Send(text);
    return;
  }
  if (!HasTable("sequence")) {
    Trace("Skipped " + text + " : the table sequence is missing");
    return;
  }
  const TStatementDialect& d = StatementDialectOf(kind);
  if (Exists(FillTemplate(UpgradeConstraintProbeSql(kind),
                          {{"t", QuoteLiteral(d, "sequence")}, {"c", QuoteLiteral(d, "seq_unique")}})))
    return;
  Send(text);
}

void TupdateMgr::upgradeRelation() {
  Trace("Executing upgradeRelation");
  const bool second = SecondFormStored(*zyv->dbm);
  // Every relation made before types existed is a master-detail one, and
  // every number kept its six digits: written with the column only, so a
  // later run leaves values changed since as they are.
  if (Ddl(second ? "alter table qnrelations add rtype varchar(2)" : "alter table qnrelations add rtype varchar2(2)"))
    Send("update qnrelations set rtype = 'md'");
  if (Ddl("alter table sequence add noofdigits numeric(2,0)")) Send("update sequence set noofdigits = 6");
}

// Makes usersequence with a prefix of 4 but widens the prefix of sequence, not its own;
// altersequencetable brings usersequence to 30.
void TupdateMgr::createusersequencetable() {
  Trace("Executing createusersequencetable");
  const bool second = SecondFormStored(*zyv->dbm);
  Ddl(second ? "create table usersequence (transtype varchar(5),fieldname varchar(20),uname varchar(30),prefix varchar(4))"
             : "create table usersequence (transtype varchar2(5),fieldname varchar2(20),uname varchar2(30),prefix varchar2(4))");
  Widen("sequence", "prefix", 30, "alter table sequence modify prefix varchar2(30)",
        "alter table sequence alter column prefix varchar(30)");
  AddSeqUnique();
}

void TupdateMgr::altersequencetable() {
  Trace("Executing altersequencetable");
  Widen("usersequence", "prefix", 30, "alter table usersequence modify prefix varchar2(30)",
        "alter table usersequence alter column prefix varchar(30)");
  // Repeats the widening done in createusersequencetable; where widths are measured, a prefix
  // already at 30 sends nothing.
  Widen("sequence", "prefix", 30, "alter table sequence modify prefix varchar2(30)",
        "alter table sequence alter column prefix varchar(30)");
}

void TupdateMgr::languageupdate() {
  Trace("Executing languageupdate");
  const bool second = SecondFormStored(*zyv->dbm);
  // A font size: three digits hold it.
  Ddl(second ? "create table qnlangsource( LANGNAME VARCHAR(15),FONTCHARSET VARCHAR(25),FONTNAME VARCHAR(25),FONTSIZE numeric(3))"
             : "create table qnlangsource( LANGNAME VARCHAR2(15),FONTCHARSET VARCHAR2(25),FONTNAME VARCHAR2(25),FONTSIZE NUMBER)");
  Ddl(second ? "alter table qnlanguage add dispname varchar(75)" : "alter table qnlanguage add dispname varchar2(75)");
}
