#pragma once
// A certificate authority of the tests and server certificates it signs,
// made with openssl in a folder: TLS peers present them, clients trust the
// authority only through the "cafile" setting.

#include <filesystem>
#include <string>

namespace qntest {

struct TTestCerts {
  std::string CaFile;            // the authority's certificate (PEM)
  std::string Cert, Key;         // for "localhost" and 127.0.0.1
  std::string OtherCert, OtherKey;  // for "other.test" only
};

// Makes them under dir (created when missing). Raises std::runtime_error
// with openssl's output when a step fails.
TTestCerts MakeTestCerts(const std::filesystem::path& dir);

}  // namespace qntest
