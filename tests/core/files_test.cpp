// Files and folders on a temporary start folder: the listing patterns, the
// read-only flag, empty-folder tests and removal walks, sizes, sorted
// listings, the version text and the reachability of share paths.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/uGeneralFunctions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

class FilesTest : public qntest::TempStartFolder {
 protected:
  void SetUp() override {
    qntest::TempStartFolder::SetUp();
    // StartPath() is read after the base set-up has run. The error log is pointed into the same
    // folder, so the tests can read what a failing call wrote.
    gf.StartPath = StartPath();
    gf.DoDebug->Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
  }

  // Lists one level, subfolders included. A set makes the comparison independent of the order in
  // which the file system returns entries.
  std::set<std::string> Names(const std::string& folder) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(Dir() / folder)) out.insert(e.path().filename().string());
    return out;
  }

  // Sets a file's modification time to a local wall-clock time.
  static void SetLocalTime(const fs::path& p, int y, int mo, int d, int h, int mi, int s) {
    struct tm lt {};
    // struct tm counts years from 1900 and months from 0: March 2021 is stored as 121 and 2.
    lt.tm_year = y - 1900;
    lt.tm_mon = mo - 1;
    lt.tm_mday = d;
    lt.tm_hour = h;
    lt.tm_min = mi;
    lt.tm_sec = s;
    // -1 lets mktime work out whether daylight saving applies on that date; a fixed value could
    // shift the time by an hour.
    lt.tm_isdst = -1;
    const time_t t = mktime(&lt);
    // Both the access and the modification time are set, to whole seconds.
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(p.c_str(), tv), 0);
  }

  TGeneralFunctions gf;
};

TEST_F(FilesTest, DeletePatternsFollowTheListingRules) {
  struct Case {
    const char* pattern;
    std::set<std::string> left;
  };
  // A trailing dot asks for names without a dot, so "*." takes readme alone, and "readme.*" also
  // matches readme, which has no extension. Letter case is ignored: "*.txt" and "?.txt" both take
  // b.TXT.
  const Case cases[] = {
      // "*.*" takes names without a dot too; folders are never touched.
      {"*.*", {"sub"}},
      {"*.txt", {"readme", "c.txt.bak", "sub"}},
      {"*.", {"a.txt", "b.TXT", "c.txt.bak", "sub"}},
      {"readme.*", {"a.txt", "b.TXT", "c.txt.bak", "sub"}},
      {"?.txt", {"readme", "c.txt.bak", "sub"}},
      {"*.txt*", {"readme", "sub"}},
      {"nothing.here", {"readme", "a.txt", "b.TXT", "c.txt.bak", "sub"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Each pattern deletes files, so the folder is built afresh for every case.
    fs::remove_all(Dir() / "d");
    for (const char* f : {"readme", "a.txt", "b.TXT", "c.txt.bak", "sub/inner.txt"}) WriteFile(std::string("d/") + f, "x");
    gf.DeleteFilesFromFolder("d\\" + std::string(c.pattern));
    EXPECT_EQ(Names("d"), c.left);
    EXPECT_TRUE(fs::exists(Dir() / "d/sub/inner.txt"));
  }
}

TEST_F(FilesTest, ReadOnlyFlag) {
  // A missing file counts as read-only, yet clearing its flag fails, so a true from FileIsReadOnly
  // does not prove that the file exists.
  EXPECT_TRUE(gf.FileIsReadOnly("missing.txt"));
  EXPECT_FALSE(gf.RemoveReadOnly("missing.txt"));

  WriteFile("rw.txt", "x");
  EXPECT_FALSE(gf.FileIsReadOnly("rw.txt"));
  // Clearing succeeds on a file that was writable already.
  EXPECT_TRUE(gf.RemoveReadOnly("rw.txt"));

  WriteFile("ro.txt", "x");
  fs::permissions(Dir() / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(gf.FileIsReadOnly(StartPath() + "ro.txt"));
  EXPECT_TRUE(gf.RemoveReadOnly(StartPath() + "ro.txt"));
  EXPECT_FALSE(gf.FileIsReadOnly("ro.txt"));
}

TEST_F(FilesTest, IsDirectoryEmpty) {
  fs::create_directories(Dir() / "empty");
  EXPECT_TRUE(gf.IsDirectoryEmpty("empty"));
  // A folder that does not exist counts as empty, not as an error.
  EXPECT_TRUE(gf.IsDirectoryEmpty("no such folder"));

  // A folder holding just Thumbs.db counts as empty, and the check deletes that file, so the call
  // is not a pure query. Other hidden files and subfolders do count as content.
  WriteFile("thumbs/Thumbs.db", "cache");
  EXPECT_TRUE(gf.IsDirectoryEmpty(StartPath() + "thumbs"));
  EXPECT_FALSE(fs::exists(Dir() / "thumbs/Thumbs.db"));

  WriteFile("hidden/.secret", "x");
  EXPECT_FALSE(gf.IsDirectoryEmpty("hidden"));

  fs::create_directories(Dir() / "nested/child");
  EXPECT_FALSE(gf.IsDirectoryEmpty("nested"));
}

TEST_F(FilesTest, DeleteDirectoriesWalksUpWhileEmpty) {
  fs::create_directories(Dir() / "a/b/c");
  WriteFile("a/keep.txt", "x");
  WriteFile("a/b/c/Thumbs.db", "cache");
  // The walk starts at c, whose Thumbs.db does not hold it back, removes c, then b, and stops at a
  // because of keep.txt. The trailing backslash is accepted.
  gf.DeleteDirectories(StartPath() + "a\\b\\c\\");
  EXPECT_FALSE(fs::exists(Dir() / "a/b"));
  EXPECT_TRUE(fs::exists(Dir() / "a/keep.txt"));

  // A folder that holds something stays, and so do its parents.
  fs::create_directories(Dir() / "p/q");
  WriteFile("p/q/file", "x");
  gf.DeleteDirectories("p/q");
  EXPECT_TRUE(fs::exists(Dir() / "p/q/file"));

  // A relative name without a parent part ends after its own folder.
  fs::create_directories(Dir() / "lone");
  gf.DeleteDirectories("lone");
  EXPECT_FALSE(fs::exists(Dir() / "lone"));
}

TEST_F(FilesTest, DeleteStructureResourceTakesCachedFilesOnly) {
  // AppName picks the folder under Structures, so another application's cache stays. The
  // extensions .res and .cls are matched in either case.
  gf.AppName = "app";
  for (const char* f : {"one.res", "two.CLS", "three.xml", "keep"}) WriteFile(std::string("Structures/app/") + f, "x");
  WriteFile("Structures/other/four.res", "x");
  gf.DeleteStructureResource();
  EXPECT_EQ(Names("Structures/app"), (std::set<std::string>{"three.xml", "keep"}));
  EXPECT_TRUE(fs::exists(Dir() / "Structures/other/four.res"));
}

TEST_F(FilesTest, FileSizeOfFilesFoldersAndPatterns) {
  WriteFile("f/a.txt", "12345");
  WriteFile("f/README", "123");
  WriteFile("f/sub/deep.txt", std::string(100, 'x'));
  // Just the files directly in the folder count: 5 + 3 = 8, without the 100 bytes in sub. With a
  // pattern, the sum covers the matching files.
  EXPECT_EQ(gf.FileSize("f"), 8);
  EXPECT_EQ(gf.FileSize(StartPath() + "f\\"), 8);
  EXPECT_EQ(gf.FileSize("f\\a.txt"), 5);
  EXPECT_EQ(gf.FileSize("f/*.txt"), 5);
  // A file named without an extension is taken for a folder.
  EXPECT_EQ(gf.FileSize("f/README"), 0);
  EXPECT_EQ(gf.FileSize("missing"), 0);
  EXPECT_EQ(gf.FileSize("f/missing.txt"), 0);
}

TEST_F(FilesTest, FileSizeKeepsTheLow32Bits) {
  WriteFile("big/huge.bin", "");
  std::error_code ec;
  // Growing the file this way writes no data, so four gigabytes normally cost no disk space; where
  // the file system refuses, the test is skipped.
  fs::resize_file(Dir() / "big/huge.bin", (uint64_t{1} << 32) + 7, ec);
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  // The result is a signed 32-bit value. 2^32 + 7 loses its top bit and leaves 7, and 2^32 - 1 has
  // all 32 bits set, which reads as -1.
  EXPECT_EQ(gf.FileSize("big/huge.bin"), 7);
  fs::resize_file(Dir() / "big/huge.bin", (uint64_t{1} << 32) - 1, ec);
  EXPECT_EQ(gf.FileSize("big/huge.bin"), -1);
}

TEST_F(FilesTest, SortedFileListIsOldestFirst) {
  WriteFile("s/new.txt", "x");
  WriteFile("s/old.txt", "x");
  WriteFile("s/mid.txt", "x");
  WriteFile("s/other.log", "x");
  SetLocalTime(Dir() / "s/new.txt", 2022, 5, 1, 10, 0, 0);
  SetLocalTime(Dir() / "s/old.txt", 2020, 1, 1, 10, 0, 0);
  SetLocalTime(Dir() / "s/mid.txt", 2021, 1, 1, 10, 0, 0);
  TStringList fl;
  // The stale entry shows that the list is cleared before it is filled; the later search without a
  // match must empty it too.
  fl.Add("stale");
  gf.GetSortedFileList(fl, "s\\*.txt");
  ASSERT_EQ(fl.Count(), 3);
  EXPECT_EQ(fl[0], "old.txt");
  EXPECT_EQ(fl[1], "mid.txt");
  EXPECT_EQ(fl[2], "new.txt");

  gf.GetSortedFileList(fl, "s/none.*");
  EXPECT_EQ(fl.Count(), 0);
}

TEST_F(FilesTest, SortedFileListKeepsListingOrderWithinTwoSeconds) {
  const char* names[] = {"p.txt", "q.txt", "r.txt", "s.txt"};
  for (const char* n : names) WriteFile(std::string("t/") + n, "x");
  // 10:00:00 and 10:00:01 fall in one two-second step.
  SetLocalTime(Dir() / "t/p.txt", 2021, 6, 1, 10, 0, 1);
  // If single seconds were compared, q and s would come before p and r. As all four times are
  // equal after rounding, the sort must be stable to keep them in place.
  SetLocalTime(Dir() / "t/q.txt", 2021, 6, 1, 10, 0, 0);
  SetLocalTime(Dir() / "t/r.txt", 2021, 6, 1, 10, 0, 1);
  SetLocalTime(Dir() / "t/s.txt", 2021, 6, 1, 10, 0, 0);
  // The expected order is read from the folder itself, because the file system decides it and it
  // need not be alphabetical.
  std::vector<std::string> listing;
  for (const auto& e : fs::directory_iterator(Dir() / "t")) listing.push_back(e.path().filename().string());
  TStringList fl;
  gf.GetSortedFileList(fl, "t/*.txt");
  std::vector<std::string> got;
  for (int i = 0; i < fl.Count(); ++i) got.push_back(fl[i]);
  EXPECT_EQ(got, listing);
}

TEST_F(FilesTest, SortedFileListShowsTheFolderEntriesForAStar) {
  WriteFile("u/a.txt", "x");
  TStringList fl;
  // "*.*" also returns the entries "." and "..", so the count is 3 for one file, and a caller that
  // wants files must skip them.
  gf.GetSortedFileList(fl, "u/*.*");
  EXPECT_EQ(fl.Count(), 3);
  EXPECT_GE(fl.IndexOf("."), 0);
  EXPECT_GE(fl.IndexOf(".."), 0);
  EXPECT_GE(fl.IndexOf("a.txt"), 0);
}

TEST_F(FilesTest, VersionOfAPlainFileIsTheCompileDateOnly) {
  WriteFile("tool.dat", "x");
  SetLocalTime(Dir() / "tool.dat", 2021, 3, 4, 5, 6, 7);
  // A file without version data must leave exeverno as it was, which this marker makes visible.
  gf.exeverno = "before";
  // The folder named is ignored for the date: the name is looked up here.
  EXPECT_EQ(gf.GetVersion("/elsewhere/tool.dat"), "[Compiled on 04/03/2021 05:06:07");
  EXPECT_EQ(gf.exeverno, "before");
  EXPECT_EQ(gf.GetVersion("absent.exe"), "");
}

TEST_F(FilesTest, VersionOfTheProgramCarriesTheBuildTexts) {
  const std::string exe = gf.GetRealExeName();
  ASSERT_FALSE(exe.empty());
  ASSERT_TRUE(fs::path(exe).is_absolute());
  // GetVersion looks up the bare file name in this folder, so a link to the running program gives
  // it something to find.
  fs::create_symlink(exe, Dir() / fs::path(exe).filename());
  // The match results point into this string, so it must stay a named variable that outlives them.
  const std::string v = gf.GetVersion(exe);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(v, m,
                               std::regex(R"(\[Compiled on \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\] )"
                                          R"(\[File Version : (\d+\.\d+\.\d+\.\d+)\] )"
                                          R"(\[Product Version : [^\]]*\]\[([^\]]*)\])")))
      << v;
  // Besides returning the text, GetVersion stores the file version and the comments in members.
  EXPECT_EQ(gf.exeverno, m[1].str());
  EXPECT_EQ(gf.AppVarComments, m[2].str());
}

TEST_F(FilesTest, MachineNames) {
  char host[256] = {};
  // The buffer starts zeroed and its last byte is kept back, so the name stays terminated even if
  // it is cut short.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(gf.GetLocalSystemName(), host);
  EXPECT_NE(gf.GetUserFromWindows(), "Unknown");
  EXPECT_FALSE(gf.GetUserFromWindows().empty());
  const std::string ip = gf.GetIPAddress();
  // Both answers are accepted, since a machine without a network has no address to report.
  EXPECT_TRUE(ip == "No. IP Address" || std::regex_match(ip, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ip;
}

TEST_F(FilesTest, ShellExecuteOfAMissingFileIsFalse) {
  EXPECT_FALSE(gf.ShellExecute_WithInfo(StartPath() + "no\\such.pdf"));
}

TEST_F(FilesTest, AccessiblePathIsAReachableFolder) {
  fs::create_directories(Dir() / "share/images");
  // A reachable folder is accepted as it is and nothing is logged; the user name and password play
  // no part in the result.
  EXPECT_TRUE(gf.IsAccessiblePath(StartPath() + "share\\images\\", "user", "secret"));
  EXPECT_TRUE(gf.DisconnectMap(StartPath() + "share", "X:"));
  EXPECT_EQ(ReadFile("Errorslog/vykerrorlog.txt"), "");
}

TEST_F(FilesTest, UnreachablePathRaisesAndLogs) {
  try {
    gf.IsAccessiblePath(StartPath() + "gone\\images", "user", "secret");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // A path that does not exist raises with code 3, whereas one that exists but refuses access
    // returns false and logs code 5.
    EXPECT_STREQ(e.what(), "ErrorCode.3 NetWorkMapping connection problem.");
  }
  const std::string log = ReadFile("Errorslog/vykerrorlog.txt");
  // The failure is logged twice: once behind the "Connecting Network Drive ER" prefix and once as
  // a line of its own. The password must appear in neither.
  EXPECT_NE(log.find("Connecting Network Drive ER\\uGeneralFunctions\\ConnectMap - 3 - "), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n\\uGeneralFunctions\\ConnectMap - 3 - "), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(FilesTest, RefusedPathIsFalseWithALogLine) {
  fs::create_directories(Dir() / "locked");
  fs::permissions(Dir() / "locked", fs::perms::none);
  // The check runs without root's rights; it writes its log line here.
  fs::permissions(Dir(), fs::perms::all);
  // Root ignores permission bits, so under root the locked folder would look reachable. The helper
  // hands back an int, hence the conversion from bool.
  const int accessible = qntest::RunUnprivileged(
      [&] { return gf.IsAccessiblePath(StartPath() + "locked", "user", "secret") ? 1 : 0; });
  // Access is restored before the checks, so that the folder can be removed even if one of them
  // fails.
  fs::permissions(Dir() / "locked", fs::perms::owner_all);
  EXPECT_EQ(accessible, 0);
  const std::string log = ReadFile("Errorslog/vykerrorlog.txt");
  EXPECT_NE(log.find("Connecting Network Drive ER\\uGeneralFunctions\\ConnectMap - 5 - "), std::string::npos) << log;
}

// The new file takes the target's place whatever stood there before, as a
// rename would: an earlier file (swapped, then removed), a link (itself
// replaced, what it names kept), nothing; a folder stays and fails it.
TEST_F(FilesTest, ReplaceFilePutsTheNewFileInPlace) {
  struct Case {
    const char* earlier;
    bool replaced;
  };
  const Case cases[] = {{"none", true}, {"file", true}, {"link", true}, {"folder", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlier);
    // Each case works in a folder of its own, so nothing is left over from the one before.
    const fs::path dir = Dir() / c.earlier;
    fs::create_directories(dir);
    const std::string from = (dir / "page.tmp").string(), to = (dir / "page.htm").string();
    qntest::Spit(from, "new");
    const std::string earlier = c.earlier;
    if (earlier == "file") qntest::Spit(to, "earlier");
    if (earlier == "link") {
      qntest::Spit(dir / "named", "named");
      fs::create_symlink(dir / "named", to);
    }
    if (earlier == "folder") {
      fs::create_directories(to);
      qntest::Spit(fs::path(to) / "inside", "inside");
    }
    std::error_code ec;
    ReplaceFile(from, to, ec);
    EXPECT_EQ(static_cast<bool>(ec), !c.replaced) << ec.message();
    if (c.replaced) {
      // If the new content had been written through the link, the text would match but the link
      // would still be there.
      EXPECT_FALSE(fs::is_symlink(to));
      EXPECT_EQ(qntest::Slurp(to), "new");
      EXPECT_FALSE(fs::exists(from));
    } else {
      // A failed replacement must leave both sides whole: the folder with its content, and the new
      // file under its temporary name, so the caller can try again.
      EXPECT_EQ(qntest::Slurp(fs::path(to) / "inside"), "inside");
      EXPECT_EQ(qntest::Slurp(from), "new");
    }
    if (earlier == "link") EXPECT_EQ(qntest::Slurp(dir / "named"), "named");
  }
}

}  // namespace
