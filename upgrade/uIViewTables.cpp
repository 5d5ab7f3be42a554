/*
 * Turns iview definitions held as XML into rows of relational tables. For each name found in
 * iviews the structure is loaded, the old rows are deleted and six insert steps run over the same
 * root element. The steps share enode, iname and icaption, which must be set before the first of
 * them. Each step reads its properties into strings and hands Row a callback that submits them as
 * columns on cxds, while ixds serves only to read the names.
 */
#include "upgrade/uIViewTables.h"

#include <vector>

#include "core/uDialect.h"
#include "core/uGeneralFunctions.h"
#include "core/uPaths.h"
#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/SysUtils.h"
#include "store/uQnProvider.h"

namespace {

constexpr const char* kUnit = "uIViewTables";

// A property of a part; a part without it cannot be read.
std::string Value(const IXMLNode& part, const std::string& code) {
  IXMLNode c = part.ChildNodes().FindNode(code);
  if (!c) throw Exception("Element \"" + code + "\" not found in " + part.NodeName());
  return c.Text();
}

// Only the exact text "True" gives T; "true" or an empty text gives F, and a missing element
// raises through Value.
std::string FlagOf(const IXMLNode& part, const std::string& code) {
  return Value(part, code) == "True" ? "T" : "F";
}

}  // namespace

TIViewTables::TIViewTables(TQnProvider* zyv) : qnpro(zyv) {
  cxds = qnpro->dbm->GetXDS(nullptr);
  ixds = qnpro->dbm->GetXDS(nullptr);
  ixds->Setbuffered(true);
  ErrorFile.open(DataFilePath(*qnpro->dbm->gf, "iviewtbl.txt"), std::ios::out | std::ios::trunc | std::ios::binary);
  if (!ErrorFile) throw Exception("The error file \"iviewtbl.txt\" could not be created");
}

// An exception leaving a destructor would end the program, so a failing close is swallowed.
TIViewTables::~TIViewTables() {
  try {
    if (cxds) cxds->close();
    if (ixds) ixds->close();
  } catch (...) {
  }
  ErrorFile.close();
}

void TIViewTables::Report(const std::string& method, const std::string& message) {
  // Set before anything is logged, so the caller still learns of the failure if the logging itself
  // raises.
  Failed = true;
  if (qnpro) {
    qnpro->dbm->gf->LogError(kUnit, method, message);
    qnpro->dbm->gf->DoDebug->Msg(message);
  }
  ErrorFile << message << "\n";
  // Flushed line by line, so that the messages so far are in the file even if the run breaks off.
  ErrorFile.flush();
}

// Writes s as a string literal in the dialect of the connected database, for the conditions that
// are built by concatenation. Without a connection the dialect is chosen from an empty type name.
std::string TIViewTables::Q(const std::string& s) const {
  const std::string kind = qnpro->dbm->Connection ? LowerCase(qnpro->dbm->Connection->DbType) : "";
  return QuoteLiteral(StatementDialectOf(kind), s);
}

void TIViewTables::Row(const std::string& table, const std::string& where, const std::function<void(TXDS&)>& add) {
  // Nothing a failed row left pending reaches the next one.
  cxds->ClearEdit();
  cxds->close();
  // The callback only queues columns; AddOrEdit does the writing. As the iview's rows were deleted
  // beforehand, an update normally means that a key occurs twice in the definition: of two columns
  // with the same F_NAME, the later one remains.
  add(*cxds);
  cxds->AddOrEdit(table, where);
  cxds->close();
}

void TIViewTables::UpdateIViewTables() {
  ixds->close();
  ixds->CDS->CommandText = "select distinct name from iviews";
  ixds->open();
  std::vector<std::string> names;
  // The names are read to the end and the query is closed before the first conversion, so no
  // cursor stays open while the tables are written.
  for (; !ixds->eof(); ixds->next()) names.push_back(ixds->fieldbyname("name")->AsString());
  ixds->close();
  for (const std::string& name : names) {
    // One try for each iview: what a step raises ends that iview only, and the loop goes on with
    // the next name.
    try {
      // doc is a member so that the tree stays alive while the steps work on enode.
      doc = qnpro->GetStructure("iviews", name, "", "");
      enode = doc->DocumentElement();
      iname = enode.Attribute("name");
      icaption = enode.Attribute("caption");
      DeleteRecordsInIviewTables();
      if (pnlBtm) pnlBtm("Storing Values to " + iname + "(IView) tables");
      InsertIntoIViewMainTable();
      InsertIntoIViewColsTable();
      InsertIntoIviewSubTotalsTable();
      InsertIntoIviewButtonsTable();
      InsertIntoIviewParamsTable();
      InsertIntoIviewSqlTable();
    } catch (const std::exception& e) {
      errorstr = e.what();
      Report("UpdateIViewTables", errorstr);
    }
  }
  // The node handle goes first, so that it does not outlive its document.
  enode = IXMLNode();
  doc.reset();
}

void TIViewTables::InsertIntoIViewTables() {
  // iname has to be set before the delete step, which builds its conditions from it.
  iname = enode.Attribute("name");
  icaption = enode.Attribute("caption");
  DeleteRecordsInIviewTables();
  InsertIntoIViewMainTable();
  InsertIntoIViewColsTable();
  InsertIntoIviewSubTotalsTable();
  InsertIntoIviewButtonsTable();
  InsertIntoIviewParamsTable();
  InsertIntoIviewSqlTable();
}

void TIViewTables::DeleteRecordsInIviewTables() {
  for (const char* d : {"delete from iviewmain WHERE INAME =", "delete from iviewcols WHERE INAME =",
                        "delete from iviewbuttons WHERE INAME =", "delete from iviewsubtotals WHERE INAME =",
                        "delete from iviewparams  WHERE INAME =", "delete from iviewsql WHERE INAME ="}) {
    // Each delete has its own try, so one failing table does not keep the others from being
    // cleared. Rows left behind are then updated by Row where their key comes up again.
    try {
      qnpro->ExecSQL(d + Q(iname), "", "", false);
    } catch (const std::exception& e) {
      Report("DeleteRecordsInIviewTables", e.what());
    }
  }
}

void TIViewTables::InsertIntoIViewMainTable() {
  errorstr.clear();
  try {
    IXMLNode iv = enode.ChildNodes().FindNode("iview");
    if (!iv) throw Exception("Element \"iview\" not found in " + iname);
    // All properties are read before Row is called, so a missing element stops the step before any
    // column is queued.
    const std::string h1 = Value(iv, "b9"), h2 = Value(iv, "b10"), h3 = Value(iv, "b11");
    const std::string gt = FlagOf(iv, "a11"), dp = FlagOf(iv, "a57"), lt = Value(iv, "a3");
    const std::string f1 = Value(iv, "b15"), f2 = Value(iv, "b16");
    Row("iviewmain", "INAME =" + Q(iname), [&](TXDS& c) {
      c.Submit("INAME", iname, "c");
      c.Submit("CAPTION", icaption, "c");
      c.Submit("HEADER1", h1, "c");
      c.Submit("HEADER2", h2, "c");
      c.Submit("HEADER3", h3, "c");
      c.Submit("GRAND_TOTAL", gt, "c");
      c.Submit("DISPLAY_PARAMS", dp, "c");
      c.Submit("LOAD_TSTRUCT", lt, "c");
      c.Submit("FOOTER1", f1, "c");
      c.Submit("FOOTER2", f2, "c");
    });
  } catch (const std::exception& e) {
    errorstr = e.what();
  }
  if (!errorstr.empty()) Report("InsertIntoIViewMainTable", errorstr);
}

void TIViewTables::InsertIntoIViewColsTable() {
  for (const IXMLNode& part : ChildElements(enode)) {
    if (part.Attribute("cat") != "querycol") continue;
    // A part that cannot be read or written costs only its own row; the loop continues with the
    // next part.
    try {
      const std::string fname = Value(part, "a2"), cap = Value(part, "a3"), dec = Value(part, "a5");
      const std::string t = Value(part, "a4");
      // Anything other than the two named types is stored as N, not just "Numeric".
      const std::string type = t == "Date/Time" ? "D" : t == "Character" ? "C" : "N";
      const std::string hidden = FlagOf(part, "a21"), exp = Value(part, "a6");
      const std::string running = FlagOf(part, "a7"), total = FlagOf(part, "a8");
      Row("iviewcols", "INAME = " + Q(iname) + "and F_NAME = " + Q(fname), [&](TXDS& c) {
        c.Submit("INAME", iname, "c");
        c.Submit("ICAPTION", icaption, "c");
        c.Submit("F_NAME", fname, "c");
        c.Submit("F_CAPTION", cap, "c");
        c.Submit("DECIMALS", dec, "n");
        c.Submit("DATATYPE", type, "c");
        c.Submit("HIDDEN", hidden, "c");
        c.Submit("EXPRESSION", exp, "c");
        c.Submit("RUNNING_TOTAL", running, "c");
        c.Submit("DISPLAY_TOTAL", total, "c");
      });
    } catch (const std::exception& e) {
      Report("InsertIntoIViewColsTable", e.what());
    }
  }
}

void TIViewTables::InsertIntoIviewSubTotalsTable() {
  for (const IXMLNode& part : ChildElements(enode)) {
    if (part.Attribute("cat") != "subtotals") continue;
    try {
      const std::string key = Value(part, "a1"), header = Value(part, "a4"), footer = Value(part, "a5");
      const std::string cap = Value(part, "a12"), order = Value(part, "a13");
      // KEY_COLUMN completes the key, so two subtotals on the same column end as one row with the
      // later values.
      Row("iviewsubtotals", "INAME = " + Q(iname) + "and KEY_COLUMN = " + Q(key), [&](TXDS& c) {
        c.Submit("INAME", iname, "c");
        c.Submit("KEY_COLUMN", key, "c");
        c.Submit("HEADER", header, "c");
        c.Submit("FOOTER", footer, "c");
        c.Submit("CAPTION", cap, "c");
        c.Submit("SUBTOTAL_ORDER", order, "c");
      });
    } catch (const std::exception& e) {
      Report("InsertIntoIviewSubTotalsTable", e.what());
    }
  }
}

void TIViewTables::InsertIntoIviewButtonsTable() {
  IXMLNode comps = enode.ChildNodes().FindNode("comps");
  // Raised outside the loop's try, so it leaves this method. In UpdateIViewTables it ends the
  // iview, and the parameter and SQL steps after it do not run.
  if (!comps) throw Exception("Element \"comps\" not found in " + iname);
  for (const IXMLNode& button : ChildElements(comps)) {
    try {
      const std::string bname = button.NodeName();
      Row("iviewbuttons", "INAME = " + Q(iname) + "and BUTTON_NAME =" + Q(bname), [&](TXDS& c) {
        c.Submit("INAME", iname, "c");
        c.Submit("BUTTON_NAME", bname, "c");
        c.Submit("CAPTION", button.Attribute("caption"), "c");
        c.Submit("HINT", button.Attribute("hint"), "c");
        // Takes the container's element name, not the button's, so it is the same on each row of
        // the iview.
        c.Submit("TYPE", comps.NodeName(), "c");
      });
    } catch (const std::exception& e) {
      Report("InsertIntoIviewButtonsTable", e.what());
    }
  }
}

void TIViewTables::InsertIntoIviewParamsTable() {
  for (const IXMLNode& part : ChildElements(enode)) {
    if (part.Attribute("cat") != "params") continue;
    try {
      const std::string pname = Value(part, "a0"), cap = Value(part, "a2");
      const std::string t = Value(part, "a4");
      const std::string type = t == "Character" ? "C" : t == "Date/Time" ? "D" : "N";
      const std::string exp = Value(part, "a6");
      // Value has just raised if "a6" is missing, so the node can be used here without a check;
      // keep this line after the one above.
      const std::string sugg = part.ChildNodes().FindNode("a6").Attribute("sugg") == "True" ? "T" : "F";
      const std::string val = Value(part, "a10"), hidden = FlagOf(part, "a21"), dec = Value(part, "a5");
      // value (a56) goes to VALUE, whereas val (a10) goes to VAL_EXP; the two are easy to swap.
      const std::string value = Value(part, "a56"), moe = Value(part, "a13"), script = Value(part, "a11");
      Row("iviewparams", "INAME = " + Q(iname) + "and PNAME = " + Q(pname), [&](TXDS& c) {
        c.Submit("INAME", iname, "c");
        c.Submit("PNAME", pname, "c");
        c.Submit("PCAPTION", cap, "c");
        c.Submit("DTYPE", type, "c");
        c.Submit("SUGGESTIVE", sugg, "c");
        c.Submit("EXP", exp, "c");
        c.Submit("VAL_EXP", val, "c");
        c.Submit("HIDDEN", hidden, "c");
        c.Submit("DECIMALS", dec, "n");
        c.Submit("VALUE", value, "c");
        c.Submit("MOE", moe, "c");
        c.Submit("SCRIPTTEXT", script, "c");
        c.Submit("BLOBNO", "1", "n");
      });
    } catch (const std::exception& e) {
      Report("InsertIntoIviewParamsTable", e.what());
    }
  }
}

// Parts of both categories share one table, so TASK and TYPE are part of the key beside the name.
void TIViewTables::InsertIntoIviewSqlTable() {
  for (const IXMLNode& part : ChildElements(enode)) {
    const std::string cat = part.Attribute("cat");
    if (cat != "sql" && cat != "expr") continue;
    try {
      const std::string task = Value(part, "a1"), type = Value(part, "a4");
      IXMLNode a2 = part.ChildNodes().FindNode("a2");
      if (!a2) throw Exception("Element \"a2\" not found in " + part.NodeName());
      std::string text;
      // The text is stored either as child elements, recognised by an "l0", or directly in "a2".
      // With l0 "select a" and l1 "from t" the result is two lines in document order.
      if (a2.HasChildNodes() && a2.ChildNodes().FindNode("l0")) {
        // The list is a member and still holds the previous part's lines.
        SQL_LIST.Clear();
        IXMLNodeList lines = a2.ChildNodes();
        for (int i = 0; i < lines.Count(); ++i) {
          const IXMLNode l = lines[i];
          // An element carries its line as inner text, while other nodes, such as plain text, hold
          // it as their node value.
          SQL_LIST.Add(l.NodeType() == ntElement ? l.Text() : l.NodeValue());
        }
        text = SQL_LIST.Text();
      } else {
        text = a2.Text();
      }
      Row("iviewsql", "INAME =" + Q(iname) + "and TASK = " + Q(task) + "and TYPE = " + Q(type), [&](TXDS& c) {
        c.Submit("INAME", iname, "c");
        c.Submit("SCRIPTTEXT", text, "c");
        c.Submit("TYPE", type, "c");
        c.Submit("TASK", task, "c");
        c.Submit("BLOBNO", "1", "n");
      });
    } catch (const std::exception& e) {
      Report("InsertIntoIviewSqlTable", e.what());
    }
  }
}
