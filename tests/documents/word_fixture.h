#pragma once
// What the Word tests share beyond the templates.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace wordtest {

// A stand-in office suite, a shell script of body in dir/bin, put first on
// PATH; returns the PATH to put back.
inline std::string StandInOffice(const std::filesystem::path& dir, const std::string& body) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "bin");
  const fs::path s = dir / "bin" / "soffice";
  std::ofstream(s) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(s, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  std::string old = path ? path : "";
  setenv("PATH", ((dir / "bin").string() + ":" + old).c_str(), 1);
  return old;
}

}  // namespace wordtest
