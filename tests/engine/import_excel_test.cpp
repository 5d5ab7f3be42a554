// Excel sheets written by python3-xlwt at test time and imported through the
// workbook layer as the task "excel import" does: counting transactions by
// row or by group, the map taken from the sheet, updates of existing
// records, failed saves that do not end the import, the run's log rows, and
// workbooks that cannot be read, even by a reader that crashes on them.

#include <gtest/gtest.h>

#include "platform/excel/Excel.h"
#include "tests/engine/import_fixture.h"

namespace {

using namespace importtest;

// A workbook of xlwt damaged as data_gen/damaged.py does it.
bool WriteDamaged(const std::string& kind, const std::string& out) {
  return RunDataGen("damaged.py", {kind, out});
}

class ImportExcel : public ImportTest {
 protected:
  // A workbook of one sheet "Data" with these rows (JSON arrays).
  std::unique_ptr<TExcelWorkbook> Book(const std::string& rows) {
    WriteFile("spec.json", R"([{"name": "Data", "rows": [)" + rows + "]}]");
    EXPECT_TRUE(WriteSheets("xls", StartPath() + "spec.json", StartPath() + "book.xls")) << "python3-xlwt";
    return std::make_unique<TExcelWorkbook>(StartPath() + "book.xls");
  }
  // The map as the task builds it from its field list: entry j is the
  // target, "=" and the name of sheet column j.
  std::unique_ptr<TImport> FromFieldList(TSqlDataSet& q, const std::vector<std::string>& targets) {
    auto imp = NewImport({});
    for (size_t j = 0; j < targets.size(); ++j)
      if (!targets[j].empty()) imp->CSFList.Add(targets[j] + "=" + q.Fields(static_cast<int>(j)).FieldName());
    return imp;
  }
  // The map taken from the sheet itself: each column's name, "=col_" and
  // its position from 0.
  std::unique_ptr<TImport> FromSheet(TSqlDataSet& q) {
    auto imp = NewImport({});
    for (int j = 0; j < q.FieldCount(); ++j) imp->CSFList.Add(q.Fields(j).FieldName() + "=col_" + std::to_string(j));
    imp->MapInFile = true;
    return imp;
  }
};

TEST_P(ImportExcel, TransactionsAreCountedByRowOrByGroup) {
  auto wb = Book(R"(["Code", "Name", "Qty", "Item"], ["X1", "Ex", 1, "a"], ["X2", "Ex", 2, "b"], [],
                    ["Y1", "Why", 3, "c"], ["Y2", "Why", 4.5, "d"])");
  auto q = wb->Open("SELECT * FROM [" + wb->TableNames()[0] + "]");
  auto rows = FromFieldList(*q, {"code", "name", "qty"});
  // Sheet values are registered as col_ and their column's position from 0.
  rows->CSFList.Add("note=+col_0+{!}");
  rows->ReadFromExcel("book.xls", "impdoc", "", "", "", *q);
  EXPECT_TRUE(ResultHas("No of Transactions from File : 4"));
  EXPECT_TRUE(ResultHas("No of Transactions imported : 4"));
  EXPECT_EQ(Rows("select code, name, qty, note from imphdr order by code"),
            "X1,Ex,1.00,X1!|X2,Ex,2.00,X2!|Y1,Why,3.00,Y1!|Y2,Why,4.50,Y2!");

  Exec("delete from imphdr");
  auto wb2 = Book(R"(["Code", "Name", "Qty", "Item"], ["X", "Ex", 1, "a"], ["X", "Ex", 1, "b"],
                     ["Y", "Why", 2, "c"], ["Y", "Why", 2, "d"])");
  auto q2 = wb2->Open("SELECT * FROM [Data$]");
  auto groups = FromFieldList(*q2, {"code", "name", "qty", "item"});
  groups->ReadFromExcel("book.xls", "impdoc", "code", "", "", *q2);
  EXPECT_TRUE(ResultHas("No of Transactions from File : 2"));
  EXPECT_EQ(Rows("select h.code, l.item from impline l join imphdr h on h.imphdrid = l.imphdrid order by "
                 "h.code, l.implinerow"),
            "X,a|X,b|Y,c|Y,d");
}

TEST_P(ImportExcel, TheMapTakenFromTheSheetReadsGroupAndPrimaryValuesByColumnName) {
  const int64_t x = Stored("X", "Old", "9");
  auto wb = Book(R"(["code", "name", "qty", "item", "amount"], ["X", "New", 1, "a", 1], ["X", "New", 1, "b", 2],
                    ["Y", "Why", 2, "c", 3])");
  auto q = wb->Open("SELECT * FROM [Data$]");
  auto imp = FromSheet(*q);
  EXPECT_EQ(imp->CSFList[0], "code=col_0");
  imp->ReadFromExcel("book.xls", "impdoc", "code", "code", "hline", *q);
  EXPECT_EQ(Rows("select imphdrid, name, qty from imphdr where code = 'X'"), std::to_string(x) + ",New,1.00");
  EXPECT_EQ(Rows("select h.code, l.item, l.amount from impline l join imphdr h on h.imphdrid = l.imphdrid order "
                 "by h.code, l.implinerow"),
            "X,a,1.00|X,b,2.00|Y,c,3.00")
      << "the first data row is imported with a header line";
  EXPECT_EQ(imp->UpdLine(), 1);
  EXPECT_EQ(imp->sucLine, 1);
  EXPECT_TRUE(ResultHas("No of Transactions Updated : 1"));
}

TEST_P(ImportExcel, AFailedSaveGoesOnAndTheRunIsLogged) {
  gf->DoDebug->SetActive(true);
  KeepTrace(*gf);
  auto wb = Book(R"(["Code", "Name", "Qty", "Note"], ["A", "Ay", 1, ""], ["B", "Bee", 1, "reject"],
                    ["C", "Cee", 1, ""])");
  auto q = wb->Open("SELECT * FROM [Data$]");
  auto imp = FromFieldList(*q, {"code", "name", "qty", "note"});
  imp->ImpFname = "book.xls";
  imp->ReadFromExcel("book.xls", "impdoc", "", "", "", *q);
  gf->DoDebug->SetActive(false);
  EXPECT_EQ(Rows("select code from imphdr order by code"), "A|C");
  EXPECT_EQ(imp->errLine, 1);
  EXPECT_TRUE(ResultHas("No of Transactions not imported : 1"));
  EXPECT_TRUE(ResultHas("Error at record no : 2"));
  ASSERT_FALSE(imp->RunId().empty());
  EXPECT_EQ(Rows("select recordcount, success, filename from importdatadetails where id = '" + imp->RunId() + "'"),
            "3,2,book.xls");
  EXPECT_EQ(Rows("select recordno, id from importdataexceptions"), "2," + imp->RunId());
}

TEST_P(ImportExcel, ValidationFailuresStopTheImportBeforeAnySave) {
  auto wb = Book(R"(["Code", "Name", "Qty"], ["A", "Ay", 1], ["B", "", 1], ["C", "Cee", 0])");
  auto q = wb->Open("SELECT * FROM [Data$]");
  auto imp = FromFieldList(*q, {"code", "name", "qty"});
  try {
    imp->ReadFromExcel("book.xls", "impdoc", "", "", "hline", *q);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Error in one or more records");
  }
  EXPECT_EQ(Count("imphdr"), 0);
  EXPECT_TRUE(ResultHas("No of Records from File : 3"));
  EXPECT_TRUE(ResultHas("No of Error Records (not Validated) : 2"));
  // A column the map names but the sheet lacks ends the import.
  auto missing = NewImport({"code=Code", "name=Nom"});
  EXPECT_THROW(missing->ReadFromExcel("book.xls", "impdoc", "", "", "", *q), Exception);
}

// The first file makes the library read past a stack buffer, the second
// crash, the third is cut short: each is refused with the task's message
// and its cause in the error log, and the same importer then imports a good
// workbook over the connection it held all along.
TEST_P(ImportExcel, AWorkbookThatCannotBeReadImportsNothingAndTheRunGoesOn) {
  for (const char* kind : {"directory", "footer", "cut"}) {
    SCOPED_TRACE(kind);
    const std::string file = std::string(kind) + ".xls";
    ASSERT_TRUE(WriteDamaged(kind, StartPath() + file)) << "python3-xlwt";
    auto imp = NewImport({"code=Code"});
    try {
      imp->ConnectToExcel(StartPath() + file);
      ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Unable to connect to Excel, make sure given file is an valid Excel file");
    }
    const std::string line = "\\uImport\\ConnectToExcel - \"" + file + "\" is not a readable Excel 97-2003 workbook: ";
    EXPECT_NE(ErrorLog().find(line), std::string::npos) << ErrorLog();
  }
  EXPECT_NE(ErrorLog().find("footer.xls\" is not a readable Excel 97-2003 workbook: the workbook reader "),
            std::string::npos)
      << "names the crash: " << ErrorLog();
  EXPECT_NE(ErrorLog().find("cut.xls\" is not a readable Excel 97-2003 workbook: the file is cut short"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Count("imphdr"), 0);

  WriteFile("spec.json", R"([{"name": "Data", "rows": [["Code", "Name", "Qty"], ["G1", "Good", 1]]}])");
  ASSERT_TRUE(WriteSheets("xls", StartPath() + "spec.json", StartPath() + "good.xls"));
  auto imp = NewImport({"code=Code", "name=Name", "qty=Qty"});
  auto wb = imp->ConnectToExcel(StartPath() + "good.xls");
  auto q = wb->Open("SELECT * FROM [" + wb->TableNames()[0] + "]");
  imp->ReadFromExcel("good.xls", "impdoc", "", "", "", *q);
  EXPECT_EQ(Rows("select code, name, qty from imphdr"), "G1,Good,1.00");
}

INSTANTIATE_TEST_SUITE_P(Servers, ImportExcel, ::testing::Values("postgre", "mysql"));

}  // namespace
