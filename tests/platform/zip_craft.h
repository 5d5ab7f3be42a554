#pragma once
// Zip packages edited at the byte level, for the tests of the package
// readers: the sizes the headers state changed without touching the data,
// and parts added that inflate far past what they take in the file (zeros,
// deflated as tightly as deflate goes: about a kilobyte a megabyte).

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

inline uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
inline uint16_t Get16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
inline void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
inline void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void Append32(std::string& s, uint32_t v) {
  s.append(4, '\0');
  Put32(s, s.size() - 4, v);
}
inline void Append16(std::string& s, uint16_t v) {
  s.append(2, '\0');
  Put16(s, s.size() - 2, v);
}

// Where one entry's headers stand in the package.
struct TEntryAt {
  size_t Local = 0;
  size_t Central = 0;
  std::string Name;
};

// The end record: its offset, or npos.
inline size_t EndRecord(const std::string& zip) {
  if (zip.size() < 22) return std::string::npos;
  return zip.rfind(std::string("PK\x05\x06", 4), zip.size() - 22);
}

// The entries as the central directory lists them; empty when it cannot be
// followed.
inline std::vector<TEntryAt> Entries(const std::string& zip) {
  std::vector<TEntryAt> out;
  const size_t end = EndRecord(zip);
  if (end == std::string::npos) return out;
  size_t at = Get32(zip, end + 16);
  for (uint16_t n = Get16(zip, end + 10); n > 0; --n) {
    if (at + 46 > zip.size() || Get32(zip, at) != 0x02014b50) return {};
    TEntryAt e;
    e.Central = at;
    e.Local = Get32(zip, at + 42);
    e.Name = zip.substr(at + 46, Get16(zip, at + 28));
    out.push_back(e);
    at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
  }
  return out;
}

// The parts of a well-formed package as its stored bytes give them, stored
// or deflated, read without the reader under test.
inline std::vector<std::pair<std::string, std::string>> Parts(const std::string& zip) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TEntryAt& e : Entries(zip)) {
    const size_t data = e.Local + 30 + Get16(zip, e.Local + 26) + Get16(zip, e.Local + 28);
    const std::string packed = zip.substr(data, Get32(zip, e.Central + 20));
    std::string text(Get32(zip, e.Central + 24), '\0');
    if (Get16(zip, e.Central + 10) == 0) {
      text = packed;
    } else {
      z_stream z{};
      if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
      z.avail_in = static_cast<uInt>(packed.size());
      z.next_out = reinterpret_cast<Bytef*>(text.data());
      z.avail_out = static_cast<uInt>(text.size());
      const int rc = inflate(&z, Z_FINISH);
      inflateEnd(&z);
      if (rc != Z_STREAM_END || z.avail_out != 0) throw std::runtime_error("inflate " + e.Name);
    }
    out.emplace_back(e.Name, text);
  }
  return out;
}

enum class TSizeField { LocalCompressed, LocalUncompressed, CentralCompressed, CentralUncompressed };

inline size_t FieldAt(const TEntryAt& e, TSizeField f) {
  switch (f) {
    case TSizeField::LocalCompressed: return e.Local + 18;
    case TSizeField::LocalUncompressed: return e.Local + 22;
    case TSizeField::CentralCompressed: return e.Central + 20;
    default: return e.Central + 24;
  }
}

// The package with the part's uncompressed size stated as size in both
// its headers.
inline std::string StatingSize(std::string zip, const std::string& part, uint32_t size) {
  for (const TEntryAt& e : Entries(zip)) {
    if (e.Name != part) continue;
    Put32(zip, FieldAt(e, TSizeField::LocalUncompressed), size);
    Put32(zip, FieldAt(e, TSizeField::CentralUncompressed), size);
    return zip;
  }
  throw std::runtime_error("no part " + part);
}

struct TNewPart {
  std::string Name;
  uint16_t Method = 0;  // 0 stored, 8 deflated
  uint32_t Crc = 0;
  uint64_t Size = 0;  // uncompressed
  std::string Data;   // as stored in the file
};

// The package with the parts added after its own, its directory and end
// record written anew. Below 4 GiB a part and 65535 parts in all.
inline std::string WithParts(const std::string& zip, const std::vector<TNewPart>& parts) {
  const size_t end = EndRecord(zip);
  if (end == std::string::npos) throw std::runtime_error("no end record");
  const size_t cdAt = Get32(zip, end + 16);
  std::string out = zip.substr(0, cdAt);
  std::string cd = zip.substr(cdAt, Get32(zip, end + 12));
  for (const TNewPart& p : parts) {
    const size_t local = out.size();
    auto common = [&](std::string& s) {
      Append16(s, 20);  // version needed
      Append16(s, 0);   // flags
      Append16(s, p.Method);
      Append32(s, 0);  // time and date
      Append32(s, p.Crc);
      Append32(s, static_cast<uint32_t>(p.Data.size()));
      Append32(s, static_cast<uint32_t>(p.Size));
      Append16(s, static_cast<uint16_t>(p.Name.size()));
      Append16(s, 0);  // extra
    };
    Append32(out, 0x04034b50);
    common(out);
    out += p.Name;
    out += p.Data;
    Append32(cd, 0x02014b50);
    Append16(cd, 20);  // made by
    common(cd);
    Append16(cd, 0);  // comment
    Append16(cd, 0);  // disk
    Append16(cd, 0);  // internal attributes
    Append32(cd, 0);  // external attributes
    Append32(cd, static_cast<uint32_t>(local));
    cd += p.Name;
  }
  const size_t count = Get16(zip, end + 10) + parts.size();
  const size_t newCd = out.size();
  out += cd;
  Append32(out, 0x06054b50);
  Append32(out, 0);  // disks
  Append16(out, static_cast<uint16_t>(count));
  Append16(out, static_cast<uint16_t>(count));
  Append32(out, static_cast<uint32_t>(cd.size()));
  Append32(out, static_cast<uint32_t>(newCd));
  Append16(out, 0);  // comment
  return out;
}

// A part of bytes zeros, a multiple of a mebibyte: one mebibyte deflated
// with a full flush needs nothing before it, so its copies in a row are
// one valid stream, closed by an empty final block.
inline TNewPart ZeroPart(const std::string& name, uint64_t bytes) {
  const uInt mib = 1u << 20;
  const std::string zeros(mib, '\0');
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string block(deflateBound(&z, mib) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = mib;
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  const int rc = deflate(&z, Z_FULL_FLUSH);
  block.resize(block.size() - z.avail_out);
  deflateEnd(&z);
  if (rc != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate");
  const uLong one = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), mib);
  TNewPart p;
  p.Name = name;
  p.Method = 8;
  p.Size = bytes;
  uLong crc = 0;
  for (uint64_t done = 0; done < bytes; done += mib) {
    p.Data += block;
    crc = done == 0 ? one : crc32_combine(crc, one, mib);
  }
  p.Data += std::string("\x03\x00", 2);
  p.Crc = static_cast<uint32_t>(crc);
  return p;
}

}  // namespace ziptest
