/*
 * Turns file operations into libcurl FTP transfers on one kept TCurl, whose existence is the
 * connected state. Connect builds base_ and the handle, then logs in. Every later operation goes
 * through Prepare, which wipes the options of the one before, then adds its own options and calls
 * Perform. Disconnect drops the handle, and operations raise ENetError until Connect is called
 * again.
 */
#include "platform/net/Ftp.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/net/Curl.h"
#include "platform/rtl/FileUtils.h"

namespace {

// A line break would end the command and start another one on the server.
void CheckFtpText(const std::string& s, const char* what) {
  // The explicit length 3 keeps the NUL byte in the set; a plain literal would stop before it.
  if (s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw ENetError(std::string("The FTP ") + what + " contains a line break");
}

struct TFileCloser {
  FILE* f;
  ~TFileCloser() {
    if (f) fclose(f);
  }
};

}  // namespace

TFtpClient::TFtpClient() = default;
TFtpClient::~TFtpClient() = default;

TCurl& TFtpClient::Live() {
  if (!curl_) throw ENetError("The FTP client is not connected");
  return *curl_;
}

void TFtpClient::Prepare(const std::string& path) {
  // libcurl decodes the percent escapes before it sends the path, so encoding alone would not keep
  // a line break out.
  CheckFtpText(path, "path");
  TCurl& c = Live();
  c.Reset();
  c.SetProtocols("ftp");
  c.SetLogin(Username, Password);
  CURL* h = c.Handle();
  // The path goes to the server exactly as written, without CWD steps.
  curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
  curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L);
  // "//" keeps a leading "/" of an absolute path in the path libcurl sends.
  c.SetUrl(base_ + "/" + UrlEncodePath(path));
}

void TFtpClient::Connect() {
  CheckFtpText(Username, "user name");
  CheckFtpText(Password, "password");
  const THostPort hp = SplitHostPort(Host, 21);
  if (hp.Host.empty()) throw ENetError("No FTP server is given");
  CheckFtpText(hp.Host, "server");
  // These would end the host part of the URL early or turn it into a user name.
  if (hp.Host.find_first_of("/@?#") != std::string::npos)
    throw ENetError("The FTP server \"" + hp.Host + "\" is not a host name");
  base_ = "ftp://" + hp.Host + ":" + std::to_string(hp.Port);
  curl_ = std::make_unique<TCurl>();
  try {
    Prepare("");
    curl_easy_setopt(curl_->Handle(), CURLOPT_NOBODY, 1L);
    curl_->Perform();
  } catch (...) {
    curl_.reset();
    throw;
  }
}

void TFtpClient::Put(const std::string& localFile, const std::string& remotePath) {
  Prepare(remotePath);
  const std::string local = ToLocalPath(localFile);
  TFileCloser in{fopen(local.c_str(), "rb")};
  if (!in.f) throw ENetError("Cannot open file \"" + localFile + "\". " + strerror(errno));
  fseek(in.f, 0, SEEK_END);
  const long size = ftell(in.f);
  fseek(in.f, 0, SEEK_SET);
  CURL* h = curl_->Handle();
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READDATA, in.f);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_->Perform();
}

void TFtpClient::Get(const std::string& remotePath, const std::string& localFile) {
  Prepare(remotePath);
  const std::string local = ToLocalPath(localFile);
  const std::string temp = ExtractFilePath(local) + "." + ExtractFileName(local) + "." +
                           std::to_string(getpid()) + ".part";
  TFileCloser out{fopen(temp.c_str(), "wb")};
  if (!out.f) throw ENetError("Cannot create file \"" + localFile + "\". " + strerror(errno));
  CURL* h = curl_->Handle();
  // No write callback is set, so libcurl writes to this FILE itself, and MaxReplyBytes does not
  // apply to downloads.
  curl_easy_setopt(h, CURLOPT_WRITEDATA, out.f);
  try {
    curl_->Perform();
  } catch (...) {
    fclose(out.f);
    out.f = nullptr;
    std::remove(temp.c_str());
    throw;
  }
  // Buffered bytes may reach the disk only here, so a full disk can show first as a failed fclose.
  const bool written = fclose(out.f) == 0;
  out.f = nullptr;
  if (!written || std::rename(temp.c_str(), local.c_str()) != 0) {
    // Taken before remove, which may change errno.
    const std::string why = strerror(errno);
    std::remove(temp.c_str());
    throw ENetError("Cannot write file \"" + localFile + "\". " + why);
  }
}

void TFtpClient::Command(const std::string& command) {
  CheckFtpText(command, "command");
  Prepare("");
  TCurlList commands;
  commands.Add(command);
  CURL* h = curl_->Handle();
  // Sent ahead of the transfer, and NOBODY keeps a folder listing from following it. The handle
  // holds a pointer to this list, which is freed on return, so the next Perform needs a Prepare
  // first.
  curl_easy_setopt(h, CURLOPT_QUOTE, commands.get());
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  curl_->Perform();
}

// The path is part of the command line here, not of a URL, so it is not percent-encoded.
void TFtpClient::Delete(const std::string& remotePath) { Command("DELE " + remotePath); }

void TFtpClient::ChangeDir(const std::string& dir) { Command("CWD " + dir); }

void TFtpClient::MakeDir(const std::string& dir) { Command("MKD " + dir); }

void TFtpClient::Disconnect() { curl_.reset(); }
