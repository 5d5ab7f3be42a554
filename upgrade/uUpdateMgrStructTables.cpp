// The relational definition tables: the structure tables (made and filled
// by two rows of the version table) and the iview tables (made and filled
// on request). The stored definitions stay the master; these tables are
// their copy for plain SQL. A copy that could not take every part fails.

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"
#include "upgrade/uIViewTables.h"
#include "upgrade/uStructInTable.h"
#include "upgrade/uUpdateMgr.h"

namespace {

// Holds the column lists of the structure and iview tables as data, creates the tables from them
// and then has a converter copy the stored definitions in. The lists are written once in Oracle's
// words; MakeTables rewrites them for some kinds and hands each finished statement to Ddl. For the
// structure tables, creating and filling are separate steps joined by the flag
// structtablescreated, so the create step must finish before the fill step on the same object. The
// iview tables are created and filled in a single call. Either fill ends in an exception when its
// converter reports anything but success.
struct TDefTable {
  const char* name;
  const char* columns;  // in Oracle's words
};

// The structure tables. zyvpopdc and the last three columns of zyvflds are
// made here too: the copy writes them.
constexpr TDefTable kStructTables[] = {
    {"zyvflds",
     "tstruct varchar2(5),itype varchar2(50),fname varchar2(50),caption varchar2(100),datatype varchar2(50),"
     "datawidth number(5,0),flddecimal number(2,0),modeofentry varchar2(50),expression varchar2(1000),"
     "valexpr varchar2(1000),srctf varchar2(100),purpose varchar2(500),fldsql clob,srcfld varchar2(50),"
     "hidden varchar2(1),readonly varchar2(1),savevalue varchar2(1),dcname varchar2(5),ordno number(4,0),"
     "customdatatype varchar2(50),stype varchar2(1)"},
    {"zyvdc",
     "tstruct varchar2(5),dname varchar2(10),caption varchar2(100),tablename varchar2(50),asgrid varchar2(1),"
     "allowchange varchar2(1),allowempty varchar2(1),popup varchar2(1),dcno number(2,0)"},
    {"zyvmdmaps",
     "tstruct varchar2(5),mname varchar2(10),caption varchar2(100),extended varchar2(1),mastrans varchar2(50),"
     "masfld varchar2(50),detfld varchar2(50),msrcfld varchar2(50),dtlsrcfld varchar2(50),mastable varchar2(50),"
     "updatetype varchar2(10),ctrlfield varchar2(50),mdappend varchar2(1),initondel varchar2(1),maptext clob,"
     "purpose clob,onapprove varchar2(1),onreject varchar2(1)"},
    {"zyvfillgrid",
     "tstruct varchar2(5),fgname varchar2(50),caption varchar2(100),fgsql clob,fromiview varchar2(1),"
     "tardc varchar2(5),multiselect varchar2(1),autoshow varchar2(1),srcdc varchar2(5),validat varchar2(1),"
     "exeonsave varchar2(1),firmbind varchar2(1),selecton varchar2(15),footer varchar2(200),valexpr varchar2(200),"
     "addrows varchar2(30),purpose clob"},
    {"zyvfgdtl",
     "tstruct varchar2(5),fgname varchar2(50),srcfld varchar2(50),tarfld varchar2(50),caption varchar2(50)"},
    {"zyvgenmaps",
     "tstruct varchar2(5),gname varchar2(20),caption varchar2(100),targettstr varchar2(30),basedondc varchar2(5),"
     "ctrlfldname varchar2(50),active varchar2(1),zyvschema varchar2(50),onpost clob,purpose clob,"
     "onapprove varchar2(1),onreject varchar2(1)"},
    {"zyvgenmapdtl",
     "tstruct varchar2(20),gname varchar2(20),tarfld varchar2(50),srcfld varchar2(50),trow number(2,0),"
     "srow number(2,0),control varchar2(50),dgroup varchar2(50),dtype varchar2(6),field varchar2(50),"
     "ord number(2,0),id varchar2(1)"},
    {"zyvpopdc",
     "tstruct varchar2(5),frameno number(2,0),dcname varchar2(50),parent varchar2(50),parentfield varchar2(50),"
     "heading varchar2(50),popcond varchar2(1000),autoshow varchar2(1),firmbind varchar2(1),"
     "keycols varchar2(1000),dispfield varchar2(50),sumformat varchar2(50),delimiter varchar2(50),"
     "addrow varchar2(1),autofill clob"},
};

// The iview tables; INAME as wide as an iview's name.
constexpr TDefTable kIViewTables[] = {
    {"IVIEWMAIN",
     "INAME varchar2(15),CAPTION varchar2(250),HEADER1 varchar2(250),HEADER2 varchar2(250),"
     "HEADER3 varchar2(250),GRAND_TOTAL varchar2(1),DISPLAY_PARAMS varchar2(1),LOAD_TSTRUCT VARCHAR2(5),"
     "FOOTER1 varchar2(250),FOOTER2 varchar2(250)"},
    {"IVIEWCOLS",
     "INAME VARCHAR2(15),ICAPTION VARCHAR2(250),F_NAME VARCHAR2(50),F_CAPTION VARCHAR2(250),DECIMALS NUMERIC(10),"
     "DATATYPE VARCHAR(1),HIDDEN VARCHAR2(1),EXPRESSION VARCHAR2(1000),RUNNING_TOTAL VARCHAR(1),"
     "DISPLAY_TOTAL VARCHAR(1)"},
    {"IVIEWSUBTOTALS",
     "INAME VARCHAR2(15),KEY_COLUMN VARCHAR2(100),HEADER VARCHAR2(250),FOOTER VARCHAR2(250),CAPTION VARCHAR2(250),"
     "SUBTOTAL_ORDER VARCHAR2(10)"},
    {"IVIEWBUTTONS",
     "INAME VARCHAR2(15),BUTTON_NAME VARCHAR2(50),CAPTION VARCHAR2(250),HINT VARCHAR2(250),TYPE VARCHAR2(10)"},
    {"IVIEWPARAMS",
     "INAME VARCHAR2(15),PNAME VARCHAR2(50),PCAPTION VARCHAR2(250),DTYPE VARCHAR2(1),SUGGESTIVE VARCHAR2(1),"
     "EXP VARCHAR2(250),VAL_EXP VARCHAR2(250),HIDDEN VARCHAR2(1),DECIMALS NUMERIC(10),VALUE VARCHAR2(100),"
     "MOE VARCHAR2(20),SCRIPTTEXT CLOB,BLOBNO NUMBER(3)"},
    {"IVIEWSQL", "INAME VARCHAR2(15),SCRIPTTEXT CLOB,TYPE VARCHAR2(20),TASK VARCHAR2(10),BLOBNO NUMBER(3)"},
};

// The form "ms sql" and "mysql" get in the words of the listed columns.
std::string SecondForm(std::string cols, bool iview) {
  // The lists mix varchar2( and VARCHAR2(, so the match has to ignore case. The opening bracket
  // belongs to the pattern and keeps the replacement to type words with a width.
  cols = StringReplace(cols, "varchar2(", "varchar(", true, true);
  // Turns number(5,0) into numeric(5,0), and has to run before the BLOBNO replacement below, which
  // looks for the result of this one.
  cols = StringReplace(cols, "number(", "numeric(", true, true);
  // The leading space ties the match to a type that follows a column name. Iview tables get
  // varchar(max) for long text, structure tables get text.
  cols = StringReplace(cols, " clob", iview ? " varchar(max)" : " text", true, true);
  // Works on text already changed above: BLOBNO NUMBER(3) has become BLOBNO numeric(3) by now and
  // ends as BLOBNO NUMERIC(3,0).
  if (iview) cols = StringReplace(cols, "BLOBNO numeric(3)", "BLOBNO NUMERIC(3,0)", true, true);
  return cols;
}

// Sends one create statement per entry, in list order. The iview flag changes three things: which
// kinds count as second, how SecondForm words long text and BLOBNO, and the letter case of the
// create words.
void MakeTables(const std::string& kind, const TDefTable* tables, size_t n, bool iview,
                const std::function<bool(const std::string&)>& ddl) {
  for (size_t i = 0; i < n; ++i) {
    // Iview tables treat every kind but "oracle" as second, structure tables only "ms sql" and
    // "mysql".
    const bool second = iview ? kind != "oracle" : (kind == "ms sql" || kind == "mysql");
    // The kinds with forms of their own translate the Oracle words.
    const bool own = kind == "postgre" || kind == "mysql";
    // For "mysql" second and own are both true, so the Oracle words go out unchanged. In effect
    // SecondForm rewrites the structure tables for "ms sql" alone, and the iview tables for every
    // kind except "oracle", "postgre" and "mysql".
    const std::string cols = second && !own ? SecondForm(tables[i].columns, iview) : tables[i].columns;
    // The result of ddl is not looked at, so a table that was not made does not keep the later
    // ones from being tried.
    ddl(std::string(iview ? "CREATE TABLE " : "create table ") + tables[i].name + " (" + cols + ")");
  }
}

}  // namespace

// Makes the structure tables and then adds the newer zyvflds columns. Both parts are needed: the
// create text covers new projects, the alters cover tables that already exist with fewer columns.
void TupdateMgr::createstructtables() {
  // Cleared first and set again only on the last line, so an exception anywhere between leaves it
  // false and updatestructtables copies nothing.
  structtablescreated = false;
  const std::string kind = StepKind();
  Trace("Creating StructTables");
  MakeTables(kind, kStructTables, std::size(kStructTables), false,
             [this](const std::string& s) { return Ddl(s); });
  // Projects whose tables an earlier version made lack what the copy writes.
  DdlAll({"alter table zyvflds add ordno number(4,0)", "alter table zyvflds add customdatatype varchar2(50)",
          "alter table zyvflds add stype varchar2(1)"});
  structtablescreated = true;
}

// Depends on createstructtables having run to its end on this object; otherwise it returns without
// an error.
void TupdateMgr::updatestructtables() {
  if (!structtablescreated) return;
  TstructInTable converter(zyv);
  const std::string result = converter.saveallstruct();
  // Success is recognised by this exact sentence from saveallstruct. Any other text, an empty one
  // included, becomes the message of the exception, so the wording must stay the same on both
  // sides.
  if (result != "Data generated successfully") throw Exception(result);
}

// Adds the same ordno column that createstructtables already covers, for tables made without it.
// Here "oracle" gets number and all other kinds numeric.
void TupdateMgr::alterzyvfldstable() {
  Trace("altering ZyvFlds table");
  const std::string kind = StepKind();
  Ddl(kind == "oracle" ? "alter table zyvflds add ordno number(4,0)" : "alter table zyvflds add ordno numeric(4,0)");
}

// Creates the tables and fills them on every call, with no flag between the two parts as the
// structure tables have.
void TupdateMgr::CreateIViewTables() {
  const std::string kind = StepKind();
  Trace("Creating Iview tables");
  MakeTables(kind, kIViewTables, std::size(kIViewTables), true,
             [this](const std::string& s) { return Ddl(s); });
  TIViewTables converter(zyv);
  converter.pnlBtm = pbtm;
  converter.UpdateIViewTables();
  // Failed is read only after the update has run. By then the tables exist, so the exception
  // reports an incomplete copy, not missing tables.
  if (converter.Failed) throw Exception("Error in data generation. Please refer 'iviewtbl.txt' file.");
}
