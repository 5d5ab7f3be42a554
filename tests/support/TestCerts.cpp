/*
 * Runs the openssl program to make a short-lived authority and two server certificates signed by
 * it. The authority must come first, because ServerCert signs with the ca.pem and ca.key it finds
 * in the folder. Every step goes through Openssl, which turns a non-zero exit code into an
 * exception, so a returned TTestCerts means that all steps succeeded.
 */
#include "tests/support/TestCerts.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/os/Process.h"

namespace qntest {

namespace {

void Openssl(const std::vector<std::string>& args) {
  const TProcessResult r = RunProcess("openssl", args);
  if (r.ExitCode != 0) throw std::runtime_error("openssl failed: " + r.StdErr);
}

// A key and a certificate for the names in san, signed by the authority.
void ServerCert(const std::filesystem::path& dir, const std::string& stem, const std::string& cn,
                const std::string& san) {
  const std::string key = (dir / (stem + ".key")).string();
  const std::string csr = (dir / (stem + ".csr")).string();
  const std::string ext = (dir / (stem + ".ext")).string();
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // openssl reads it below.
  std::ofstream(ext) << "subjectAltName=" << san
                     << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  // "-nodes" leaves the key without a passphrase, so nothing prompts for one.
  Openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-subj", "/CN=" + cn, "-keyout", key, "-out", csr});
  Openssl({"x509", "-req", "-in", csr, "-CA", (dir / "ca.pem").string(), "-CAkey",
           (dir / "ca.key").string(), "-CAcreateserial", "-days", "2", "-extfile", ext, "-out",
           (dir / (stem + ".pem")).string()});
}

}  // namespace

TTestCerts MakeTestCerts(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-days", "2", "-subj", "/CN=Runner Test CA", "-addext",
           "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
           "-keyout", (dir / "ca.key").string(), "-out", (dir / "ca.pem").string()});
  ServerCert(dir, "server", "localhost", "DNS:localhost,IP:127.0.0.1");
  // Signed by the same authority but without localhost among its names, so a client that connects
  // to localhost can refuse it for the name alone.
  ServerCert(dir, "other", "other.test", "DNS:other.test");
  TTestCerts c;
  c.CaFile = (dir / "ca.pem").string();
  c.Cert = (dir / "server.pem").string();
  c.Key = (dir / "server.key").string();
  c.OtherCert = (dir / "other.pem").string();
  c.OtherKey = (dir / "other.key").string();
  return c;
}

}  // namespace qntest
