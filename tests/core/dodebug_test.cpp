// The trace and error-log writer: file formats, appending across writers and
// the failure paths.

#include <gtest/gtest.h>

#include "core/uDoDebug.h"
#include "platform/rtl/Exceptions.h"
#include "tests/support/TestSupport.h"

namespace {

using DoDebugTest = qntest::TempStartFolder;

// Msg has two targets: the trace file while tracing is active, and the tracefile list while
// debugcomp is set. With neither, the line is dropped.
TEST_F(DoDebugTest, TracingOffWithoutCollectorWritesNothing) {
  TDoDebug d;
  d.Msg("line");
  EXPECT_FALSE(std::filesystem::exists(Dir() / "tracemsg.txt"));
  EXPECT_EQ(d.tracefile.Count(), 0);
  d.debugcomp = "x";
  d.Msg("kept");
  ASSERT_EQ(d.tracefile.Count(), 1);
  EXPECT_EQ(d.tracefile[0], "kept");
}

// An entry that begins with ">>" gets an empty line before it; one '>' or a leading blank does not
// count. A run of line breaks folds into one blank, so "c\n\r\rd" becomes "c d".
TEST_F(DoDebugTest, TraceLinesAndTheBlankLineBeforeDoubleChevrons) {
  TDoDebug d;
  d.SetActive(true);
  EXPECT_EQ(d.filename, "tracemsg.txt");
  for (const char* line : {"first", ">>Start", ">single", " >>blank first", "", "a\nb",
                           "LINE 1: select x\r\n       ^\n", "c\n\r\rd"})
    d.Msg(line);
  // Line breaks inside an entry fold, so every entry stays one line.
  EXPECT_EQ(ReadFile("tracemsg.txt"),
            "first\r\n"
            "\r\n>>Start\r\n"
            ">single\r\n"
            " >>blank first\r\n"
            "\r\n"
            "a b\r\n"
            "LINE 1: select x        ^ \r\n"
            "c d\r\n");
}

TEST_F(DoDebugTest, TwoWritersAppendToTheSameFile) {
  {
    // The inner scope ends the first writer before the second starts, so the second must append to
    // an existing file.
    TDoDebug run1;
    run1.SetActive(true);
    run1.Msg("a");
  }
  TDoDebug run2;
  run2.SetActive(true);
  run2.Msg("b");
  EXPECT_EQ(ReadFile("tracemsg.txt"), "a\r\nb\r\n");
}

// SetActive fills in the default name if none is set, and switching off does not clear it.
TEST_F(DoDebugTest, ActiveSetterKeepsAFileNameSetInBetweenAndSwitchesTargets) {
  TDoDebug d;
  d.filename = "other.txt";
  d.SetActive(true);
  d.Msg("on");
  d.SetActive(false);
  d.Msg("off");
  d.SetActive(true);
  d.Msg("on again");
  EXPECT_EQ(d.filename, "other.txt");
  EXPECT_EQ(ReadFile("other.txt"), "on\r\non again\r\n");
}

TEST_F(DoDebugTest, TextIsWrittenInTheEightBitCodePage) {
  TDoDebug d;
  d.SetActive(true);
  // In code page 1252 the e-acute becomes E9 and the euro sign 80; the character without a place
  // there becomes '?'.
  d.Msg("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD");  // "café € " and a character 1252 lacks
  EXPECT_EQ(ReadFile("tracemsg.txt"), "caf\xE9 \x80 ?\r\n");
}

// Log needs no SetActive, unlike Msg, and follows the same ">>" rule. With isservice set it writes
// nothing.
TEST_F(DoDebugTest, ErrorLogCreatesItsFolderAndAppends) {
  TDoDebug d;
  d.Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
  d.Log("\\uXDS\\open - first");
  d.Log(">>second");
  EXPECT_EQ(ReadFile("Errorslog/vykerrorlog.txt"), "\\uXDS\\open - first\r\n\r\n>>second\r\n");
  d.isservice = true;
  d.Log("dropped");
  EXPECT_EQ(ReadFile("Errorslog/vykerrorlog.txt"), "\\uXDS\\open - first\r\n\r\n>>second\r\n");
}

// The trace does not create its folder, as the error log does; it raises with code 3.
TEST_F(DoDebugTest, TraceIntoAMissingFolderRaisesPathNotFound) {
  TDoDebug d;
  d.filename = StartPath() + "nofolder/tracemsg.txt";
  d.SetActive(true);
  try {
    d.Msg("lost");
    FAIL() << "expected an I/O error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 3);
  }
  EXPECT_FALSE(std::filesystem::exists(Dir() / "nofolder"));
}

TEST_F(DoDebugTest, ErrorLogThatCannotBeCreatedRaises) {
  // A plain file that already has the folder's name makes creating the folder impossible.
  WriteFile("Errorslog", "a file where the folder should be");
  TDoDebug d;
  d.Zyv_logfname = StartPath() + "Errorslog\\vykerrorlog.txt";
  EXPECT_THROW(d.Log("x"), EInOutError);
}

}  // namespace
