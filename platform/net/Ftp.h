#pragma once
// FTP client of the file transfer tasks: log in, put, get, delete, change
// and make folders, disconnect. Passive mode and binary transfers; port 21
// unless Host is written "host:port". Paths are sent to the server as
// given (no folder changes of the client's own), so "/in/a.txt" and
// "in/a.txt" mean what they mean to the server.

#include <memory>
#include <string>

class TCurl;

class TFtpClient {
 public:
  TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;
  ~TFtpClient();

  std::string Host;
  std::string Username;
  std::string Password;

  bool Connected() const { return curl_ != nullptr; }
  // Opens the connection and logs in.
  void Connect();
  // Uploads the whole local file, replacing remotePath.
  void Put(const std::string& localFile, const std::string& remotePath);
  // Downloads remotePath into a temporary file beside localFile, which
  // replaces localFile once the transfer is complete; a failed download
  // leaves localFile as it was.
  void Get(const std::string& remotePath, const std::string& localFile);
  void Delete(const std::string& remotePath);
  void ChangeDir(const std::string& dir);
  void MakeDir(const std::string& dir);
  // Logs out and closes the connection; nothing when not connected.
  void Disconnect();

 private:
  void Prepare(const std::string& path);
  void Command(const std::string& command);
  TCurl& Live();

  std::unique_ptr<TCurl> curl_;
  std::string base_;  // ftp://host:port
};
