#include "connect/vsavedpassword.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/vdurablefile.h"
#include "foundation/vlogger.h"
#include "foundation/vprogramdir.h"
#include "foundation/vsystem.h"

namespace {

// The magic cannot open an earlier value whose login starts with the same four
// bytes XOR "VPW1"; logins are names, and a stored XOR value that happened to
// start so would only read as a damaged encrypted one (empty password).
constexpr char magic[4] = {'V', 'P', 'W', '1'};
constexpr size_t keySize = 32;
constexpr size_t nonceSize = 12;
constexpr size_t tagSize = 16;
constexpr size_t headerSize = sizeof(magic) + nonceSize;

std::mutex keyLock;
std::string keyPathOverride;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void logLine(const std::string& text) {
  vLog(text.c_str(), 0);
}

// Reads the key; false when the file is missing or not a key. A key file
// that others may read or write (made by hand, or copied with wider rights)
// is narrowed to the user alone before it is used; one that cannot be
// narrowed (another user's file) is not used.
bool readKey(const std::string& path, unsigned char key[keySize]) {
  // Not blocking: a FIFO in its place must not hold the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if ((st.st_mode & 0077) != 0) {
    if (::fchmod(fd, 0600) != 0) {
      ::close(fd);
      logLine("Password key file " + path +
              " can be read by others and its rights cannot be narrowed; it is not used.");
      return false;
    }
    // Its folder is narrowed too, as for a key made here.
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!folder.empty()) ::chmod(folder.c_str(), 0700);
    logLine("Password key file " + path + " could be read by others; its rights are now 0600.");
  }
  unsigned char buffer[keySize + 1];
  ssize_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + total, sizeof(buffer) - size_t(total));
    if (n <= 0) break;
    total += n;
    if (size_t(total) == sizeof(buffer)) break;
  }
  ::close(fd);
  if (size_t(total) != keySize) return false;
  std::memcpy(key, buffer, keySize);
  return true;
}

// Makes a new key file (0600) through a temporary file and a rename.
bool makeKey(const std::string& path, unsigned char key[keySize]) {
  if (RAND_bytes(key, int(keySize)) != 1) return false;
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  if (!folder.empty()) {
    vCreateFolder(folder.c_str());
    ::chmod(folder.c_str(), 0700);
  }
  return vWriteFileDurably(path, key, keySize, 0600);
}

} // namespace

std::string vPasswordKeyPath() {
  {
    std::lock_guard<std::mutex> guard(keyLock);
    if (!keyPathOverride.empty()) return keyPathOverride;
  }
  std::string folder;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    folder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home && home[0] ? home : "/tmp") + "/.config";
  }
  return folder + "/" + vProgramName() + "/password.key";
}

void vSetPasswordKeyPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(keyLock);
  keyPathOverride = path;
}

bool vProtectPassword(const vString& password, std::string& out) {
  out.clear();
  const std::string path = vPasswordKeyPath();
  unsigned char key[keySize];
  if (!readKey(path, key)) {
    // A missing key is made; a file that is no key cannot decrypt anything
    // stored before, so it is replaced.
    if (::access(path.c_str(), F_OK) == 0)
      logLine("Password key file " + path + " is damaged; a new key is made.");
    if (!makeKey(path, key)) {
      logLine("Password key file " + path + " cannot be written; the password is not saved.");
      return false;
    }
  }
  const auto length = size_t(password.getLength());
  std::string stored(headerSize + length + tagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(stored.data());
  std::memcpy(bytes, magic, sizeof(magic));
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0;
  bool ok =
      ctx && RAND_bytes(bytes + sizeof(magic), int(nonceSize)) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, bytes + sizeof(magic)) == 1 &&
      EVP_EncryptUpdate(ctx.get(), bytes + headerSize, &n,
                        reinterpret_cast<const unsigned char*>(password.c_str()),
                        int(length)) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), bytes + headerSize + n, &n) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize),
                          bytes + headerSize + length) == 1;
  OPENSSL_cleanse(key, keySize);
  if (!ok) {
    logLine("Password encryption failed; the password is not saved.");
    return false;
  }
  out = std::move(stored);
  return true;
}

bool vUnprotectPassword(const void* stored, uint32_t size, const vString& login,
                        vString& password) {
  password.clear();
  const auto* bytes = static_cast<const unsigned char*>(stored);
  if (!bytes || size == 0) return true;
  if (size < sizeof(magic) || std::memcmp(bytes, magic, sizeof(magic)) != 0) {
    const std::string plain =
        vXorPasswordForm(vString(reinterpret_cast<const char*>(bytes), int32_t(size)), login);
    password.assign(plain.data(), int32_t(plain.size()));
    return true;
  }
  const std::string path = vPasswordKeyPath();
  if (size < headerSize + tagSize) {
    logLine("A saved password is damaged; it is taken as empty.");
    return false;
  }
  unsigned char key[keySize];
  if (!readKey(path, key)) {
    logLine("Password key file " + path +
            " is missing or damaged; a saved password is taken as empty.");
    return false;
  }
  const size_t length = size - headerSize - tagSize;
  std::string plain(length + 1, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0;
  unsigned char tag[tagSize];
  std::memcpy(tag, bytes + headerSize + length, tagSize);
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, bytes + sizeof(magic)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &n, bytes + headerSize, int(length)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + n, &n) == 1;
  OPENSSL_cleanse(key, keySize);
  if (!ok) {
    OPENSSL_cleanse(out, plain.size());
    logLine("A saved password does not decrypt with the key in " + path +
            "; it is taken as empty.");
    return false;
  }
  password.assign(plain.data(), int32_t(length));
  OPENSSL_cleanse(out, plain.size());
  return true;
}

std::string vXorPasswordForm(const vString& password, const vString& login) {
  std::string out(password.c_str(), size_t(password.getLength()));
  const auto loginLength = size_t(login.getLength());
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = char(out[i] ^ (i < loginLength ? login.c_str()[i] : char(i % 256)));
  return out;
}
