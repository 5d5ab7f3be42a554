// The built-in inbox: a menu page holding one iview that lists the
// messages of the user's group ("msgs" + the group number), newest first,
// with a button and an action that delete the selected message.

#include <memory>

#include "db/uDBManager.h"
#include "platform/rtl/StrUtils.h"
#include "platform/xml/XmlDom.h"
#include "store/uQnProvider.h"
#include "upgrade/uUpdateMgr.h"

namespace {

// One element per property, in the order given; "" is an empty element.
std::string Props(std::initializer_list<std::pair<const char*, const char*>> props) {
  std::string out;
  for (const auto& [name, value] : props) {
    const std::string n = name;
    // An empty value gives a self-closed element. Values are not escaped, so a caller must pass
    // text that can stand in XML as it is.
    out += *value ? "<" + n + ">" + value + "</" + n + ">" : "<" + n + "/>";
  }
  return out;
}

std::string Button(const char* name, const char* hint, const char* img, const char* task) {
  // The task is made a string before it is compared, since two char pointers would be compared by
  // address. Only analyze gets a font of its own.
  return std::string("<") + name + " caption=\"\" hint=\"" + hint + "\" img=\"" + img +
         "\" position=\"Left\" flat=\"True\" sname=\"\" container=\"\" action=\"\" task=\"" + task +
         "\" def=\"right\" cat=\"btn\" parent=\"pnlButton\" tlhw=\"7,1,20,20\" font=\"" +
         (std::string(task) == "analyze" ? "Tahoma,8,ffff,clWindowText" : ",,,") + "\"/>";
}

std::string QueryColumn(const char* name, const char* caption, const char* a8, const char* a21, const char* a10,
                        const char* a15, const char* width, const char* colour, const char* font) {
  // The name serves as the element's name and as its a2 value, and must be a column of the iview's
  // query. What is not a parameter is the same for all six columns.
  return std::string("<") + name + " cat=\"querycol\">" +
         Props({{"a2", name}, {"a3", caption}, {"a1", "Task1"}, {"a4", "Character"}, {"a5", "0"}, {"a6", ""},
                {"a7", "False"}, {"a8", a8}, {"a21", a21}, {"a13", "False"}, {"a10", a10}, {"a11", "False"},
                {"a12", colour}, {"a9", font}, {"a14", "Left"}, {"a15", a15}, {"a16", "False"}, {"a17", width},
                {"a18", ""}, {"a19", "False"}, {"a53", ""}, {"a54", ""}, {"a55", ""}, {"a58", ""}, {"a59", ""},
                {"a61", "0"}, {"a62", ""}}) +
         "</" + name + ">";
}

// Whether stored holds every attribute, element and text of own, in own's
// order, other elements besides; the stamps of the root aside.
bool Holds(const IXMLNode& stored, const IXMLNode& own, bool root) {
  // The comparison goes down the tree and is one-sided: whatever stored has beyond own is passed
  // over, while a difference in something own has ends it with false.
  if (stored.NodeName() != own.NodeName()) return false;
  for (int i = 0; i < own.AttributeCount(); ++i) {
    const std::string name = own.AttributeName(i);
    // Saving a definition again changes these root attributes, so they say nothing about whose
    // content it is. Below the root the same names are compared like the others.
    if (root && (name == "updatedon" || name == "updatedby" || name == "updusername" || name == "readonly"))
      continue;
    // An attribute that is empty in own must still be present in stored; a missing one does not
    // count as empty.
    if (!stored.HasAttribute(name) || stored.Attribute(name) != own.AttributeValue(i)) return false;
  }
  const std::vector<IXMLNode> mine = ChildElements(own);
  // Text is compared on elements without children only, and exactly, blanks included.
  if (mine.empty()) return stored.Text() == own.Text();
  const std::vector<IXMLNode> theirs = ChildElements(stored);
  // The position only moves forward, which keeps own's order. With a1, a2 in own, a stored a1, a9,
  // a2 matches by skipping a9, but a2, a1 fails: a1 is found second and no a2 follows it.
  size_t at = 0;
  for (const IXMLNode& m : mine) {
    while (at < theirs.size() && theirs[at].NodeName() != m.NodeName()) ++at;
    // The first stored element of the right name has to match; a later one of that name is not
    // tried.
    if (at == theirs.size() || !Holds(theirs[at], m, false)) return false;
    // Stepping past the match keeps one stored element from answering for two of own.
    ++at;
  }
  return true;
}

// The page, as stored in qnpages.props.
std::string InboxPageText() {
  // The st attribute names the view__inbox element, whose parent attribute points back to
  // inboxiview, so the two names change together. Any change beyond the root stamps makes stored
  // inboxes differ from this text, and the next run of UpdateInbox replaces them.
  return "<root updatedon=\"18/11/2008 12:27:30 PM\" name=\"inbox\" caption=\"Inbox\" img=\"\" visible=\"F\" "
         "type=\"\" ordno=\"\" levelno=\"\" parent=\"\">"
         "<inboxiview paged=\"False\" align=\"Client\" cat=\"cntr\" parent=\"ClientPanel\" font=\"Tahoma,,,\" "
         "tlhw=\"0,0,645,1022\" color=\"$00FAF7F1\" st=\"view__inbox\"/>"
         "<view__inbox cat=\"iview\" name=\"inbox\" parent=\"inboxiview\" align=\"Client\" tlhw=\"13,9,308,772\"/>"
         "</root>";
}

// The iview, as stored in iviews.props.
std::string InboxIviewText() {
  // The text is put together piece by piece and is no complete XML until the return adds the
  // closing root tag. The order of the pieces counts, as Holds looks for them in this order.
  std::string x = "<root updatedon=\"18/11/2008 01:48:42 PM\" name=\"inbox\" caption=\"Inbox\" readonly=\"\" "
                  "updusername=\"\">";
  // The a3 element carries an attribute, which Props cannot write, so it stands outside the list.
  x += "<iview cat=\"iview\"><a0>inbox</a0><a2>Inbox</a2><a3 ptable=\"\"/>" +
       Props({{"a4", "0"}, {"a5", "True"}, {"a6", ""}, {"a7", ""}, {"a8", "0"}, {"a9", ""}, {"a10", "False"},
              {"a11", "False"}, {"a12", ""}, {"a13", ""}, {"a14", ""}, {"a15", "IView"}, {"a16", ""},
              {"a17", "Enabled"}, {"a18", "False"}, {"a19", "False"}, {"a51", ""}, {"a52", ""}, {"a53", ""},
              {"a54", ""}, {"a55", "select row"}, {"a57", "False"}, {"a63", "False"}, {"a64", "False"},
              {"b9", ""}, {"b10", ""}, {"b11", ""}, {"b12", ""}, {"b13", ""}, {"b14", ""}, {"b15", ""},
              {"b16", ""}, {"b17", ""}, {"a31", ""}, {"a32", "1"}, {"a33", "False"}, {"a34", "False"},
              {"a35", ""}, {"a36", ""}, {"a37", ""}, {"a38", ""}, {"a39", "False"}, {"a40", "False"},
              {"a21", "False"}, {"a41", "False"}, {"a42", "clskyblue"},
              {"a43", "[Tahoma,9,clBlack,,True,False,False,False]"},
              {"a44", "[Tahoma,8,clBlack,,True,False,False,False]"},
              {"a45", "[Tahoma,8,clBlack,,True,False,False,False]"}, {"a46", "$00F3AFA0"},
              {"a47", "[Tahoma,8,clBlack,,True,False,False,False]"}, {"a48", "$00EEF1F2"},
              {"a49", "$00E2E8E9"}, {"a50", "18"}, {"a60", "1"}}) +
       "</iview>";
  // The btn attribute matches the seven buttons made here. The delete button btn10 is written out
  // by hand because it carries an action, msgdel, instead of a task; that name must stay the one
  // used under actions.
  x += "<comps cat=\"comps\" LocalNum=\"10\" btn=\"7\" pnlheight=\"33\">" +
       Button("btn1", "Tasks", "tasks.bmp", "tasks") + Button("btn2", "Find", "find.bmp", "find") +
       Button("btn3", "Analyze", "analyze.bmp", "analyze") + Button("btn4", "Print", "print.bmp", "print") +
       Button("btn5", "Preview", "preveiw.bmp", "preview") + Button("btn6", "View", "view.bmp", "view") +
       Button("btn7", "Refresh", "refresh.bmp", "refresh") +
       "<x__head caption=\"Inbox\" cat=\"txt\" parent=\"pnlButton\" color=\"cl3DLight\" align=\"none\" "
       "def=\"left\" tlhw=\"7,5,19,43\" font=\"_________Tahoma,12,tfff,\" type=\"pnl\"/>"
       "<btn10 cat=\"btn\" caption=\"\" img=\"delete.bmp\" position=\"\" flat=\"True\" down=\"False\" sname=\"\" "
       "container=\"\" action=\"msgdel\" task=\"\" hint=\"Remove\" def=\"\" pop=\"False\" rel=\"\" "
       "parent=\"pnlButton\" tlhw=\"8,550,20,20\" font=\"MS Sans Serif,,,\"/>"
       "</comps>";
  // These six names are the columns that the select in row1 returns; a column added to one belongs
  // in the other.
  x += QueryColumn("readflag", "ReadFlag", "False", "True", "False", "False", "80", "clWhite", "") +
       QueryColumn("sname", "sname", "False", "True", "False", "False", "80", "clWhite", "") +
       QueryColumn("msgfrom", "From", "True", "False", "True", "True", "86", "clWhite", "") +
       QueryColumn("msgtime", "Received", "False", "False", "False", "False", "146", "clWhite", "") +
       QueryColumn("recordid", "recordid", "True", "True", "True", "True", "95", "clWhite", "") +
       QueryColumn("msg", "Message", "True", "False", "True", "True", "518", "Clwindow",
                   "[Arial,8,clBlack,,False,False,False,False]");
  // The action has two steps: r1 deletes from the group's table by msgfrom and msgtime, and r2
  // refreshes the list. The table name is joined from msgs and usergroupno, the same table the
  // query reads.
  x += "<actions cat=\"actions\"><msgdel type=\"iview\" apply=\"Selected Row\" applyon=\"\" sname=\"inbox\" "
       "localnum=\"4\" desc=\"Message Delete\">"
       "<r1 id=\"a1\" op=\"5\" task=\"User Defined Task\" type=\"\" sname=\"\" apply=\"\" applyon=\"\">"
       "<param1 task=\"user defined task\" op=\"7\"><exprset><l0>firesql({d11},{delete from msgs}+usergroupno+{ "
       "where msgfrom = :msgfrom and msgtime = :msgtime} )</l0></exprset></param1></r1>"
       "<r2 id=\"a2\" op=\"5\" task=\"Refresh\" type=\"\" sname=\"\" apply=\"\" applyon=\"\">"
       "<param2 task=\"refresh\" op=\"7\"/></r2></msgdel></actions>";
  x += "<dtasks cat=\"dtasks\">";
  // The repeated names form one text that Holds compares whole, so their number is part of the
  // content.
  for (int i = 0; i < 14; ++i) x += "msgdel,";
  x += "</dtasks>";
  // The parameter's name is used in the delete expression and inside the braces of the query, so
  // renaming it means changing all three.
  x += "<usergroupno cat=\"params\">" +
       Props({{"a1", "Task1 "}, {"a0", "usergroupno"}, {"a2", "usergroupno"}, {"a4", "Character"},
              {"a9", "False"}, {"a6", ""}, {"a10", ""}, {"a21", "false"}, {"a11", ""}, {"a5", "0"},
              {"a12", "False"}, {"a14", "False"}, {"a56", "1"}, {"a13", "Accept"}}) +
       "</usergroupno>";
  // The group number completes the table name: for group 3 the rows come from msgs3.
  x += "<row1 cat=\"sql\"><a1>Task1</a1><a2>select  readflag,msgfrom, msgtime ,msg,sname,recordid   from  "
       "msgs{usergroupno} order by msgno desc     </a2><a3/><a4>reportsql</a4></row1>";
  // The link on msgfrom passes on the row's recordid, which is one reason why the query selects
  // that column.
  x += "<hyperlinks cat=\"hyperlinks\"><h1 sname=\"\" source=\"msgfrom\" pop=\"True\" load=\"True\">"
       "<p1 n=\"recordid\" v=\":recordid\"/></h1></hyperlinks>";
  return x + "</root>";
}

}  // namespace

// Both definitions are built in memory and compared with the stored ones, and both are written
// anew if either differs.
void TupdateMgr::UpdateInbox() {
  Trace("Executing UpdateInbox");
  const std::string page = InboxPageText();
  const std::string iview = InboxIviewText();
  // The stored definition, rows joined in order ("" without a row).
  auto stored = [this](const std::string& table) {
    std::unique_ptr<TXDS> ds = zyv->dbm->GetXDS(nullptr);
    ds->SetSqlText("select props from " + table + " where name = 'inbox' order by blobno");
    ds->open();
    std::string props;
    // A definition can be spread over several rows, and only in blobno order do the pieces join
    // into the text that was saved.
    for (; !ds->eof(); ds->next()) props += ds->fieldbyname("props")->AsString();
    ds->close();
    return props;
  };
  // The built-in one is known by its content. A later step may save the
  // definitions again, stamped anew and with the properties of a newer
  // template added: what the built-in one holds is all still there. A
  // project that has it is left as it is, so that a second run writes
  // nothing; any other inbox is replaced.
  auto builtIn = [](const std::string& text, const std::string& own) {
    // An unchanged text is recognised without parsing; the trees are compared only when the texts
    // differ.
    if (text == own) return true;
    try {
      IXMLDocument doc = LoadXMLData(text);
      IXMLDocument ownDoc = LoadXMLData(own);
      return doc && doc->DocumentElement() && Holds(doc->DocumentElement(), ownDoc->DocumentElement(), true);
    } catch (const std::exception&) {
      // A stored text that cannot be parsed is no built-in inbox, so it is replaced instead of
      // stopping the upgrade.
      return false;
    }
  };
  // The page shows the iview, so they are kept or replaced as a pair.
  if (builtIn(stored("qnpages"), page) && builtIn(stored("iviews"), iview)) return;
  // The deletes remove all rows of the name, and each insert makes a single row with blobno 1 and
  // no props yet. The memo writes below, which go by name alone, thus meet one row in each table.
  for (const char* sql : {"delete from qnpages where name = 'inbox'",
                          "insert into qnpages (name,caption,blobno,visible) values('inbox','Inbox','1','F')",
                          "delete from iviews where name = 'inbox'",
                          "insert into iviews (name,caption,blobno) values('inbox','Inbox','1')"}) {
    // The progress callback may be unset, and calling an empty one would raise.
    if (pb) pb();
    Send(sql);
  }
  // The texts come last because their rows must exist first. If a run stops before both are in,
  // the comparison above fails next time and the whole replacement is done again.
  zyv->dbm->WriteMemoValue("props", "qnpages", "name = 'inbox'", page);
  zyv->dbm->WriteMemoValue("props", "iviews", "name = 'inbox'", iview);
}
