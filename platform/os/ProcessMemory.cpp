#include "platform/os/ProcessMemory.h"

#include <malloc.h>

namespace {

// Free memory at the top of the heap is handed back only beyond this.
constexpr int kKeptBytes = 1 << 30;
// Blocks from this size on are mapped on their own (and unmapped when
// freed); 32 MB is the largest value the allocator takes on 64-bit systems.
constexpr int kOwnMappingBytes = 32 << 20;

}  // namespace

void KeepFreedMemory() {
  // Setting either turns the allocator's own adjustment of both off.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  mallopt(M_TRIM_THRESHOLD, kKeptBytes);
}
