// Digest and cipher functions of stored expressions. The cipher texts must
// read back under the installation's existing key text, in the platform's
// 8-bit code page, so the key and the conversions are fixed here; the key
// itself never goes into a message, a trace or a log line.

#include <string>

#include "core/AES.h"
#include "core/MessageDigest_5.h"
#include "expr/UParse.h"
#include "expr/UParseFunctionTable.h"
#include "platform/rtl/Encoding.h"
#include "platform/rtl/StrUtils.h"

namespace {

// ":name" stands for the value of the variable name (empty when none is
// registered), so that a secret need not be written into the expression.
std::string CipherArgument(TEVAL& e, const std::string& s) {
  if (!s.empty() && s[0] == ':') return e.GetVarValue(s.substr(1));
  return s;
}

// The setting has no built-in value: enciphering under a made-up key would
// store texts that no installation can read back.
std::string CipherKey(const std::string& setting) {
  // Blanks and line breaks of a hand-edited settings file are no part of the
  // 32 hexadecimal characters.
  std::string key = Trim(setting);
  if (key.empty()) throw EAESError("The cipher key is not set: add strcipherkey to qnprops.xml");
  return key;
}

}  // namespace

void TEVAL::CallCipherFunction(int fn, const TParamArray& FParam, std::string& Result) {
  switch (fn) {
    case fnConvertMD5: Result = ConvertMD5(FParam[1]); break;
    case fnEncryptStr: Result = EncryptString(FParam[1]); break;
    case fnDecryptStr: Result = DecryptString(FParam[1]); break;
    default: break;
  }
}

std::string TEVAL::ConvertMD5(const std::string& s) {
  const std::shared_ptr<IMD5> md5 = NewMD5();
  md5->Update(s);
  return LowerCase(md5->AsString());
}

std::string TEVAL::EncryptString(const std::string& s) {
  const std::string plain = Utf8ToCp1252(CipherArgument(*this, s));
  return AESEncryptToHex(plain, CipherKey(StrCipherKey));
}

std::string TEVAL::DecryptString(const std::string& s) {
  const std::string cipher = Utf8ToCp1252(CipherArgument(*this, s));
  // The trim takes off the zero fill of the last block.
  return Trim(Cp1252ToUtf8(AESDecryptFromHex(cipher, CipherKey(StrCipherKey))));
}
