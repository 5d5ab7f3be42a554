#pragma once
// The mails smtp_sink.py kept, read back from its output folder (the plain
// file form it writes beside the JSON).

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace peers {

struct TSinkMail {
  struct TPart {
    std::string Name, Type, Data;
  };
  // "MAIL FROM:<a>", "RCPT TO:<b>" ..., "LOGIN name", "TLS".
  std::vector<std::string> Envelope;
  // Header names and values as the mail reader decoded them, in order.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Raw;   // the bytes of the DATA phase
  std::string Body;  // the decoded text part
  std::vector<TPart> Parts;  // leaf parts of a multipart mail

  bool HasHeader(const std::string& name) const { return Find(name) != nullptr; }
  // The first header of that name, compared without case; "" when missing.
  std::string Header(const std::string& name) const {
    const auto* h = Find(name);
    return h ? h->second : "";
  }

 private:
  const std::pair<std::string, std::string>* Find(const std::string& name) const {
    for (const auto& h : Headers) {
      if (h.first.size() != name.size()) continue;
      bool same = true;
      for (size_t i = 0; i < name.size(); ++i)
        if (tolower(static_cast<unsigned char>(h.first[i])) !=
            tolower(static_cast<unsigned char>(name[i])))
          same = false;
      if (same) return &h;
    }
    return nullptr;
  }
};

inline std::string SinkFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every mail the sink kept in out, in the order it received them.
inline std::vector<TSinkMail> SinkMails(const std::filesystem::path& out) {
  std::vector<TSinkMail> mails;
  for (int n = 1;; ++n) {
    const std::filesystem::path dir = out / ("mail-" + std::to_string(n));
    if (!std::filesystem::is_directory(dir)) break;
    TSinkMail m;
    std::istringstream env(SinkFile(dir / "envelope"));
    for (std::string line; std::getline(env, line);) m.Envelope.push_back(line);
    std::istringstream headers(SinkFile(dir / "headers"));
    for (std::string line; std::getline(headers, line);) {
      const size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      m.Headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    m.Raw = SinkFile(dir / "raw.eml");
    m.Body = SinkFile(dir / "body");
    for (int k = 1; std::filesystem::exists(dir / ("part-" + std::to_string(k) + ".data")); ++k) {
      const std::string stem = "part-" + std::to_string(k);
      m.Parts.push_back({SinkFile(dir / (stem + ".name")), SinkFile(dir / (stem + ".type")),
                         SinkFile(dir / (stem + ".data"))});
    }
    mails.push_back(std::move(m));
  }
  return mails;
}

}  // namespace peers
