// The image table rows of an image-name grid field, kept in step by a save.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/transaction/store_harness.h"

namespace {

using namespace storeharness;

// Saves documents whose grid field dc2_image lists file names and compares the rows of the image
// table with that list. Prepare adds the column and the table, ImgDoc puts the field right after
// qty, and File writes small files into the folder that ImgPath names. A file must be there before
// the save to get a row.
class StoreImages : public StoreHarness {
 protected:
  void Prepare() override {
    StoreHarness::Prepare();
    Exec("alter table sdline add dc2_image varchar(100)");
    Exec(std::string("create table sdocdc2_image (recordid numeric(15), blobno numeric(3), filename varchar(50), img ") +
         (db->Pg() ? "bytea" : "longblob") + ")");
  }
  std::unique_ptr<TStructDef> ImgDoc() {
    std::string xml = DocXml();
    const std::string at = Saved("qty", "n");
    xml.insert(xml.find(at) + at.size(), Saved("dc2_image", "c"));
    return Def(xml);
  }
  void File(const std::string& name) { std::ofstream(StartPath() + "/" + name) << "bytes of " << name; }
};

TEST_P(StoreImages, ChangedNamesLoseTheirRowsAndListedFilesAreStored) {
  File("a.jpg");
  File("b.jpg");
  File("c.jpg");
  auto sd = ImgDoc();
  auto s = NewStore(*sd);
  s->ImgPath = StartPath() + "/";
  Header(*s, "D-1", "1");
  Line(*s, 1, "bolt", "1");
  // missing.jpg is not on disk: it gets no row, and the save goes through.
  s->SubmitValue("dc2_image", 1, "a.jpg,b.jpg,missing.jpg", "", 0, 0, 0);
  Save(*s);
  EXPECT_EQ(Rows("select filename from sdocdc2_image order by filename"), "a.jpg|b.jpg");

  const int64_t rid = StrToInt64(Rows("select sdhdrid from sdhdr"));
  auto m = NewStore(*sd);
  m->ImgPath = StartPath() + "/";
  m->LoadTrans(rid);
  // Old and new list are compared: a.jpg loses its row, b.jpg keeps one and c.jpg gains one.
  m->SubmitValue("dc2_image", 1, "b.jpg,c.jpg", "a.jpg,b.jpg,missing.jpg", 0, 0, 0);
  Save(*m);
  EXPECT_EQ(Rows("select filename from sdocdc2_image order by filename"), "b.jpg|c.jpg");

  // A deleted grid row that was loaded takes its images with it.
  auto d = NewStore(*sd);
  d->LoadTrans(rid);
  // Row 1 of frame 2. No ImgPath is set on this store, as removing rows reads no files.
  d->DeleteRow(2, 1);
  Save(*d);
  EXPECT_EQ(Rows("select count(*) from sdocdc2_image"), "0");
}

TEST_P(StoreImages, AFolderForImagesOrAPathInANameWritesNoRow) {
  File("a.jpg");
  auto sd = ImgDoc();
  auto s = NewStore(*sd);
  s->ImgPath = StartPath() + "/";
  // The file exists, so it is this setting alone that keeps the row from being written.
  s->ZyvImagePath = "/images";
  Header(*s, "D-1", "1");
  Line(*s, 1, "bolt", "1");
  s->SubmitValue("dc2_image", 1, "a.jpg", "", 0, 0, 0);
  Save(*s);
  EXPECT_EQ(Rows("select count(*) from sdocdc2_image"), "0");

  auto bad = NewStore(*sd);
  bad->ImgPath = StartPath() + "/";
  Header(*bad, "D-2", "1");
  Line(*bad, 1, "bolt", "1");
  bad->SubmitValue("dc2_image", 1, "../secret.jpg", "", 0, 0, 0);
  EXPECT_THROW(Save(*bad), Exception);
  // Only D-1 is left: the refused save of D-2 leaves no header behind.
  EXPECT_EQ(Rows("select count(*) from sdhdr"), "1");
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreImages, ::testing::Values("postgre", "mysql"));

}  // namespace
