// The block writer: blocks reach the file whole and in the order handed,
// the filler gets the earlier block's storage back, a failed write is
// reported to the filler, and the room reserved ahead is given back.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/stat.h>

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

// The room reserved ahead of the blocks, some megabytes at a time, is not
// left past the file's end: a file of a few blocks, one that ends just past
// a reservation, one written again after a drain, and one of blocks larger
// than a write take no more room than their bytes.
TEST(BlockWriter, TheRoomReservedAheadIsGivenBackAtTheDrain) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "qn_block_writer_room.bin";
  struct TCase {
    size_t blocks, blockSize;
    bool twice;
  };
  for (const TCase& c : {TCase{3, 100000, false}, TCase{17, 1 << 20, false}, TCase{5, 1 << 20, true}, TCase{4, (5 << 20) + 12345, false}}) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::string expected;
    {
      TBlockWriter w;
      for (int round = 0; round < (c.twice ? 2 : 1); ++round) {
        for (size_t i = 0; i < c.blocks; ++i) {
          // Every page of a block its own, so that bytes out of place show.
          std::string block(c.blockSize, '\0');
          for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>('a' + (i + round + k / 4093) % 26);
          expected += block;
          ASSERT_EQ(w.Hand(f, block, c.blockSize), 0);
        }
        ASSERT_EQ(w.Drain(), 0);
        struct stat st{};
        ASSERT_EQ(fstat(fileno(f), &st), 0);
        EXPECT_EQ(static_cast<size_t>(st.st_size), expected.size()) << c.blocks;
        // Whole file-system blocks of the bytes, with a little for the
        // file's own records.
        EXPECT_LE(static_cast<size_t>(st.st_blocks) * 512, expected.size() + 65536) << c.blocks << " " << round;
      }
    }
    std::fclose(f);
    EXPECT_EQ(ReadFileToString(file.string()), expected) << c.blocks;
  }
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
