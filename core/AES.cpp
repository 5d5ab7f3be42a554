/*
 * Turns a text into a length-prefixed run of AES blocks written as hexadecimal digits, and back.
 * Encrypting puts the 4 length bytes first, appends the output of the ECB stream function and
 * converts the whole to hex. Decrypting converts from hex, checks the digit count, skips the
 * prefix and deciphers the rest. Both directions derive the key from its text first, so an empty
 * key text fails before any data is looked at.
 */
#include "core/AES.h"

#include <sstream>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Lowest byte first, whatever the machine's own byte order: 300 goes out as 2C 01 00 00.
void PutLength(std::string& out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

}  // namespace

TAESKey128 AesKeyFromText(const std::string& KeyText) {
  if (KeyText.empty()) throw EAESError("The cipher key is not set");
  TAESKey128 key{};
  for (size_t i = 0; i < key.size() && i < KeyText.size(); ++i)
    key[i] = static_cast<uint8_t>(KeyText[i]);
  return key;
}

std::string AESEncryptToHex(const std::string& Value, const std::string& Key) {
  const TAESKey128 key = AesKeyFromText(Key);
  std::string target;
  // The low 32 bits, as the peers write it; texts of 4 GiB are not ciphered.
  PutLength(target, static_cast<uint32_t>(Value.size()));
  std::istringstream source(Value);
  std::ostringstream blocks;
  // A count of 0 means the whole stream from its start; an empty Value therefore adds no blocks
  // and leaves just the prefix.
  AesEncryptStreamEcb(source, 0, key, blocks);
  target += blocks.str();
  return BytesToHexText(target);
}

std::string AESDecryptFromHex(const std::string& Value, const std::string& Key) {
  const TAESKey128 key = AesKeyFromText(Key);
  const std::string bytes = HexTextToBytes(Value);
  // Judged on the digits, so that a stray odd digit is refused rather than
  // read as the byte of one digit inside the last block.
  if (Value.size() < 8) throw EAESError("Stream read error");
  if ((Value.size() - 8) % 32 != 0) throw EAESError("Invalid buffer size for decryption");
  // Must return here: a count of 0 passed on would rewind to the prefix and take its 4 bytes as
  // cipher data, which fails the block check.
  if (bytes.size() == 4) return {};
  std::istringstream source(bytes);
  source.seekg(4);
  std::ostringstream plain;
  AesDecryptStreamEcb(source, bytes.size() - 4, key, plain);
  return plain.str();
}

std::string BytesToHexText(const std::string& Bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Bytes.size() * 2);
  // Unsigned, so that bytes from 0x80 up shift to an index within 0 to 15.
  for (unsigned char b : Bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string HexTextToBytes(const std::string& Text) {
  std::string out;
  out.reserve(Text.size() / 2 + 1);
  for (size_t i = 0; i < Text.size(); i += 2) {
    const std::string pair = Text.substr(i, 2);
    int value = 0;
    for (char c : pair) {
      const int d = HexDigit(c);
      if (d < 0) throw EConvertError("'" + pair + "' is not a valid integer value");
      value = value * 16 + d;
    }
    out.push_back(static_cast<char>(value));
  }
  return out;
}
