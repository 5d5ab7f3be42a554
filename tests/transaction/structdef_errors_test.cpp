// Documents the loader cannot read: each fails construction with an error of
// its kind that names the node, and leaves nothing behind (the sanitizers
// see every record and dataset freed).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/store/store_fixture.h"
#include "tests/transaction/structdef_support.h"

namespace {

using sdtest::Doc;
using sdtest::Field;

// Load comes from LightRun, so a document goes straight from text to the loader and no server is
// needed to see it refused.
class ModelErrors : public sdtest::LightRun {};

// Casting the address gives null on a mismatch where a reference cast would throw. An exception
// derived from E matches too, so this asks for a kind and not for the exact class. As a template
// over E it lets a table row carry its expected type as a plain function.
template <class E>
bool Is(const std::exception& e) {
  return dynamic_cast<const E*>(&e) != nullptr;
}

// Kind and message are both checked: the same fault can surface as different types. An empty a3 or
// a6 is an EStructDefError, while an empty a5 goes through the integer conversion and is an
// EConvertError.
TEST_F(ModelErrors, MalformedNodesFailNamingTheNode) {
  const std::string dc1 = "<dc1 cat=\"dc\"><a3>1</a3><a6>False</a6></dc1>";
  const std::string withSql = Field("q", "<a7><a22>select 1</a22></a7>");  // a dataset to free on the way out
  struct Case {
    std::string doc;
    std::function<bool(const std::exception&)> kind;
    std::string message;
  };
  // The first two rows show which child is asked for: an empty root has nothing at index 0, and a
  // root holding just text has one child, so index 1 is the first to fail. In the last two rows
  // the number starts after two characters, so dcX is reported as 'X' and dcz as 'z'.
  const Case cases[] = {
      {"<root/>", Is<EXMLDocError>, "List index out of bounds (0)"},
      {"<root>text only</root>", Is<EXMLDocError>, "List index out of bounds (1)"},
      {Doc("", "<dc1 cat=\"dc\"><a3>1</a3><a6></a6></dc1>"), Is<EStructDefError>, "Node \"dc1\": a6 (AsGrid) is empty"},
      {Doc("", "<dc1 cat=\"dc\"><a3>one</a3><a6>False</a6></dc1>"), Is<EConvertError>,
       "Node \"dc1\": a3: 'one' is not a valid integer value"},
      {"<root><h/>" + Field("f") + "</root>", Is<EStructDefError>,
       "Node \"f\": a field node comes before the first frame node"},
      {Doc(withSql + "<f cat=\"field\"><a1>f</a1><a3></a3><a4>1</a4><a5>0</a5><a7><a22/></a7></f>"), Is<EStructDefError>,
       "Node \"f\": a3 (DataType) is empty"},
      {Doc(withSql + "<f cat=\"field\"><a1>f</a1><a3>c</a3><a4>1.5</a4><a5>0</a5><a7><a22/></a7></f>"), Is<EConvertError>,
       "Node \"f\": a4: '1.5' is not a valid integer value"},
      {Doc("<f cat=\"field\"><a1>f</a1><a3>c</a3><a4>1</a4><a5></a5><a7><a22/></a7></f>"), Is<EConvertError>,
       "Node \"f\": a5: '' is not a valid integer value"},
      {Doc(withSql + "<f cat=\"field\"><a1>f</a1><a3>c</a3><a4>1</a4><a5>0</a5></f>"), Is<EStructDefError>,
       "Node \"f\": the details (a7) are missing"},
      {Doc("<f cat=\"field\"><a1>f</a1><a3>c</a3><a4>1</a4><a5>0</a5><a7/></f>"), Is<EStructDefError>,
       "Node \"f\": the list SQL (a7/a22) is missing"},
      {Doc("<f cat=\"field\"><a1>f</a1><a3>c</a3><a4>1</a4><a5>0</a5><a6>autogenerate</a6><a7><a22/></a7></f>"),
       Is<EStructDefError>, "Node \"f\": the numbering definition (a7/a41) of an autogenerate field is missing"},
      {Doc("<f cat=\"field\"><a1>f</a1><a3>c</a3><a4>1</a4><a5>0</a5><a7><a20>9</a20><a21>x</a21><a22/></a7></f>"),
       Is<EConvertError>, "Node \"f\": a7/a21: 'x' is not a valid integer value"},
      {Doc("<f cat=\"field\"><a1>f</a1><a3>c</a3><a4>1</a4><a5>0</a5><a67>yes</a67><a7><a22/></a7></f>"),
       Is<EStructDefError>, "Node \"f\": a67 (TabStop) 'yes' is neither true nor false"},
      {Doc("<f cat=\"field\"><a1>f<b/></a1><a3>c</a3><a4>1</a4><a5>0</a5><a7><a22/></a7></f>"), Is<EXMLDocError>,
       "Node \"f\": Element \"a1\" does not contain a single text node"},
      {Doc("", dc1 + "<dc2 cat=\"dc\"><a3>2</a3><a6>True</a6><a9 pop=\"t\"><a19>dcX</a19></a9></dc2>"), Is<EConvertError>,
       "Node \"dc2\": a9/a19: 'X' is not a valid integer value"},
      {Doc("", dc1 + "<fg cat=\"fillgrid\"><a6>dcz</a6></fg>"), Is<EConvertError>,
       "Node \"fg\": a6: 'z' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    try {
      Load(c.doc);
      // Reached when the load did not throw. The failure is recorded without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
      // The reference keeps the dynamic type, so on a mismatch typeid names the exception really
      // thrown and not std::exception.
      EXPECT_TRUE(c.kind(e)) << typeid(e).name();
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Frame numbers start at 1 and list positions at 0, so number 5 is looked up at index 4 in both
// documents. The node name is in the message while a node is being read and is absent from the
// check that follows the load.
TEST_F(ModelErrors, PositionsOutsideTheFrameListFailWithTheListError) {
  // A pop grid whose button field is read but whose parent frame is not.
  const std::string pop =
      "<root><header/><dc1 cat=\"dc\"><a3>1</a3><a6>False</a6></dc1>" + Field("btn") +
      "<dc2 cat=\"dc\"><a3>2</a3><a6>True</a6><a9 pop=\"t\"><a19>dc5</a19><a21>btn</a21></a9></dc2></root>";
  // The a19 value dc5 names the parent frame. Its number 5 becomes index 4, past the frames of
  // this document, and the error is raised while dc2 is read.
  try {
    Load(pop);
    ADD_FAILURE() << "loaded";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "Node \"dc2\": List index out of bounds (4)");
  }
  // A dependent in frame 5 of a structure with two frames: the check after
  // the load looks at the frame by position.
  const std::string gap = "<root><header/><dc1 cat=\"dc\"><a3>1</a3><a6>False</a6></dc1>" +
                          Field("p", "<a58>eq</a58>") + "<dc5 cat=\"dc\"><a3>5</a3><a6>False</a6></dc5>" + Field("q") +
                          "</root>";
  // Here the nodes themselves can be read: q belongs to the frame numbered 5, which is the second
  // in the list, so index 4 does not exist.
  try {
    Load(gap);
    ADD_FAILURE() << "loaded";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (4)");
  }
}

// The text of a14 cannot be read because the element also holds a child element. That does not
// stop the load: the problem goes to the error log and the expr attribute is still used, with its
// escaped sign turned back into >.
TEST_F(ModelErrors, AnUnreadableValidationIsLoggedAndTheAttributeTaken) {
  auto sd = Load(Doc(Field("f", "<a14 expr=\"f &gt; 0\">x<y/></a14>")));
  EXPECT_EQ(sd->flds[0]->cvalexp, "f > 0");
  EXPECT_NE(ErrorLog().find("\\uStructDef\\xloadfield - Element \"a14\" does not contain a single text node"),
            std::string::npos);
}

// Nothing the loader passes over is added to the document: reading a
// missing property never creates it.
TEST_F(ModelErrors, LoadingLeavesTheDocumentAsItWas) {
  // The fill grid has a4 alone and the last node has no properties, so the loader meets many
  // absent ones.
  const std::string text = Doc(Field("f") + "<fg cat=\"fillgrid\"><a4>x</a4></fg><other cat=\"gformat\"/>");
  IXMLDocument x = LoadXMLData(text);
  const std::string before = x->XML();
  // Built directly and not through Load, since the test needs its own handle on the document to
  // compare the text before and after.
  TStructDef sd(prov.get(), "", "", "", x);
  EXPECT_EQ(x->XML(), before);
  // The model holds this same document and not a copy, which is what makes the comparison above
  // meaningful.
  EXPECT_EQ(sd.XML(), x);
}

class ModelByName : public storetest::StoreServerTest {
 protected:
  std::string Project() const override { return "h6byname"; }
};

// Covers the constructor without a document: the structure is stored first and then found by its
// name, whatever the case of the letters.
TEST_P(ModelByName, AStoredStructureLoadsByNameAndAMissingOneFails) {
  IXMLDocument x = LoadXMLData(Doc(Field("qty"), "<dc1 cat=\"dc\"><a3>1</a3><a5>stock</a5><a6>False</a6></dc1>"));
  // The first child of the root is the header and its first child is a1, so this changes the text
  // t written by Doc into the name the structure is stored under.
  x->DocumentElement().ChildNodes()[0].ChildNodes()[0].SetText("stockin");
  prov->SetStructure("tstructs", "stockin", "Stock In", x, false);

  TStructDef sd(prov.get(), "STOCKIN", "", "");
  EXPECT_EQ(sd.Transid, "stockin");
  EXPECT_EQ(sd.PrimaryTable, "stock");
  ASSERT_NE(sd.GetField("qty"), nullptr);

  try {
    TStructDef missing(prov.get(), "nosuch", "", "");
    ADD_FAILURE() << "loaded";
  } catch (const EXMLDocError& e) {
    // A name that is not stored ends in the same error as a root without children, at index 0.
    EXPECT_EQ(e.Message(), "List index out of bounds (0)");
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ModelByName, ::testing::Values("postgre", "mysql"));

}  // namespace
