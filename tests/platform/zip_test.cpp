// Zip archives written in process, read back by an independent reader
// (Python's zipfile under Debian's own Python): member names, bytes and
// checksums, and the archive names the mail code sends.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/zip/Zip.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using TMembers = std::vector<std::pair<std::string, std::string>>;

class Zip : public qntest::TempStartFolder {
 protected:
  // Every member in archive order with its bytes; the reader also checks
  // every member's CRC. An unreadable archive fails the test.
  TMembers ReadBack(const std::string& archive) {
    const std::string script = StartPath() + "unzip.py";
    const std::string out = StartPath() + "members";
    std::ofstream(script) << R"(import sys, zipfile, os
z = zipfile.ZipFile(sys.argv[1])
bad = z.testzip()
if bad is not None:
    sys.exit("bad member " + bad)
os.makedirs(sys.argv[2], exist_ok=True)
with open(os.path.join(sys.argv[2], "names"), "w", encoding="utf-8") as names:
    for i, info in enumerate(z.infolist()):
        names.write(info.filename + "\n")
        with open(os.path.join(sys.argv[2], str(i)), "wb") as f:
            f.write(z.read(info))
)";
    fs::remove_all(out);
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + archive + "' '" + out + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << archive;
    TMembers r;
    std::ifstream names(out + "/names");
    std::string name;
    for (int i = 0; std::getline(names, name); ++i)
      r.emplace_back(name, qntest::Slurp(out + "/" + std::to_string(i)));
    return r;
  }
  static std::string Binary(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + i / 13) % 256);
    return s;
  }
};

TEST_F(Zip, MembersFromMemoryAndFilesReadBackByteForByte) {
  const std::string bin = Binary(70000);
  WriteFile("in.bin", bin);
  WriteFile("empty.txt", "");
  const std::string text(200000, 'x');
  TZipWriter w;
  w.AddData("dir/text.txt", text);
  w.AddFile("in.bin", StartPath() + "in.bin");
  w.AddFile("empty.txt", StartPath() + "empty.txt");
  w.AddData("Caf\xC3\xA9.txt", std::string("a\0b", 3));
  w.SaveToFile(StartPath() + "out.zip");
  const TMembers expected = {{"dir/text.txt", text},
                             {"in.bin", bin},
                             {"empty.txt", ""},
                             {"Caf\xC3\xA9.txt", std::string("a\0b", 3)}};
  EXPECT_EQ(ReadBack(StartPath() + "out.zip"), expected);
  // Members are deflated, not stored.
  EXPECT_LT(fs::file_size(Dir() / "out.zip"), text.size() / 10);
  EXPECT_FALSE(fs::exists(Dir() / "out.zip.tmp"));
}

TEST_F(Zip, AnArchiveWithoutMembersIsStillAnArchive) {
  TZipWriter w;
  EXPECT_TRUE(w.Empty());
  w.SaveToFile(StartPath() + "none.zip");
  EXPECT_EQ(ReadBack(StartPath() + "none.zip"), TMembers{});
}

// The names the mail code makes: a file's archive beside it, named by its
// base, and a folder's archive beside the folder with the folder's name in
// every member. Names that a shell would read as commands are plain names.
TEST_F(Zip, ArchiveAndMemberNames) {
  struct TCase {
    std::string file;
    std::string archive;
  };
  const std::vector<TCase> cases = {
      {"docs/invoice.pdf", "docs/invoice.zip"},
      {"docs/a.b.txt", "docs/a.b.zip"},
      {"docs/README", "docs/README.zip"},
      {"docs/my \"bill\"; $(touch pwned) `id`.pdf", "docs/my \"bill\"; $(touch pwned) `id`.zip"},
  };
  fs::create_directories(Dir() / "docs");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string content = "content of " + c.file;
    WriteFile(c.file, content);
    EXPECT_EQ(ZipFileBeside(StartPath() + c.file), StartPath() + c.archive);
    const std::string member = fs::path(c.file).filename().string();
    EXPECT_EQ(ReadBack(StartPath() + c.archive), (TMembers{{member, content}}));
    EXPECT_EQ(ReadFile(c.file), content) << "the source stays";
  }
  EXPECT_FALSE(fs::exists(Dir() / "pwned"));
  EXPECT_FALSE(fs::exists(Dir() / "docs" / "pwned"));

  fs::create_directories(Dir() / "temp" / "imgs" / "sub");
  WriteFile("temp/imgs/b.png", Binary(300));
  WriteFile("temp/imgs/a.jpg", Binary(500));
  WriteFile("temp/imgs/sub/deeper.jpg", "not taken");
  const TMembers folder = {{"imgs/a.jpg", Binary(500)}, {"imgs/b.png", Binary(300)}};
  for (const std::string& given : {StartPath() + "temp/imgs", StartPath() + "temp/imgs/"}) {
    SCOPED_TRACE(given);
    fs::remove(Dir() / "temp" / "imgs.zip");
    EXPECT_EQ(ZipFolder(given), StartPath() + "temp/imgs.zip");
    EXPECT_EQ(ReadBack(StartPath() + "temp/imgs.zip"), folder);
  }

  fs::create_directories(Dir() / "temp" / "nothing" / "onlyafolder");
  EXPECT_EQ(ZipFolder(StartPath() + "temp/nothing"), "");
  EXPECT_FALSE(fs::exists(Dir() / "temp" / "nothing.zip"));

  WriteFile("report.htm", "<html>" + std::string(5000, 'r') + "</html>");
  ZipFileAs(StartPath() + "report.htm", StartPath() + "report.zip", "report.htm");
  EXPECT_EQ(ReadBack(StartPath() + "report.zip"), (TMembers{{"report.htm", ReadFile("report.htm")}}));
}

// A failure names what failed and leaves an archive already under the name
// as it was.
TEST_F(Zip, FailuresLeaveTheTargetAsItWas) {
  WriteFile("keep.txt", "old");
  ZipFileAs(StartPath() + "keep.txt", StartPath() + "keep.zip", "keep.txt");
  const std::string before = ReadFile("keep.zip");

  try {
    ZipFileAs(StartPath() + "missing.txt", StartPath() + "keep.zip", "missing.txt");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Cannot read the file " + StartPath() + "missing.txt");
  }
  EXPECT_EQ(ReadFile("keep.zip"), before);
  EXPECT_FALSE(fs::exists(Dir() / "keep.zip.tmp"));

  try {
    ZipFileAs(StartPath() + "keep.txt", StartPath() + "no/such/folder/keep.zip", "keep.txt");
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Cannot write the archive " + StartPath() + "no/such/folder/keep.zip");
  }

  EXPECT_THROW(ZipFolder(StartPath() + "no/such/folder"), EInOutError);
}

}  // namespace
