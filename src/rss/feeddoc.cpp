#include "rss/feeddoc.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <pugixml.hpp>
#include <string_view>

#include "platform/rtl.h"
#include "platform/utf8.h"

namespace feeddoc {

namespace {

// The characters an XML document may hold.
bool XmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The character a reference "#65" or "#x41" names; U+FFFD for one that names no character an
// XML document may hold (a surrogate, NUL, beyond U+10FFFF) or is no number.
uint32_t ReferencedChar(std::string_view ref) {
  const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
  const std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty()) return 0xFFFD;
  uint32_t c = 0;
  for (const char d : digits) {
    uint32_t v;
    if (d >= '0' && d <= '9') v = static_cast<uint32_t>(d - '0');
    else if (hex && d >= 'a' && d <= 'f') v = static_cast<uint32_t>(d - 'a' + 10);
    else if (hex && d >= 'A' && d <= 'F') v = static_cast<uint32_t>(d - 'A' + 10);
    else return 0xFFFD;
    c = c * (hex ? 16 : 10) + v;
    if (c > 0x10FFFF) return 0xFFFD;
  }
  return XmlChar(c) ? c : 0xFFFD;
}

// Text with its entity and character references replaced, in one pass (a reference that a
// replacement spells out stays text). A reference to no allowed character becomes U+FFFD; an
// unknown entity stays as it is written.
std::string DecodeReferences(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      r.append(s.substr(i));
      break;
    }
    r.append(s.substr(i, amp - i));
    const std::size_t semi = s.find(';', amp + 1);
    if (semi == std::string_view::npos || semi - amp > 32) {
      r += '&';
      i = amp + 1;
      continue;
    }
    const std::string_view name = s.substr(amp + 1, semi - amp - 1);
    if (name == "lt") r += '<';
    else if (name == "gt") r += '>';
    else if (name == "amp") r += '&';
    else if (name == "apos") r += '\'';
    else if (name == "quot") r += '"';
    else if (!name.empty() && name[0] == '#') utf8::Append(r, ReferencedChar(name));
    else r.append(s.substr(amp, semi - amp + 1));
    i = semi + 1;
  }
  return r;
}

// The text of a node the way a DOM's Text gives it: its text and CDATA children joined, the
// references of its text resolved, as valid UTF-8.
std::string TextOf(const pugi::xml_node& node) {
  std::string s;
  for (const pugi::xml_node& c : node.children()) {
    if (c.type() == pugi::node_pcdata) s += DecodeReferences(c.value());
    else if (c.type() == pugi::node_cdata) s += c.value();
  }
  return utf8::Valid(s);
}

// The encoding named by the XML declaration at the start of an 8-bit document; "" when there
// is none.
std::string DeclaredEncoding(const std::string& Bytes) {
  if (Bytes.compare(0, 5, "<?xml") != 0) return {};
  const std::size_t end = Bytes.find("?>");
  if (end == std::string::npos || end > 1024) return {};
  const std::string decl = Bytes.substr(0, end);
  const std::size_t at = decl.find("encoding");
  if (at == std::string::npos) return {};
  std::size_t i = at + 8;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
  if (i >= decl.size() || decl[i] != '=') return {};
  ++i;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const std::size_t close = decl.find(decl[i], i + 1);
  if (close == std::string::npos) return {};
  return decl.substr(i + 1, close - i - 1);
}

// An encoding name as XML allows it: a letter, then letters, digits, ".", "_" and "-". Nothing
// else ever reaches the converter (no "//" options of its own).
bool ValidEncodingName(const std::string& Name) {
  if (Name.empty() || Name.size() > 40 || !std::isalpha(static_cast<unsigned char>(Name[0]))) return false;
  for (const char c : Name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// Encodings the XML parser reads itself.
bool ParserReadsItself(const std::string& Name) {
  const std::string n = rtl::UpperCase(Name);
  return n == "UTF-8" || n == "UTF8" || n.rfind("UTF-16", 0) == 0 || n.rfind("UTF-32", 0) == 0 || n == "US-ASCII" ||
         n == "ASCII";
}

// Bytes in Charset converted to UTF-8; a byte sequence the charset does not define becomes
// U+FFFD. False when the charset is unknown.
bool ConvertToUtf8(const std::string& Bytes, const std::string& Charset, std::string& Out) {
  const iconv_t cd = iconv_open("UTF-8", Charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  Out.clear();
  Out.reserve(Bytes.size() + Bytes.size() / 2);
  char* in = const_cast<char*>(Bytes.data());
  std::size_t inLeft = Bytes.size();
  char buf[8192];
  for (;;) {
    char* out = buf;
    std::size_t outLeft = sizeof buf;
    const std::size_t r =
        inLeft > 0 ? iconv(cd, &in, &inLeft, &out, &outLeft) : iconv(cd, nullptr, nullptr, &out, &outLeft);
    const int err = errno;
    Out.append(buf, static_cast<std::size_t>(out - buf));
    if (r != static_cast<std::size_t>(-1)) {
      if (inLeft == 0 && out == buf) break;  // all converted and the shift state flushed
      continue;
    }
    if (err == E2BIG) continue;
    Out += utf8::kReplacement;
    if (err != EILSEQ) break;  // a sequence cut off at the end
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  return true;
}

}  // namespace

bool ParseFeed(const std::string& Bytes, std::vector<TFeedRow>& Rows, std::string& Error) {
  Rows.clear();
  // References are resolved by TextOf, so that one naming no character can be told.
  const unsigned options = pugi::parse_default & ~pugi::parse_escapes;
  pugi::xml_document doc;
  pugi::xml_parse_result res;
  // The default options leave the document type alone: it is skipped, never read or fetched,
  // and entities it might declare are not expanded.
  const std::string declared = DeclaredEncoding(Bytes);
  if (!declared.empty() && !ParserReadsItself(declared)) {
    std::string utf8;
    if (!ValidEncodingName(declared) || !ConvertToUtf8(Bytes, declared, utf8)) {
      Error = "The feed's encoding \"" + utf8::Valid(declared) + "\" is not supported";
      return false;
    }
    res = doc.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
  } else {
    res = doc.load_buffer(Bytes.data(), Bytes.size(), options, pugi::encoding_auto);
  }
  if (!res) {
    Error = std::string("The feed is not a valid XML document: ") + res.description();
    return false;
  }
  const pugi::xml_node channel = doc.document_element().first_child();
  pugi::xml_node item = channel.child("item");
  for (; item; item = item.next_sibling()) {
    if (item.type() != pugi::node_element) continue;
    TFeedRow row;
    row.Title = TextOf(item.child("title"));
    row.Link = TextOf(item.child("guid"));
    if (row.Link.empty()) row.Link = TextOf(item.child("link"));
    Rows.push_back(std::move(row));
  }
  return true;
}

std::string ItemKey(const TFeedRow& Row, const std::string& Field) {
  if (Field == "Link") return Row.Link;
  if (Field == "Title") return Row.Title;
  return {};
}

}  // namespace feeddoc
