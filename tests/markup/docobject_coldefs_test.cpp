// The column definitions of a print document, read from the database.
#include <string>

#include "markup/UDocObject.h"
#include "tests/store/store_fixture.h"

namespace {

// Runs the same load of DOCCOLDEF rows against the two servers named at the bottom. The document
// takes its provider before SetDocTableId, which reads the rows of one table id into the group,
// instruction and no-repeat members. A second call on the same document shows what one load leaves
// behind for the next.
class DocColumnDefs : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "docproj"; }
};

TEST_P(DocColumnDefs, LoadsTheGroupNoRepeatColumnsAndInstructionOfOneTable) {
  Exec("insert into DOCCOLDEF (DOCTABLEID, COLUMNNAME, COLLATETYPE) values (7, 'Fruit', 'group')");
  // A second group row, typed in capitals, must not displace Fruit.
  Exec("insert into DOCCOLDEF (DOCTABLEID, COLUMNNAME, COLLATETYPE) values (7, 'Other', 'GROUP')");
  Exec("insert into DOCCOLDEF (DOCTABLEID, COLUMNNAME, COLLATETYPE) values (7, 'Date', ' norepeat ')");
  Exec("insert into DOCCOLDEF (DOCTABLEID, COLUMNNAME, COLLATETYPE) values (7, 'printinstruction', 'onlytext')");
  // Belongs to table 8 and must stay out, or the no-repeat count for table 7 would be 2.
  Exec("insert into DOCCOLDEF (DOCTABLEID, COLUMNNAME, COLLATETYPE) values (8, 'Item', 'NOREPEAT')");
  Tprintdocument doc;
  doc.qnpro = prov.get();
  doc.SetDocTableId(7);
  EXPECT_EQ(doc.GroupFieldName, "Fruit");
  EXPECT_EQ(doc.PrintInstruction, "onlytext");
  ASSERT_EQ(doc.SlRepeatFields.Count(), 1);
  EXPECT_EQ(doc.SlRepeatFields[0], "date");

  // No rows: the group and the instruction stay, the no-repeat list empties.
  doc.SetDocTableId(9);
  EXPECT_EQ(doc.GroupFieldName, "Fruit");
  EXPECT_EQ(doc.PrintInstruction, "onlytext");
  EXPECT_EQ(doc.SlRepeatFields.Count(), 0);
  EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(DocColumnDefsServers, DocColumnDefs, ::testing::Values("postgre", "mysql"));

}  // namespace
