#pragma once
// The source tree the tests were built from: where they find the helper
// scripts, golden files and project scripts that lie beside their sources.

#include <filesystem>

namespace qntest {

inline std::filesystem::path SourceTree() { return QN_SOURCE_DIR; }

}  // namespace qntest
