// Saved passwords of servers.ini ("LP", "PxP"): how a password is kept on
// disk, and how it comes back.
//
// A password is encrypted with AES-256-GCM under a random key of the user's
// own, kept in a file readable by the user alone in the user's configuration
// folder; the key file is made at the first save. Values written by earlier
// versions (the password XOR the login) are still read; they are written in
// the encrypted form at the next save. A value that cannot be decrypted (no
// key file, another key, a damaged value) gives an empty password and a line
// in the log, never the stored bytes.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/vstring.h"

// Stored form of an encrypted password (the bytes of the binary value):
//   offset 0   4 bytes  magic "VPW1" (the earlier form never starts so: see the .cpp)
//   offset 4   12       GCM nonce, random per value
//   offset 16  N        the password's bytes, encrypted
//   offset 16+N 16      GCM tag
// The key file: exactly 32 random bytes, mode 0600.

// Folder-independent name of the key file: "<user's config folder>/<program>/password.key",
// where the configuration folder is $XDG_CONFIG_HOME, else ~/.config.
std::string vPasswordKeyPath();
// Tests point the key file elsewhere; an empty path restores the default.
void vSetPasswordKeyPath(const std::string& path);

// The stored bytes of a password; false (out empty) when no key can be had
// or encryption fails, with the reason logged.
bool vProtectPassword(const vString& password, std::string& out);
// The password of stored bytes. Encrypted values need the key file; anything
// else is the earlier form, the password XOR the login (byte i with login
// byte i while i is below the login's length, else with i mod 256). False,
// with an empty password and a log line, when an encrypted value does not
// decrypt.
bool vUnprotectPassword(const void* stored, uint32_t size, const vString& login, vString& password);
// The earlier form, for reading tests and for nothing else.
std::string vXorPasswordForm(const vString& password, const vString& login);
