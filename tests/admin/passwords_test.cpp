// Password changes and the previous-password list on PostgreSQL and
// MariaDB: the policy's refusals in their order, the reset and the user's own
// change with the rows they write, the list as it rolls (plain lists of older
// installations included), a change whose second write fails, and no
// password in the trace or the error log. The list entries' own form is
// checked without a server.

#include <algorithm>
#include <string>
#include <vector>

#include "core/uPasswordDigest.h"
#include "tests/admin/admin_fixture.h"

namespace {

using admintest::AdminServerTest;

// ---- list entries -------------------------------------------------------------------

TEST(PasswordListEntry, SaltedCaseBlindAndFitForTheOldColumn) {
  const std::vector<std::string> pwds = {"", "a", "Secret,With,Commas", "Sécret", std::string(60, 'x')};
  for (const std::string& p : pwds) {
    SCOPED_TRACE(p);
    const std::string e = PasswordListEntry(p);
    EXPECT_EQ(e.rfind("$q1$", 0), 0u) << e;
    EXPECT_EQ(e.size(), 45u);
    EXPECT_EQ(e[20], '$');
    EXPECT_EQ(e.find(','), std::string::npos) << e;
    EXPECT_TRUE(PasswordListMatches(e, p));
    EXPECT_FALSE(PasswordListMatches(e, p + "x"));
    EXPECT_NE(e, PasswordListEntry(p)) << "a fresh salt every time";
  }
  // A to Z only are folded: the list compares case-blind, as it always did.
  EXPECT_TRUE(PasswordListMatches(PasswordListEntry("Secret"), "sECRET"));
  EXPECT_FALSE(PasswordListMatches(PasswordListEntry("Sécret"), "SÉCRET"));
  // Entries of a plain list: compared case-blind as well.
  EXPECT_TRUE(PasswordListMatches("Secret", "sECRET"));
  EXPECT_FALSE(PasswordListMatches("Secret", "Secret "));
  // A plain entry that merely starts like a hashed one is compared as text.
  EXPECT_TRUE(PasswordListMatches("$q1$short", "$Q1$SHORT"));
  // The stored password keeps its letter case.
  EXPECT_TRUE(SamePassword("Pa ss", "Pa ss"));
  EXPECT_FALSE(SamePassword("Pa ss", "pa ss"));
  EXPECT_FALSE(SamePassword("", "x"));
  EXPECT_TRUE(SamePassword("", ""));
}

// ---- on the servers -----------------------------------------------------------------

class AdminPasswords : public AdminServerTest {
 protected:
  void AddRavi(const std::string& pwd = "Old1", const std::string& list = "") {
    Exec("insert into qnusers (username, password, usergroup, groupno, logintry, isfirsttime) values "
         "('Ravi', " + db->Session().QuoteLiteral(pwd) + ", 'sales', 1, 3, 'T')");
    if (!list.empty())
      Exec("insert into qnuserspwdpolicy (username, pwdchange, prevpwds) values ('ravi', 'Y', " +
           db->Session().QuoteLiteral(list) + ")");
  }
  std::string Change(const std::string& uname, const std::string& children, const std::string& first = "F") {
    return Outcome([&] { return prov->ChangePassword(uname, Request("<r>" + children + "</r>"), first); });
  }
  std::string UserRow() { return Rows("select password, isfirsttime, logintry from qnusers"); }
  std::string PolicyRowText() { return Rows("select username, pwdchange from qnuserspwdpolicy"); }
  std::string StoredList() { return db->Value("select prevpwds from qnuserspwdpolicy"); }
};

TEST_P(AdminPasswords, ChangesAndRefusals) {
  struct Case {
    const char* what;
    bool alnum;
    int minchars, prevnos;
    std::string list;  // the stored list, "" for no policy row
    std::string request, first;
    std::string answer, user, policy, shownList;
    std::string uname = "RAVI";
  };
  const std::string old = "<oldpwd>Old1</oldpwd>";
  const Case cases[] = {
      {"an administrator's reset passes no check", true, 6, 2, "x,y",
       "<changebyadmin>yes</changebyadmin><pwd>a b</pwd>", "T",
       "Password is reset", "a b,T,0", "RAVI,Y", "x,y"},
      {"the user's own change: policy row N with the new list", false, 0, 3, "",
       old + "<pwd>New1</pwd>", "F",
       "Password is changed successfully", "New1,F,3", "RAVI,N", "#New1"},
      {"the old password is compared with its letter case", false, 0, 0, "",
       "<oldpwd>old1</oldpwd><pwd>New1</pwd>", "F",
       "raise: Incorrect old password.", "Old1,T,3", "", ""},
      {"upper-case letters are alphanumeric", true, 0, 0, "",
       old + "<pwd>New_ONE1</pwd>", "F",
       "Password is changed successfully", "New_ONE1,F,3", "RAVI,N", ""},
      {"a blank inside is not", true, 0, 0, "",
       old + "<pwd>new one</pwd>", "F",
       "raise: Password should be Alpha Numeric", "Old1,T,3", "", ""},
      {"nor is a hyphen", true, 0, 0, "",
       old + "<pwd>new-one</pwd>", "F",
       "raise: Password should be Alpha Numeric", "Old1,T,3", "", ""},
      {"blanks at either end pass and are stored as received", true, 0, 0, "",
       old + "<pwd> newone </pwd>", "F",
       "Password is changed successfully", " newone ,F,3", "RAVI,N", ""},
      {"five characters against a minimum of 6", false, 6, 0, "",
       old + "<pwd>abcde</pwd>", "F",
       "raise: Password should be minimum 6 characters", "Old1,T,3", "", ""},
      {"the minimum counts characters, not bytes", false, 6, 0, "",
       old + "<pwd>ééééé</pwd>", "F",
       "raise: Password should be minimum 6 characters", "Old1,T,3", "", ""},
      {"an empty password fails a minimum", false, 6, 0, "",
       old, "F",
       "raise: Password should be minimum 6 characters", "Old1,T,3", "", ""},
      {"the refusals in their order: the character rule first", true, 6, 0, "",
       "<oldpwd>wrong</oldpwd><pwd>a-b</pwd>", "F",
       "raise: Password should be Alpha Numeric", "Old1,T,3", "", ""},
      {"then the length", true, 6, 0, "",
       "<oldpwd>wrong</oldpwd><pwd>ab</pwd>", "F",
       "raise: Password should be minimum 6 characters", "Old1,T,3", "", ""},
      {"then the old password, before the previous ones", false, 0, 2, "new1",
       "<oldpwd>wrong</oldpwd><pwd>NEW1</pwd>", "F",
       "raise: Incorrect old password.", "Old1,T,3", "ravi,Y", "new1"},
      {"a previous password in another letter case is refused", false, 0, 2, "a1,New1",
       old + "<pwd>nEW1</pwd>", "F",
       "raise: New password should not be same as last 2 passwords", "Old1,T,3", "ravi,Y", "a1,New1"},
      {"without a minimum an empty password is stored; the list stays as it was", false, 0, 2, "a1,b1",
       old, "F",
       "Password is changed successfully", ",F,3", "RAVI,N", "a1,b1"},
      {"the user's own change under no list writes an empty one", false, 0, 0, "a1,b1",
       old + "<pwd>New1</pwd>", "F",
       "Password is changed successfully", "New1,F,3", "RAVI,N", ""},
      {"a name without a user: refused, no policy row", false, 0, 0, "",
       "<oldpwd></oldpwd><pwd>New1</pwd>", "F",
       "raise: Incorrect old password.", "Old1,T,3", "", "", "ghost"},
      {"a reset for a name without a user", false, 0, 0, "",
       "<changebyadmin>Yes</changebyadmin><pwd>New1</pwd>", "T",
       "raise: User \"ghost\" does not exist", "Old1,T,3", "", "", "ghost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clean();
    AddRavi("Old1", c.list);
    Policy(c.alnum, c.minchars, c.prevnos);
    EXPECT_EQ(Change(c.uname, c.request, c.first), c.answer);
    EXPECT_EQ(UserRow(), c.user);
    EXPECT_EQ(PolicyRowText(), c.policy);
    EXPECT_EQ(Described(StoredList(), c.shownList), c.shownList);
    // The user's own change dates the row.
    if (c.policy == "RAVI,N") {
      EXPECT_EQ(db->Value("select count(*) from qnuserspwdpolicy where pwdchangedate is not null"), "1");
    }
  }
}

// The list as CheckPreviousPasswords rolls it: the stored text, the new
// password, the policy's count; what the check answers and the new list
// (a hashed entry shown as "#" and what it stands for).
TEST_P(AdminPasswords, PreviousPasswordList) {
  struct Case {
    std::string stored, pwd;
    int prevnos;
    bool accepted;
    std::string list;
  };
  const std::string h1 = PasswordListEntry("p1"), h2 = PasswordListEntry("p2"), h3 = PasswordListEntry("P3");
  const Case cases[] = {
      // Three earlier ones and a new one: the oldest goes.
      {"a1,a2,a3", "New", 3, true, "a2,a3,#New"},
      // One of them in another letter case.
      {"a1,A2,a3", "a2", 3, false, "a1,A2,a3"},
      {"a1,a2", "New", 3, true, "a1,a2,#New"},
      {"", "New", 3, true, "#New"},
      // A leading comma is no entry; the list ends at the first empty one.
      {",a1,a2", "New", 3, true, "a1,a2,#New"},
      {"a1,,a2", "a2", 3, true, "a1,#a2"},
      // A list longer than the count loses one entry only.
      {"a1,a2,a3,a4", "New", 2, true, "a2,a3,a4,#New"},
      // Hashed entries, and a plain list of an older installation before them.
      {h1 + "," + h2 + "," + h3, "p3", 3, false, "#p1,#p2,#p3"},
      {h1 + "," + h2 + "," + h3, "p4", 3, true, "#p2,#p3,#p4"},
      {"old1,old2," + h1, "OLD2", 3, false, "old1,old2,#p1"},
      {"old1,old2," + h1, "p4", 3, true, "old2,#p1,#p4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " <- " + c.pwd);
    Clean();
    AddRavi("x", c.stored.empty() ? "" : c.stored);
    Policy(false, 0, c.prevnos);
    const bool accepted = prov->CheckPreviousPasswords(c.pwd, " Ravi");
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(Described(prov->prev_pwds, c.list), c.list);
    for (size_t at = 0, next; at <= prov->prev_pwds.size(); at = next + 1) {
      next = prov->prev_pwds.find(',', at);
      if (next == std::string::npos) next = prov->prev_pwds.size();
      EXPECT_LE(next - at, 50u);
    }
  }
  // A full list of twenty hashed entries rolls on and still fits the column.
  Clean();
  std::string full;
  for (int i = 0; i < 20; ++i) full += (i ? "," : "") + PasswordListEntry("pw" + std::to_string(i));
  AddRavi("x", full);
  Policy(false, 0, 20);
  ASSERT_EQ(Change("ravi", "<oldpwd>x</oldpwd><pwd>pw20</pwd>"), "Password is changed successfully");
  const std::string stored = StoredList();
  EXPECT_EQ(std::count(stored.begin(), stored.end(), ','), 19);
  EXPECT_EQ(Described(stored.substr(0, 45), "#pw1"), "#pw1");
  EXPECT_EQ(Described(stored.substr(stored.size() - 45), "#pw20"), "#pw20");
}

// The two writes share one transaction: a policy row that cannot be written
// takes the password change back.
TEST_P(AdminPasswords, FailedPolicyWriteLeavesTheUserUnchanged) {
  AddRavi("Old1");
  Exec("alter table qnuserspwdpolicy rename to qnpolicy_away");
  for (const std::string& req : {std::string("<oldpwd>Old1</oldpwd><pwd>New1</pwd>"),
                                 std::string("<changebyadmin>yes</changebyadmin><pwd>New1</pwd>")}) {
    SCOPED_TRACE(req);
    const std::string got = Change("ravi", req, "T");
    EXPECT_EQ(got.rfind("raise: ", 0), 0u) << got;
    EXPECT_NE(got.find("qnuserspwdpolicy"), std::string::npos) << got;
    EXPECT_EQ(UserRow(), "Old1,T,3");
  }
}

TEST_P(AdminPasswords, NoPasswordInTheTraceOrTheErrorLog) {
  gf->DoDebug->SetActive(true);
  Policy(false, 0, 3);
  Exec("insert into qnusergroups (groupno, groupname, userroles) values (1, 'sales', 'sales')");
  const std::string secrets[] = {"Zq7SecretA", "Zq7SecretB", "Zq7SecretC", "Zq7SecretD"};
  EXPECT_EQ(prov->AddUser("ravi", Request("<user><pwd>" + secrets[0] + "</pwd><usergroup>sales</usergroup><ug><g>"
                                          "<USERGROUP>sales</USERGROUP></g></ug></user>")),
            "success");
  EXPECT_EQ(prov->UpdateUser("ravi", Request("<user><pwd>" + secrets[1] + "</pwd></user>")), "success");
  EXPECT_EQ(Change("ravi", "<oldpwd>" + secrets[1] + "</oldpwd><pwd>" + secrets[2] + "</pwd>"),
            "Password is changed successfully");
  EXPECT_EQ(Change("ravi", "<oldpwd>wrong" + secrets[3] + "</oldpwd><pwd>" + secrets[3] + "</pwd>"),
            "raise: Incorrect old password.");
  EXPECT_EQ(Change("ravi", "<changebyadmin>yes</changebyadmin><pwd>" + secrets[3] + "</pwd>", "T"),
            "Password is reset");
  // Failures reach the error log: a reset whose second write fails.
  Exec("alter table qnuserspwdpolicy rename to qnpolicy_away");
  EXPECT_EQ(Change("ravi", "<oldpwd>" + secrets[3] + "</oldpwd><pwd>" + secrets[0] + "x</pwd>").rfind("raise: ", 0), 0u);
  const std::string traced = ReadFile("tracemsg.txt");
  const std::string logged = ErrorLog();
  ASSERT_NE(traced.find("qnusers"), std::string::npos) << "tracing was on";
  ASSERT_NE(logged.find("qnuserspwdpolicy"), std::string::npos) << "the failure was logged";
  for (const std::string& s : secrets) {
    EXPECT_EQ(traced.find(s), std::string::npos) << s;
    EXPECT_EQ(logged.find(s), std::string::npos) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, AdminPasswords, ::testing::Values("postgre", "mysql"));

}  // namespace
