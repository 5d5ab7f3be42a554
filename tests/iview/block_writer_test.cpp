// The block writer: blocks reach the file whole and in the order handed,
// the filler gets the earlier block's storage back, and a failed write is
// reported to the filler.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "iview/uBlockWriter.h"
#include "platform/rtl/FileUtils.h"

namespace {

TEST(BlockWriter, WritesBlocksInOrderAndGivesTheEarlierOneBack) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "qn_block_writer_test.bin";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string expected;
  {
    TBlockWriter w;
    std::string block;
    for (int i = 0; i < 40; ++i) {
      // Room past the length is not written.
      const std::string bytes(static_cast<size_t>(1000 + i * 997), static_cast<char>('a' + i % 26));
      const size_t before = block.size();
      block.assign(bytes);
      block += "room";
      expected += bytes;
      ASSERT_EQ(w.Hand(f, block, bytes.size()), 0);
      // The second hand on gives back a block handed before, as it was.
      if (i >= 1) {
        EXPECT_GE(block.size(), 1000u) << i;
      } else {
        EXPECT_EQ(block.size(), before);
      }
    }
    EXPECT_EQ(w.Drain(), 0);
  }
  std::fclose(f);
  EXPECT_EQ(ReadFileToString(file.string()), expected);
  std::filesystem::remove(file);
}

TEST(BlockWriter, AFailedWriteIsReportedAndStopsTheBlocks) {
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  {
    TBlockWriter w;
    std::string block(4096, 'x');
    EXPECT_EQ(w.Hand(f, block, 4096), 0);
    EXPECT_EQ(w.Drain(), ENOSPC);
    block.assign(10, 'y');
    EXPECT_EQ(w.Hand(f, block, 10), ENOSPC);
    // Not handed: the filler keeps its block.
    EXPECT_EQ(block, std::string(10, 'y'));
  }
  std::fclose(f);
}

}  // namespace
