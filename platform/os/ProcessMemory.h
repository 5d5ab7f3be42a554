#pragma once
// How the process's heap treats memory it frees.

// Keeps freed memory in the process for the rest of the run instead of
// handing it back to the kernel: a run reads large results one after the
// other, and every result would otherwise pay the page faults of its memory
// anew. Large blocks come from the heap too, up to the allocator's limit, so
// that they are kept as well. Call it once at the program's start, before
// the first allocation of size.
void KeepFreedMemory();
