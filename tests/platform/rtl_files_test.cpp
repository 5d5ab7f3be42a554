// Paths, whole-file helpers with their error codes, and INI files.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "tests/support/TestSupport.h"

namespace {

// Exercises path splitting, whole-file reading and writing, and INI files, with either slash
// accepted as a folder separator. The file tests work on real files in a temporary start folder,
// which is also the current folder, so relative names land there. Failed reads and writes raise
// EInOutError with a small code translated from errno, and the INI writer reports its failures the
// same way. Several tests build on files made by their earlier lines, so the order of the steps
// matters.
TEST(RtlPaths, NamesSplitAtEitherSlash) {
  EXPECT_EQ(ToLocalPath("Errorslog\\vykerrorlog.txt"), "Errorslog/vykerrorlog.txt");
  // The last slash of either kind ends the folder part and stays in it, spelled as it was.
  EXPECT_EQ(ExtractFilePath("/a/b\\c.txt"), "/a/b\\");
  EXPECT_EQ(ExtractFilePath("c.txt"), "");
  EXPECT_EQ(ExtractFileName("/a/b\\c.txt"), "c.txt");
  EXPECT_EQ(ExtractFileName("/a/"), "");
  EXPECT_EQ(ExtractFileExt("/a.b/c.tar.gz"), ".gz");
  // Only a dot in the last name starts an extension. The one in the folder a.b does not count, so
  // ChangeFileExt appends to such a name instead of cutting the folder.
  EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
  EXPECT_EQ(ExtractFileExt("c."), ".");
  EXPECT_EQ(ChangeFileExt("/a.b/c.txt", ".xml"), "/a.b/c.xml");
  EXPECT_EQ(ChangeFileExt("/a.b\\c", ".xml"), "/a.b\\c.xml");
  EXPECT_EQ(ChangeFileExt("c.txt", ""), "c");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
  // A backslash at the end already counts as a delimiter, so no second one is added.
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\x\\"), "C:\\x\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("x\\"), "x");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("x"), "x");
}

TEST(RtlPaths, SystemErrorCodes) {
  struct Case {
    int err, code;
  };
  // Different causes share a code: a missing file and a missing folder both give 3, and denied
  // access and a read-only file system both give 5. EIO has no code of its own and gives 0.
  const Case cases[] = {{ENOENT, 3}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EACCES, 5}, {EPERM, 5},
                        {EROFS, 5},  {EISDIR, 5},  {ENOSPC, 112},     {EIO, 0},    {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(SystemErrorCode(c.err), c.code) << c.err;
}

class RtlFiles : public qntest::TempStartFolder {};

TEST_F(RtlFiles, FoldersAndFiles) {
  EXPECT_EQ(GetCurrentDir() + "/", StartPath());
  EXPECT_TRUE(ForceDirectories("a\\b/c"));
  EXPECT_TRUE(DirectoryExists("a/b\\c"));
  EXPECT_FALSE(FileExists("a/b"));
  // An empty name answers false and does not raise.
  EXPECT_FALSE(ForceDirectories(""));

  // The explicit length keeps the zero byte, which would otherwise end the literal after x.
  // Reading back the same five bytes shows that line ends are not translated either.
  WriteStringToFile("a\\f.bin", std::string("x\0y\r\n", 5));
  EXPECT_TRUE(FileExists("a/f.bin"));
  EXPECT_FALSE(DirectoryExists("a/f.bin"));
  EXPECT_EQ(ReadFileToString("a/f.bin"), std::string("x\0y\r\n", 5));
  AppendToFile("a\\f.bin", "tail");
  EXPECT_EQ(ReadFile("a/f.bin"), std::string("x\0y\r\ntail", 9));
  WriteStringToFile("a/f.bin", "new");
  EXPECT_EQ(ReadFile("a/f.bin"), "new");
  // Appending creates a file that is not there yet, but not a missing folder, as the failure cases
  // below show.
  AppendToFile("fresh.txt", "1");
  EXPECT_EQ(ReadFile("fresh.txt"), "1");
  WriteStringToFile("empty.txt", "");
  EXPECT_EQ(ReadFileToString("empty.txt"), "");
  // A file whose size the system does not know beforehand is read to its end.
  EXPECT_NE(ReadFileToString("/proc/self/status").find("VmRSS:"), std::string::npos);

  EXPECT_TRUE(DeleteFile("a\\f.bin"));
  EXPECT_FALSE(FileExists("a/f.bin"));
  // Deleting a file that is already gone answers false and does not raise.
  EXPECT_FALSE(DeleteFile("a/f.bin"));
}

TEST_F(RtlFiles, FailuresCarryTheSystemCode) {
  struct Case {
    const char* what;
    void (*fn)();
    int code;
  };
  // The lambdas capture nothing, so they convert to the plain function pointers of the table.
  const Case cases[] = {
      {"append under a missing folder", [] { AppendToFile("nofolder\\log.txt", "x"); }, 3},
      {"write under a missing folder", [] { WriteStringToFile("nofolder/x.txt", "x"); }, 3},
      {"read a missing file", [] { (void)ReadFileToString("missing.txt"); }, 3},
      {"write onto a folder", [] { WriteStringToFile(".", "x"); }, 5},
      {"read a folder", [] { (void)ReadFileToString("."); }, 5},
  };
  for (const auto& c : cases) {
    try {
      c.fn();
      ADD_FAILURE() << c.what;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.what;
      EXPECT_EQ(e.Message(), "I/O error " + std::to_string(c.code)) << c.what;
    }
  }
  EXPECT_FALSE(DirectoryExists("nofolder"));  // never created on the way
}

TEST_F(RtlFiles, AccessDeniedWhenTheFolderIsReadOnly) {
  ForceDirectories("ro");
  chmod("ro", 0555);
  // Root passes over permission bits, so the append has to run without privileges to be denied.
  // The result -2 means that nothing was raised, which no expected code can be mistaken for.
  const int code = qntest::RunUnprivileged([] {
    try {
      AppendToFile("ro/x.txt", "x");
      return -2;
    } catch (const EInOutError& e) {
      return e.ErrorCode;
    }
  });
  chmod("ro", 0755);
  EXPECT_EQ(code, 5);
}

class RtlIniFile : public qntest::TempStartFolder {};

TEST_F(RtlIniFile, CaseBlindRoundTrip) {
  TIniFile ini("settings.ini");
  EXPECT_EQ(ini.FileName(), "settings.ini");
  // Reading from a file that does not exist gives the default and must not create the file.
  EXPECT_EQ(ini.ReadString("Main", "Key", "def"), "def");  // missing file
  EXPECT_FALSE(FileExists("settings.ini"));

  ini.WriteString("Main", "Server", "db1");
  ini.WriteInteger("Main", "Port", 5432);
  ini.WriteBool("Other", "On", true);
  // A match in another case replaces the value in place: the first spelling, Server under Main,
  // and its position before Port are kept.
  ini.WriteString("MAIN", "server", "db2");  // same section and key
  // The writes are on disk at once, with no separate save step, and the file uses CR LF line ends.
  EXPECT_EQ(ReadFile("settings.ini"), "[Main]\r\nServer=db2\r\nPort=5432\r\n[Other]\r\nOn=1\r\n");

  TIniFile again("settings.ini");
  EXPECT_EQ(again.ReadString("main", "SERVER", ""), "db2");
  EXPECT_EQ(again.ReadInteger("Main", "port", 0), 5432);
  EXPECT_TRUE(again.ReadBool("other", "on", false));
  // A value that is no number, here db2, gives the default just as a missing key would.
  EXPECT_EQ(again.ReadInteger("Main", "Server", -1), -1);  // not a number
  EXPECT_TRUE(again.SectionExists("OTHER"));
  EXPECT_TRUE(again.ValueExists("Main", "PORT"));
  EXPECT_FALSE(again.ValueExists("Other", "Port"));

  TStringList names;
  again.ReadSections(names);
  EXPECT_EQ(names.CommaText(), "Main,Other");
  // The list is filled afresh: the section names from the call before are gone.
  again.ReadSection("main", names);
  EXPECT_EQ(names.CommaText(), "Server,Port");

  again.DeleteKey("Main", "server");
  // Erasing a section removes its header line together with its keys.
  again.EraseSection("other");
  EXPECT_EQ(ReadFile("settings.ini"), "[Main]\r\nPort=5432\r\n");
  EXPECT_FALSE(again.SectionExists("Other"));
}

TEST_F(RtlIniFile, ReadsHandWrittenFiles) {
  WriteFile("hand.ini",
            "; comment\n"
            "[ Conn ]\n"
            "  name =  My Server  \n"
            ";name=commented\n"
            "hex=$1F\n"
            "hex2=0x10\n"
            "flag=0\n"
            "\n"
            "[Empty]\n"
            "[Conn2]\n"
            "name=second\n");
  TIniFile ini("hand.ini");
  // Blanks around section names, keys and values are trimmed, and the later line starting with a
  // semicolon does not override the name.
  EXPECT_EQ(ini.ReadString("conn", "NAME", ""), "My Server");
  // Both hexadecimal spellings are read: $1F is 31 and 0x10 is 16.
  EXPECT_EQ(ini.ReadInteger("Conn", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Conn", "hex2", 0), 16);
  EXPECT_FALSE(ini.ReadBool("Conn", "flag", true));
  EXPECT_TRUE(ini.ReadBool("Conn", "none", true));
  EXPECT_FALSE(ini.SectionExists("Empty"));  // a section without keys
  EXPECT_EQ(ini.ReadString("Conn2", "name", ""), "second");

  // A new key goes after the section's last key, before the blank line.
  ini.WriteString("Conn", "added", "1");
  TStringList lines;
  lines.LoadFromFile("hand.ini");
  // The seven lines from the opening comment to flag take indexes 0 to 6, so the new key lands at
  // 7 and the blank line moves to 8.
  EXPECT_EQ(lines[7], "added=1");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(ini.ReadString("Conn2", "name", ""), "second");
}

TEST_F(RtlIniFile, WriteFailsWithInOutError) {
  // Naming a file under a missing folder is accepted here. The error comes with the first write,
  // which does not create the folders.
  TIniFile ini("missing\\folder\\x.ini");
  try {
    ini.WriteString("a", "b", "c");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 3);
  }
}

}  // namespace
