/*
 * Converts between the program's byte strings and QString and splits byte text into lines. ToQ
 * decodes as UTF-8 only when IsValidUtf8 accepts the whole input, else each byte as one Latin-1
 * character; FromQ always encodes UTF-8.
 */
#include "widgets/guitext.h"

namespace guitext {

bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    unsigned min;
    unsigned cp;
    // The lead byte gives the sequence length and the smallest code point that length may carry,
    // so overlong forms fail: C0 80 decodes to 0, below 0x80.
    if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(len) > n) return false;
    for (int k = 1; k < len; ++k) {
      const unsigned char cc = p[i + static_cast<std::size_t>(k)];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Surrogate halves and values past 0x10FFFF are no characters, so sequences that encode them
    // fail too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

QString ToQ(std::string_view bytes) {
  const auto size = static_cast<qsizetype>(bytes.size());
  if (IsValidUtf8(bytes)) return QString::fromUtf8(bytes.data(), size);
  return QString::fromLatin1(bytes.data(), size);
}

std::string FromQ(const QString& text) {
  const QByteArray b = text.toUtf8();
  return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines{std::string()};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\0') continue;
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break: the index skips the LF so no empty line appears between them.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

}  // namespace guitext
