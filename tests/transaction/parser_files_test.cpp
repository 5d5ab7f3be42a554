// The parser's functions that write files and change stored definitions:
// filewrite and writetofile from the transaction in memory, bulkfilewrite
// from query rows, saveimage, and the mass update of structure definitions,
// the last three on the real servers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/uGeneralFunctions.h"
#include "db/uDBManager.h"
#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"
#include "transaction/UGelmarEVAL.h"
#include "transaction/uStoreData.h"

namespace {

using sdtest::Field;

// A structure with two frames: "hdr" holds docno and party, and "lines" holds item and qty. The
// tests below fill the first with one row and the second with three, so one template can mix
// single values with repeated ones.
std::string InvoiceDoc() {
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a5>hdr</a5><a6>False</a6></dc1>";
  const std::string dc2 = "<dc2 cat=\"dc\"><a3>2</a3><a5>lines</a5><a6>True</a6></dc2>";
  return "<root><header><a1>sale</a1></header>" + dc1 + Field("docno") + Field("party") + dc2 +
         Field("item") + Field("qty", "", "n") + "</root>";
}

// Fills a store with one invoice and makes an evaluator that is not yet tied to it. Each test
// calls SetStoreData itself when it wants the store, so the case without one can use the same
// fixture. The store is built on a raw pointer to sd, so sd must stay declared before it: members
// are destroyed in reverse order.
class ParserFiles : public sdtest::LightRun {
 protected:
  ParserFiles() : sd(Load(InvoiceDoc())) {
    store = std::make_unique<TStoreData>(sd.get(), "sale");
    e = std::make_unique<TGelmarEVAL>(prov.get());
    store->SetFieldValue("docno", "c", "hdr", "D1", "", 1, 0, 0, 1, 0, false);
    // The accented letter is two UTF-8 bytes here, while the expected file holds the single byte
    // E9, so the test also covers the conversion on writing.
    store->SetFieldValue("party", "c", "hdr", "Caf\xC3\xA9", "", 1, 0, 0, 1, 0, false);
    const char* items[] = {"pen", "ink", "cap"};
    for (int r = 1; r <= 3; ++r) {
      store->SetFieldValue("item", "c", "lines", items[r - 1], "", r, 0, 0, 2, 0, false);
      store->SetFieldValue("qty", "n", "lines", IntToStr(r * 10), "", r, 0, 0, 2, 0, false);
    }
  }
  // A true result does not prove that a file was written: calls that fail inside can still
  // evaluate to true and report only in the error log. Check the file or the log after each Run. A
  // failed ASSERT here leaves only this helper, and the test goes on.
  void Run(const std::string& expr) {
    ASSERT_TRUE(e->Evaluate(expr)) << expr << ": " << e->ErrorMsg;
    EXPECT_EQ(e->Value, "");
  }
  std::unique_ptr<TStructDef> sd;
  std::unique_ptr<TStoreData> store;
  std::unique_ptr<TGelmarEVAL> e;
};

TEST_F(ParserFiles, FileWriteRepeatsAGridLinePerRowAndTakesRowsInTurn) {
  WriteFile("inv.txt",
            "For {party}\r\n"
            "plain line\r\n"
            "open { without close\r\n"
            "{docno}:{item};{qty}\r\n"
            "after {item} {nofield}.\r\n");
  e->SetStoreData(store.get());
  // Only the last part of the target path counts: the Windows folder is dropped and inv.out lands
  // in the start folder.
  Run("filewrite({" + StartPath() + "inv.txt},{C:\\out\\inv.out},{})");
  // The repeated line's leading header field keeps its first value on the
  // copies and is read again (row 2: empty) on the last; the later line
  // takes the next row of the grid.
  EXPECT_EQ(ReadFile("inv.out"),
            "For Caf\xE9\r\n"
            "plain line\r\n"
            "open { without close\r\n"
            "D1:pen;10\r\n"
            "D1:ink;20\r\n"
            ":cap;30\r\n"
            "after  .\r\n");
}

// Unlike filewrite, the line with the grid fields is not repeated for each row. The first line
// takes row 1 (pen, 10), and the next mention of item moves on to row 2 (ink); row 3 is not used.
TEST_F(ParserFiles, WriteToFileFillsOnceAndRecordsTheFile) {
  WriteFile("tpl.txt", "{docno}:{item};{qty}\r\n{item}\r\n");
  e->SetStoreData(store.get());
  // A service run reads the template by its name from the current folder.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(Dir());
  Run("writetofile({X:\\forms\\tpl.txt},{C:\\out\\one.txt},{})");
  // Put back before the checks, which find the file through the fixture and not through the
  // current folder.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(ReadFile("one.txt"), "D1:pen;10\r\nink\r\n");
  // The list holds the bare file name and ends each entry with a comma, so one file gives
  // "one.txt,".
  EXPECT_EQ(e->FilesGeneratedByFunctions, "one.txt,");
}

TEST_F(ParserFiles, WithoutAStoreVariablesFillThePlaceholders) {
  WriteFile("v.txt", "{who} {missing}|\r\n");
  e->RegisterVar("who", 'c', "me");
  // The known variable gives "me" and the unknown one gives nothing; the "|" makes the blank left
  // between them visible in the expected text.
  Run("filewrite({" + StartPath() + "v.txt},{v.out},{})");
  EXPECT_EQ(ReadFile("v.out"), "me |\r\n");
  // A missing template fails the call.
  EXPECT_TRUE(e->Evaluate("filewrite({" + StartPath() + "none.txt},{v2.out},{})"));
  // The call above still evaluates to true, so the log is the only sign of the failure.
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\CallFunction - "), std::string::npos);
  // A name from data that would climb out of the start folder is refused.
  EXPECT_TRUE(e->Evaluate("filewrite({" + StartPath() + "v.txt},{..},{})"));
  EXPECT_NE(ErrorLog().find("Invalid file name"), std::string::npos);
}

TEST_F(ParserFiles, CreateWordDocLeavesAnExistingFileAlone) {
  WriteFile("keep.docx", "mine");
  // The existing file is not a Word document at all, so unchanged content shows that it was
  // neither replaced nor rewritten.
  Run("createworddoc({C:\\docs\\keep.docx})");
  EXPECT_EQ(ReadFile("keep.docx"), "mine");
  Run("createworddoc({C:\\docs\\new.docx})");
  // A scheduled run keeps the document inside the start folder.
  const std::string cmd = "/usr/bin/python3 -c 'import sys, docx; docx.Document(sys.argv[1])' " +
                          StartPath() + "new.docx";
  // The status is 0 only if python-docx can open the file, so an empty or malformed document fails
  // here. The machine needs python3 with that package.
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// ---- on the servers ------------------------------------------------------------------------

class ParserServer : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h12parser"; }
  void Settings(TGeneralFunctions& g) override {
    KeepTrace(g);
    g.AppName = "app";
    g.username = "tester";
    g.connectionname = "h12parser";
  }
  // Gives an SQL expression for binary data instead of a quoted literal, so zero bytes, quotes and
  // backslashes need no escaping. The bytes 89 50 become decode('8950','hex') on PostgreSQL and
  // unhex('8950') on the other server. The loop variable is unsigned because a negative char would
  // give a negative index into digits.
  std::string Hex(const std::string& bytes) const {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (unsigned char c : bytes) {
      h += digits[c >> 4];
      h += digits[c & 15];
    }
    return db->Pg() ? "decode('" + h + "','hex')" : "unhex('" + h + "')";
  }
  // Takes the evaluator as an argument, since each server test makes its own after its tables are
  // ready.
  void Run(TGelmarEVAL& e, const std::string& expr) {
    ASSERT_TRUE(e.Evaluate(expr)) << expr << ": " << e.ErrorMsg;
    EXPECT_EQ(e.Value, "");
  }
};

TEST_P(ParserServer, BulkFileWriteOneFileAndOneFilePerRow) {
  Exec("create table bfw (id numeric(5), name varchar(20), amt numeric(10,2), grp varchar(5), "
       "filename varchar(40))");
  Exec("insert into bfw values (1, 'abc', 12.5, 'g1', 'C:/data/first')");
  // The literal is split before "f" because a hex escape takes in every hex digit that follows,
  // and "\xA9f" would be read as one number. The empty filename is used by the second call below.
  Exec("insert into bfw values (2, 'd\xC3\xA9" "f', null, 'g1', '')");
  Exec("insert into bfw values (3, 'zzz', 3, 'g2', 'third')");
  WriteFile("inv.csv", "{name};{amt};{id}\r\nfixed\r\n");
  TGelmarEVAL e(prov.get());
  e.RegisterVar("grp", 'c', "g1");
  // With a target name all rows go into one file. The variable grp supplies :grp, so rows 1 and 2
  // are selected and row 3 is not. The whole template is written once per row, which is why
  // "fixed" appears twice. The target has no extension and the result is out.csv, like the
  // template inv.csv.
  Run(e, "bulkfilewrite({" + StartPath() + "inv.csv},{C:\\data\\out},"
         "{select id, name, amt from bfw where grp = :grp order by id})");
  // Only the first placeholder of a line is filled.
  EXPECT_EQ(ReadFile("out.csv"), "abc;{amt};{id}\r\nfixed\r\nd\xE9" "f;{amt};{id}\r\nfixed\r\n");
  EXPECT_EQ(e.BulkFileOutput, StartPath() + "out.csv") << ErrorLog();

  WriteFile("row", "{amt}\r\n");
  // With an empty target the filename column names a file for each row. Row 1 gives first.txt, its
  // folder dropped; row 2 has no name, so it is traced and skipped; row 3 gives third.txt. This
  // template has no extension, and the files end in ".txt".
  Run(e, "bulkfilewrite({" + StartPath() + "row},{},{select amt, filename from bfw order by id})");
  // The column has two decimals, but the expected text has no trailing zeros: 12.50 is written as
  // 12.5 and 3.00 as 3.
  EXPECT_EQ(ReadFile("first.txt"), "12.5\r\n");
  EXPECT_EQ(ReadFile("third.txt"), "3\r\n");
  // After several files the property names the last one written.
  EXPECT_EQ(e.BulkFileOutput, StartPath() + "third.txt");
  EXPECT_TRUE(Traced("Target Filename not found :"));

  // A query that fails does not fail the expression: Run still passes, and the error shows in
  // BulkFileOutput and in the log.
  Run(e, "bulkfilewrite({" + StartPath() + "row},{x},{select nosuch from bfw})");
  EXPECT_EQ(e.BulkFileOutput.substr(0, 5), "error");
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\BulkFileWrite - "), std::string::npos);
}

TEST_P(ParserServer, SaveImageWritesTheStoredPicture) {
  Exec(std::string("create table salesphoto (recordid numeric(15), ftype varchar(5), blobno numeric(3), img ") +
       (db->Pg() ? "bytea" : "longblob") + ")");
  // The length is given because the data contains a zero byte, at which a plain C string would
  // end. The seven bytes are 89, P, N, G, 00, 01 and FF.
  const std::string bytes = std::string("\x89PNG\0\x01\xFF", 7) + "tail";
  Exec("insert into salesphoto values (1001, 'jpg', 1, " + Hex(bytes) + ")");
  TGelmarEVAL e(prov.get());
  // The first two arguments together name the table, salesphoto, and the third is the recordid.
  // The stored ftype is added to the target even though that already has an extension, hence
  // pic.png.jpg.
  Run(e, "saveimage({sales},{photo},1001,{C:\\out\\pic.png})");
  EXPECT_EQ(ReadFile("pic.png.jpg"), bytes) << ErrorLog();
  EXPECT_TRUE(Traced("     Image has been saved to " + StartPath() + "pic.png.jpg"));
  // No row has this recordid, so no file may appear, and the call still counts as evaluated.
  Run(e, "saveimage({sales},{photo},5,{C:\\out\\none})");
  EXPECT_FALSE(std::filesystem::exists(Dir() / "none.jpg"));
  // This table does not exist; the database error ends in the log and not in the result of the
  // expression.
  Run(e, "saveimage({no},{table},5,{C:\\out\\none})");
  EXPECT_NE(ErrorLog().find("\\uGelmarEval\\SaveImage - "), std::string::npos);
}

TEST_P(ParserServer, MassUpdateChangesStoredDefinitionsAndTheFieldTable) {
  Exec("create table Zyv_AppMgr (tstruct varchar(20), fname varchar(20))");
  // The schema scripts make the field table in its full shape; these
  // cases want only the columns they read.
  Exec("drop table if exists ZyvFlds");
  Exec("create table ZyvFlds (tstruct varchar(20), fname varchar(20), caption varchar(50), "
       "expression varchar(200), valexpr varchar(200), srcfld varchar(50), hidden varchar(1), "
       "readonly varchar(1), fldSQl text)");
  // These rows choose what the update touches. "Rate" differs in case from the field "rate" and
  // must still find it, while "gone" has neither a node nor a field row and must not stop the run.
  for (const char* row : {"('sales','amt')", "('sales','Rate')", "('sales','gone')",
                          "('purch','qty')"})
    Exec(std::string("insert into Zyv_AppMgr values ") + row);
  // The sales expression is "amt*2" here but "amt * 2" in the definition below. The check further
  // down expects "amount * 2", so it can tell that the column is filled from the definition's
  // text.
  for (const char* row : {"('sales','amt','Amount','amt*2','','','F','F',null)",
                          "('sales','rate','Rate','keep','','','F','F',null)",
                          "('purch','qty','Qty','Amt+AMT','','','F','F',null)"})
    Exec(std::string("insert into ZyvFlds values ") + row);
  prov->SetStructure("tstructs", "sales", "Sales",
                     LoadXMLData("<root><amt><a13>amt * 2</a13><a10>False</a10><a8>True</a8></amt>"
                                 "<rate><a10>False</a10></rate></root>"),
                     false);
  prov->SetStructure("tstructs", "purch", "Purch",
                     LoadXMLData("<root><qty><a13>Amt+AMT</a13></qty></root>"), false);

  auto def = std::make_unique<TStructDef>(
      prov.get(), "", "", "",
      LoadXMLData("<root><header><a1>cm</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>cm</a5>"
                  "<a6>False</a6></dc1></root>"));
  TStoreData store(def.get(), "cm");
  // The fields of this store are the settings of the update: what to change, the text to find, its
  // replacement and the two flags. "n/a" leaves a flag as it is.
  auto set = [&](const char* f, const char* v) {
    store.SetFieldValue(f, "c", "cm", v, "", 1, 0, 0, 1, 0, false);
  };
  set("changewhat", "Expression");
  set("searchstr", "amt");
  set("replacestr", "amount");
  set("readonly", "yes");
  set("visible", "n/a");

  TGelmarEVAL e(prov.get());
  e.SetStoreData(&store);
  std::vector<std::string> checked;
  // Called with each changed structure. An empty answer accepts it, and any other text refuses it
  // and goes into the summary.
  e.OnCallStoreDependency = [&](IXMLDocument, const std::string& t) {
    checked.push_back(t);
    return t == "purch" ? std::string("purch refused") : std::string();
  };
  bool shown = false;
  e.OnShowReport = [&] { shown = true; };
  Run(e, "DoMassUpdate()");

  // The structures are taken in order of name, not of insertion: purch was inserted last but comes
  // first. It is also the one refused, so the success of sales shows that a refusal does not stop
  // the structures after it.
  EXPECT_EQ(checked, (std::vector<std::string>{"purch", "sales"}));
  EXPECT_TRUE(shown);
  EXPECT_FALSE(mgr->InTransaction());
  const std::string sales = prov->GetStructure("tstructs", "sales", "", "")->XML();
  EXPECT_NE(sales.find("<a13>amount * 2</a13>"), std::string::npos) << sales;
  EXPECT_NE(sales.find("mupd=\"y\""), std::string::npos);
  // A node without the chosen property keeps its definition and its column.
  EXPECT_NE(sales.find("<rate><a10>True</a10></rate>"), std::string::npos) << sales;
  EXPECT_EQ(Column("select expression from ZyvFlds where tstruct = 'sales' order by fname"),
            (std::vector<std::string>{"amount * 2", "keep"}));
  // Both rows change, since the readonly flag applies to every chosen field, including rate, which
  // has no expression. The hidden column stays "F" because visible was "n/a".
  EXPECT_EQ(Joined("select readonly from ZyvFlds where tstruct = 'sales' order by fname"), "TT");
  EXPECT_EQ(Joined("select hidden from ZyvFlds where tstruct = 'sales' order by fname"), "FF");
  // The refused structure is rolled back with its field rows.
  EXPECT_NE(prov->GetStructure("tstructs", "purch", "", "")->XML().find("<a13>Amt+AMT</a13>"),
            std::string::npos);
  EXPECT_EQ(Joined("select expression from ZyvFlds where tstruct = 'purch'"), "Amt+AMT");
  EXPECT_EQ(ReadFile("Results.txt"),
            "Change Management Console Update Summary\r\n" + std::string(36, '*') + "\r\n"
            "Updating Tstruct : purch\r\nError : purch refused\r\n\r\n"
            "Updating Tstruct : sales\r\n"
            "Tstruct : sales has been updated successfully.\r\n\r\n");
}

TEST_P(ParserServer, MassUpdateOfTheSqlPropertyInPiecesOf100) {
  Exec("create table Zyv_AppMgr (tstruct varchar(20), fname varchar(20))");
  // The schema scripts make the field table in its full shape; these
  // cases want only the columns they read.
  Exec("drop table if exists ZyvFlds");
  Exec("create table ZyvFlds (tstruct varchar(20), fname varchar(20), caption varchar(50), "
       "expression varchar(200), valexpr varchar(200), srcfld varchar(50), hidden varchar(1), "
       "readonly varchar(1), fldSQl text)");
  Exec("insert into Zyv_AppMgr values ('sales','cust')");
  Exec("insert into Zyv_AppMgr values ('sales','plain')");
  // Both fields start hidden. The plain field has no SQL node in its definition but has text in
  // its column, so the test can see that neither is touched by a change of the SQL property.
  Exec("insert into ZyvFlds values ('sales','cust','Cust','','','','T','F',null)");
  Exec("insert into ZyvFlds values ('sales','plain','Plain','','','','T','F','keep me')");
  prov->SetStructure("tstructs", "sales", "Sales",
                     LoadXMLData("<root><cust><a7><a22><l>old</l></a22></a7></cust>"
                                 "<plain><a2>P</a2></plain></root>"),
                     false);
  auto def = std::make_unique<TStructDef>(
      prov.get(), "", "", "",
      LoadXMLData("<root><header><a1>cm</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>cm</a5>"
                  "<a6>False</a6></dc1></root>"));
  TStoreData store(def.get(), "cm");
  // The text is 7 + 243 + 7 characters long, so it needs two full pieces and a shorter third one.
  const std::string sql = "select " + std::string(243, 'x') + " from t";  // 250 characters
  store.SetFieldValue("changewhat", "c", "cm", "sql", "", 1, 0, 0, 1, 0, false);
  store.SetFieldValue("replacestr", "c", "cm", sql, "", 1, 0, 0, 1, 0, false);
  store.SetFieldValue("readonly", "c", "cm", "n/a", "", 1, 0, 0, 1, 0, false);
  store.SetFieldValue("visible", "c", "cm", "yes", "", 1, 0, 0, 1, 0, false);
  TGelmarEVAL e(prov.get());
  e.SetStoreData(&store);
  e.OnCallStoreDependency = [](IXMLDocument, const std::string&) { return std::string(); };
  Run(e, "DoMassUpdate()");
  const std::string xml = prov->GetStructure("tstructs", "sales", "", "")->XML();
  // The old single line is replaced by three, cut at 100 and 200, with the remaining 57 characters
  // in the last.
  EXPECT_NE(xml.find("<a22><l>" + sql.substr(0, 100) + "</l><l>" + sql.substr(100, 100) +
                     "</l><l>" + sql.substr(200) + "</l></a22>"),
            std::string::npos)
      << xml;
  // The column holds the statement whole; only the definition stores it in pieces.
  EXPECT_EQ(Column("select fldSQl from ZyvFlds order by fname"),
            (std::vector<std::string>{sql, "keep me"}));
  // The visible flag clears hidden in the field table for both fields, but it adds no node to a
  // definition that has none for it.
  EXPECT_NE(xml.find("<plain><a2>P</a2></plain>"), std::string::npos) << xml;
  EXPECT_EQ(Joined("select hidden from ZyvFlds order by fname"), "FF");
}

TEST_P(ParserServer, MassUpdateWithoutTheDependencyCheckStoresNothingAndEndsItsTransaction) {
  Exec("create table Zyv_AppMgr (tstruct varchar(20), fname varchar(20))");
  // The schema scripts make the field table in its full shape; these
  // cases want only the columns they read.
  Exec("drop table if exists ZyvFlds");
  Exec("create table ZyvFlds (tstruct varchar(20), fname varchar(20), caption varchar(50), "
       "expression varchar(200), valexpr varchar(200), srcfld varchar(50), hidden varchar(1), "
       "readonly varchar(1), fldSQl text)");
  Exec("insert into Zyv_AppMgr values ('sales','amt')");
  Exec("insert into ZyvFlds values ('sales','amt','Amount','','','','F','F',null)");
  prov->SetStructure("tstructs", "sales", "Sales",
                     LoadXMLData("<root><amt><a2>Amount</a2></amt></root>"), false);
  auto def = std::make_unique<TStructDef>(
      prov.get(), "", "", "",
      LoadXMLData("<root><header><a1>cm</a1></header><dc1 cat=\"dc\"><a3>1</a3><a5>cm</a5>"
                  "<a6>False</a6></dc1></root>"));
  TStoreData store(def.get(), "cm");
  // No search text is set in this test, and the whole caption is replaced: "Amount" becomes
  // "Total".
  store.SetFieldValue("changewhat", "c", "cm", "caption", "", 1, 0, 0, 1, 0, false);
  store.SetFieldValue("replacestr", "c", "cm", "Total", "", 1, 0, 0, 1, 0, false);
  store.SetFieldValue("readonly", "c", "cm", "n/a", "", 1, 0, 0, 1, 0, false);
  store.SetFieldValue("visible", "c", "cm", "n/a", "", 1, 0, 0, 1, 0, false);
  TGelmarEVAL e(prov.get());
  e.SetStoreData(&store);
  // OnCallStoreDependency is deliberately left unset. The definition then keeps its old form,
  // without the "mupd" mark, while the field table already has the new caption and the summary
  // ends after the line that announces the structure.
  Run(e, "DoMassUpdate()");
  EXPECT_FALSE(mgr->InTransaction());
  EXPECT_EQ(prov->GetStructure("tstructs", "sales", "", "")->XML().find("mupd"), std::string::npos);
  EXPECT_EQ(Joined("select caption from ZyvFlds"), "Total");
  EXPECT_EQ(ReadFile("Results.txt"), "Change Management Console Update Summary\r\n" +
                                         std::string(36, '*') + "\r\nUpdating Tstruct : sales\r\n");
}

TEST_P(ParserServer, SqlRegVarAndSqlReSave) {
  Exec("create table vars (varname varchar(10), varvalue varchar(10), vartype varchar(1), "
       "transid varchar(10), recordid numeric(10))");
  Exec("insert into vars values ('rate', '12.5', 'n', 'sale', 11)");
  Exec("insert into vars values ('colour', 'red', 'c', 'sale', 12)");
  TGelmarEVAL e(prov.get());
  ASSERT_TRUE(e.Evaluate("sqlregvar({select varname, varvalue, vartype from vars},{f})"))
      << e.ErrorMsg;
  // GetVarValue also sets LastVarType, so the type has to be read straight after the value it
  // belongs to.
  EXPECT_EQ(e.GetVarValue("rate"), "12.5");
  EXPECT_EQ(e.LastVarType, "n");
  EXPECT_EQ(e.GetVarValue("colour"), "red");
  EXPECT_EQ(e.LastVarType, "c");

  std::vector<std::string> saved;
  // With no handler set the call must pass quietly.
  Run(e, "sqlresave({select transid, recordid from vars order by recordid})");  // no service
  EXPECT_TRUE(saved.empty());
  // The handler gets the transid and the recordid as text, and a non-empty answer is an error
  // message. Record 12 answers "locked", which the trace must then show together with the record's
  // identity.
  e.OnLoadAndSave = [&](const std::string& t, const std::string& r) {
    saved.push_back(t + r);
    return r == "12" ? std::string("locked") : std::string();
  };
  Run(e, "sqlresave({select transid, recordid from vars order by recordid})");
  EXPECT_EQ(saved, (std::vector<std::string>{"sale11", "sale12"}));
  EXPECT_TRUE(Traced("    Error is resaving. Transid=sale recordid=12"));
  EXPECT_TRUE(Traced("    locked"));
  // This query lacks the recordid column, so the handler must not be called again and the count
  // stays at two.
  Run(e, "sqlresave({select transid from vars})");
  EXPECT_EQ(saved.size(), 2u);
}

// Runs every test of the suite once per server. The tests share their SQL and branch only where
// the dialects differ, as in Hex and in the type of the picture column.
INSTANTIATE_TEST_SUITE_P(Servers, ParserServer, ::testing::Values("postgre", "mysql"));

}  // namespace
