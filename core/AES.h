#pragma once
// The reversible string cipher of stored expressions ("encryptstr",
// "decryptstr"): AES-128 in ECB mode under a key text, written as hexadecimal
// text. Texts enciphered by the platform's other programs must decipher here,
// so the framing is fixed, byte for byte:
//
//   4 bytes   the plaintext's length, 32-bit little-endian, not enciphered
//   16 * n    the plaintext in 16-byte blocks, the last one filled with zero
//             bytes, each enciphered under the key (n = 0 for an empty text)
//
// and the text form is every byte as two upper-case hexadecimal digits.
//
// Texts here are 8-bit: one byte a character. Callers convert to and from the
// system's 8-bit code page. The key text is configuration and has no built-in
// value here: callers pass it, and an empty one raises EAESError.

#include <string>

#include "core/ElAES.h"

// The key: the first 16 bytes of the key text, the rest filled with zero
// bytes (the usual key text is 32 hexadecimal characters, of which only the
// first 16 count, as ASCII bytes, not decoded). EAESError when KeyText is empty.
TAESKey128 AesKeyFromText(const std::string& KeyText);

std::string AESEncryptToHex(const std::string& Value, const std::string& Key);
// The deciphered bytes, the zero fill of the last block included; the stored
// length is read past and not used (the expression function trims instead).
// EConvertError for a pair that is not hexadecimal; EAESError "Stream read
// error" when the text has fewer than the 8 digits of the length; EAESError
// "Invalid buffer size for decryption" when the digits after those 8 are not
// whole blocks of 32.
std::string AESDecryptFromHex(const std::string& Value, const std::string& Key);

// Two upper-case digits a byte.
std::string BytesToHexText(const std::string& Bytes);
// Pairs of digits of either case from the first character on; a single last
// character gives the byte of that one digit.
std::string HexTextToBytes(const std::string& Text);
