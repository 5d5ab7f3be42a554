// Tables of the definitions shown to the user beside the forms: the
// scheduled actions, the graph settings and their columns, the images of
// PDF layouts and the saved custom views.

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

// The graph settings in their order; width > 0 is a text of that width,
// otherwise -width is the number's precision.
struct TGraphColumn {
  // Goes into the statement as written, without quoting, so it has to be a valid bare column name.
  const char* name;
  // Must not be 0, which would fall to the number branch and ask for a precision of 0.
  int width;
};

// The order here becomes the column order of QNGRAPHSETTING. The list feeds only a CREATE TABLE,
// so an entry added later does not reach a table that already exists; that takes an alter step of
// its own.
constexpr TGraphColumn kGraphSettings[] = {
    {"NAME", 15},              {"GRAPHSTYLE", -1},        {"BARSTYLE", 255},
    {"BARPOSITION", -1},       {"BOTTOMAXIS", -4},        {"LEFTAXIS", -4},
    {"ROTATION", -4},          {"DVALUE", -4},            {"XLABELANGLE", -4},
    {"HORIZONTALLINES", -1},   {"VERTICALLINES", -1},     {"SHOWLEGEND", -1},
    {"VIEW3D", -1},            {"MARKS", -1},             {"LEGENDPOSITION", -1},
    {"lEGENDVALUES", -1},      {"MARKSTYLE", -1},         {"PIECIRCLED", -1},
    {"PIEPATTERN", -1},        {"FORMHEIGHT", -6},        {"FORMWIDTH", -6},
    {"FORMTOP", -6},           {"FORMLEFT", -6},          {"XAXISFSIZE", -4},
    {"XAXISFNAME", 100},       {"XAXISFBOLD", -1},        {"XAXISFITALLIC", -1},
    {"XAXISFUNDERLINE", -1},   {"XAXISFST", -1},          {"XAXISFCOLOR", 100},
    {"XCAPTIONFSIZE", -4},     {"XCAPTIONFNAME", 100},    {"XCAPTIONFBOLD", -1},
    {"XCAPTIONFITALLIC", -1},  {"XCAPTIONFUNDERLINE", -1}, {"XCAPTIONFST", -1},
    {"XCAPTIONFCOLOR", 100},   {"YAXISFSIZE", -4},        {"YAXISFNAME", 100},
    {"YAXISFBOLD", -1},        {"YAXISFITALLIC", -1},     {"YAXISFUNDERLINE", -1},
    {"YAXISFST", -1},          {"YAXISFCOLOR", 100},      {"YCAPTIONFSIZE", -4},
    {"YCAPTIONFNAME", 100},    {"YCAPTIONFBOLD", -1},     {"YCAPTIONFITALLIC", -1},
    {"YCAPTIONFUNDERLINE", -1}, {"YCAPTIONFST", -1},      {"YCAPTIONFCOLOR", 100},
    {"TITLEFSIZE", -4},        {"TITLEFNAME", 100},       {"TITLEFBOLD", -1},
    {"TITLEFITALLIC", -1},     {"TITLEFUNDERLINE", -1},   {"TITLEFST", -1},
    {"TITLEFCOLOR", 100},      {"LEGENDFSIZE", -4},       {"LEGENDFNAME", 100},
    {"LEGENDFBOLD", -1},       {"LEGENDFITALLIC", -1},    {"LEGENDFUNDERLINE", -1},
    {"LEGENDFST", -1},         {"LEGENDFCOLOR", 100},     {"BARCOLOR", 100},
    {"LINECOLOR", 100},        {"AREACOLOR", 100},        {"XCAPTION", 100},
    {"YCAPTION", 100},         {"TITLE", 100},            {"LEGENDDRAWING", -1},
    {"LEGENDTEXTSTYLE", -1},   {"HORIZLINEWIDTH", -3},    {"HORIZLINECOLOR", 25},
    {"HLINESTYLE", -1},        {"VERTLINEWIDTH", -3},     {"VERTLINECOLOR", 25},
    {"VLINESTYLE", -1},        {"PIEROTATIONSPEED", -5},  {"INVERTYAXIS", -1},
    {"INVERTXAXIS", -1},       {"SHOWTOOLBAR", -1},       {"SHOWSETTINGBAR", -1},
    {"FORMBORDERSTYLE", -1},
};

// NAME has the same width as in the settings list, so a name that fits one table fits the other;
// keep the two equal.
constexpr TGraphColumn kGraphCols[] = {
    {"NAME", 15},         {"XAXISCOLUMN", 25},  {"YAXISCOLUMN", 25},
    {"GROUPBYCOLUMN", 25}, {"FILTERCOLUMN", 25},
};

// Taking the array by reference lets N follow the list's length, so entries can be added without
// keeping a count. The result has no outer parentheses; the caller supplies them. For kGraphCols
// without oracle it begins "NAME VARCHAR(15),XAXISCOLUMN VARCHAR(25)".
template <size_t N>
std::string GraphColumns(const TGraphColumn (&cols)[N], bool oracle) {
  std::string out;
  for (const TGraphColumn& c : cols) {
    // The comma goes before each column but the first, so none is left hanging before the closing
    // parenthesis.
    if (!out.empty()) out += ",";
    out += c.name;
    out += " ";
    // The sign picks the type and is dropped again for the text: 255 gives VARCHAR(255), and -4
    // gives NUMERIC(4), or NUMBER(4) for oracle.
    if (c.width > 0)
      out += (oracle ? "VARCHAR2(" : "VARCHAR(") + std::to_string(c.width) + ")";
    else
      out += (oracle ? "NUMBER(" : "NUMERIC(") + std::to_string(-c.width) + ")";
  }
  return out;
}

}  // namespace

// Only "ms sql" has a text of its own; every other kind, mysql included, starts from the VARCHAR2
// and CLOB text.
void TupdateMgr::createqnscheduler() {
  const std::string kind = StepKind();
  // Kept as a string because the key clause may be inserted before its last character. Both texts
  // must therefore end with the table's closing parenthesis: "READONLY VARCHAR2(1))" becomes
  // "READONLY VARCHAR2(1),primary key (name, blobno))".
  std::string text;
  if (kind == "ms sql")
    text = "CREATE TABLE QNSCHEDULER(NAME VARCHAR(15),CAPTION  VARCHAR(50),PROPS VARCHAR(MAX),BLOBNO NUMERIC(3),UPDUSERNAME VARCHAR(25),MWD NUMERIC(1),DYS VARCHAR(100),SCHEDULE VARCHAR(15),TIME VARCHAR(15),UPDATEDON VARCHAR(25),READONLY VARCHAR(1))";
  else
    text = "CREATE TABLE QNSCHEDULER(NAME VARCHAR2(15),CAPTION  VARCHAR2(50),PROPS CLOB,BLOBNO NUMBER(3),UPDUSERNAME VARCHAR2(25),MWD NUMBER(1),DYS VARCHAR2(100),SCHEDULE VARCHAR2(15),TIME VARCHAR2(15),UPDATEDON VARCHAR2(25),READONLY VARCHAR2(1))";
  // An action's definition is spread over rows by blobno, as the store
  // writes every definition: those kinds get the key that holds it.
  if (OwnForms(kind)) text.insert(text.size() - 1, ",primary key (name, blobno)");
  Trace("Creating qnscheduler table");
  Ddl(text);
}

// The default is the reverse of the scheduler's: only "oracle" gets VARCHAR2 and NUMBER, and all
// other kinds get VARCHAR and NUMERIC.
void TupdateMgr::creategraphtable() {
  Trace("Creating Graph related table.");
  const bool oracle = StepKind() == "oracle";
  Ddl("CREATE TABLE QNGRAPHSETTING (" + GraphColumns(kGraphSettings, oracle) + ")");
  Ddl("CREATE TABLE QNGRAPHCOLS(" + GraphColumns(kGraphCols, oracle) + ")");
}

void TupdateMgr::createpdfimagetable() {
  Trace("Creating pdfimage table");
  const std::string kind = StepKind();
  if (kind == "ms sql")
    Ddl("CREATE TABLE PDFIMAGE(NAME VARCHAR(50),PDFNAME VARCHAR(20),IMG VARBINARY(MAX),BLOBNO NUMERIC(3))");
  else if (kind == "mysql")
    Ddl("CREATE TABLE PDFIMAGE(NAME VARCHAR(50),PDFNAME VARCHAR(20),IMG BLOB,BLOBNO NUMERIC(3))");
  else
    Ddl("CREATE TABLE PDFIMAGE(NAME VARCHAR2(50),PDFNAME VARCHAR2(20),IMG BLOB,BLOBNO NUMBER(3))");
}

// The three texts must keep the same columns and key and differ only in types, with props as
// varchar(MAX), text or clob. The key lets one name span several rows: ('a', 1) and ('a', 2) can
// both stand, but a second ('a', 1) is refused.
void TupdateMgr::createqncustomviews() {
  Trace("Creating qncustomviews table");
  const std::string kind = StepKind();
  if (kind == "ms sql")
    Ddl("create table qncustomviews (name varchar(25), caption varchar(25), props varchar(MAX), blobno numeric(3),"
        "updatedon varchar(25),readonly varchar(1),updusername varchar(25),primary key (name, blobno))");
  else if (kind == "mysql")
    Ddl("create table qncustomviews (name varchar(25), caption varchar(25), props text, blobno numeric(3),"
        "updatedon varchar(25),readonly varchar(1),updusername varchar(25),primary key (name, blobno))");
  else
    Ddl("create table qncustomviews (name varchar2(25), caption varchar2(25), props clob, blobno numeric(3),"
        "updatedon varchar2(25),readonly varchar2(1),updusername varchar2(25),primary key (name, blobno))");
}

// Kinds outside OwnForms get fixed statements that are sent without looking at the present width;
// the others go through Widen.
void TupdateMgr::alterpdfimagetable() {
  Trace("Alterting pdfimage table");
  const std::string kind = StepKind();
  if (!OwnForms(kind)) {
    // Tells apart the two syntaxes: ms sql takes "alter column", the remaining kinds here take
    // "modify" with varchar2.
    const bool second = kind == "ms sql";
    // One statement for each column, since ALTER COLUMN on ms sql changes a single column at a
    // time.
    Send(second ? "alter table pdfimage alter column name varchar(50)"
                : "alter table pdfimage modify(name varchar2(50))");
    Send(second ? "alter table pdfimage alter column pdfname varchar(50)"
                : "alter table pdfimage modify(pdfname varchar2(50))");
    // Leaves here so that the Widen calls do not run on top of the statements just sent.
    return;
  }
  // Widened only when narrower, each column by itself.
  Widen("pdfimage", "name", 50, "", "");
  Widen("pdfimage", "pdfname", 50, "", "");
}
