#pragma once
// The workbook reader's answer on its standard output: a stream of records,
// each a kind byte and its fields; numbers are 32-bit little-endian, texts a
// number of bytes and the bytes.
//   'N' name                 a sheet, in workbook order (all names first)
//   'S' cols names rows ...  the cells of the next sheet; a row is one
//                            byte per cell, 0 for none or 1 and its text
//   'F' code why             the next sheet cannot be read
//   'E' code why             the workbook cannot be read; nothing follows
//   'K'                      the end of the answer

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace excelanswer {

inline void PutNumber(std::string& out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

inline void PutText(std::string& out, const std::string& s) {
  PutNumber(out, static_cast<uint32_t>(s.size()));
  out += s;
}

inline std::string Failure(char kind, int code, const std::string& why) {
  std::string out(1, kind);
  PutNumber(out, static_cast<uint32_t>(code));
  PutText(out, why);
  return out;
}

// Reads an answer; a record cut short raises Incomplete.
class TAnswer {
 public:
  struct Incomplete {};

  explicit TAnswer(const std::string& data) : data_(data) {}
  bool AtEnd() const { return pos_ == data_.size(); }
  char Kind() { return Take(1)[0]; }
  uint32_t Number() {
    const std::string_view b = Take(4);
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(b[static_cast<size_t>(i)]);
    return n;
  }
  std::string Text() { return std::string(Take(Number())); }

 private:
  std::string_view Take(size_t n) {
    if (data_.size() - pos_ < n) throw Incomplete{};
    const std::string_view s = std::string_view(data_).substr(pos_, n);
    pos_ += n;
    return s;
  }
  const std::string& data_;
  size_t pos_ = 0;
};

}  // namespace excelanswer
