#pragma once
// Password comparisons and the entries of a user's previous-password list.
//
// A list entry is "$q1$", a 16-character salt, "$" and a 24-character digest
// (PBKDF2-HMAC-SHA256, kPasswordListRounds rounds, over the password with A
// to Z lower-cased, so the repeat check stays case-blind). Salt and digest
// are base64 text: an entry never holds a comma (the list's separator) and
// is 45 characters long, so it fits wherever a plain password of up to 50
// characters was kept. Lists of older installations hold the passwords
// themselves; such entries are still compared, case-blind.
//
// Every comparison runs in constant time over SHA-256 digests of both sides,
// so neither the length nor the first differing byte shows in the timing.

#include <string>

constexpr int kPasswordListRounds = 100000;

// True when both texts are the same, letter case included.
bool SamePassword(const std::string& stored, const std::string& given);
// A new list entry for pwd, with a fresh random salt.
std::string PasswordListEntry(const std::string& pwd);
// True when entry (hashed or plain) stands for pwd, ignoring A-Z case.
bool PasswordListMatches(const std::string& entry, const std::string& pwd);
