// Feeds arbitrary FiSH text and keys to the decryption path and checks its invariants.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/ircblowfish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: key length (mod 80, so keys past the 72 counted bytes occur too).
  const std::size_t keyLen = std::min<std::size_t>(data[0] % 80, size - 1);
  const std::string_view key(reinterpret_cast<const char*>(data + 1), keyLen);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + keyLen), size - 1 - keyLen);

  const std::string plain = ircblowfish::FishDecrypt(text, key);
  if (key.empty()) {
    if (plain != text) std::abort();
    return 0;
  }
  if (plain.size() != text.size() / 12 * 8) std::abort();
  const std::string shown = ircblowfish::FishDecryptText(text, key);
  if (shown.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();

  // Whatever was decrypted encrypts back to text that decrypts to the same bytes.
  const std::string again = ircblowfish::FishEncrypt(plain, key);
  if (again.size() != plain.size() / 8 * 12) std::abort();
  if (ircblowfish::FishDecrypt(again, key) != plain) std::abort();
  return 0;
}
