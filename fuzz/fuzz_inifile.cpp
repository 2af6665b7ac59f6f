// The INI reader and writer on a file as a user may have edited it by hand (any bytes, any line
// ends, sections and keys repeated or in other letter case), then a few writes, deletions and
// erased sections with names the program could use. Nothing written or read back may lose a
// key: after each change every other key reads as before, a written key reads back as the
// reader's rules make its value, and a fresh parse of the file agrees with the cached one.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/inifile.h"
#include "platform/rtl.h"
#include "support/fuzzsupport.h"

namespace {

using fuzzsupport::Fail;
// Lower-cased "section\nkey" -> the value a reader gets.
using TKeys = std::map<std::string, std::string>;

std::string Lower(const std::string& s) { return rtl::LowerCase(s); }
std::string KeyOf(const std::string& Section, const std::string& Key) { return Lower(Section) + "\n" + Lower(Key); }

TKeys Snapshot(const inifile::TIniFile& Ini) {
  TKeys r;
  for (const auto& s : Ini.ReadSections())
    for (const auto& k : Ini.ReadSection(s)) {
      if (!Ini.ValueExists(s, k)) Fail("a listed key does not exist", s + "/" + k);
      r[KeyOf(s, k)] = Ini.ReadString(s, k, "\x01no such key");
    }
  return r;
}

// A name the program could write: no blank or control byte at either end, no line break or
// NUL, and nothing the line would be read as something else by.
bool Writable(const std::string& Name, bool Section) {
  if (Name.empty() || static_cast<unsigned char>(Name.front()) <= 32 || static_cast<unsigned char>(Name.back()) <= 32)
    return false;
  if (Name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  if (Section) return Name.find(']') == std::string::npos;
  return Name.find('=') == std::string::npos && Name[0] != ';' && Name[0] != '[';
}

// What a reader gets for a written value: one line (CR and LF as blanks, cut at NUL), trimmed,
// without one pair of matching quotes around it.
std::string AsRead(const std::string& Value) {
  std::string v = Value.substr(0, Value.find('\0'));
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  v = rtl::Trim(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

// A name from the input: one that exists (its letters' case changed at random), or a new one.
std::string PickName(FuzzedDataProvider& In, const std::vector<std::string>& Known) {
  if (!Known.empty() && In.ConsumeBool()) {
    std::string n = Known[In.ConsumeIntegralInRange<std::size_t>(0, Known.size() - 1)];
    for (char& c : n)
      if (In.ConsumeBool()) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
    return n;
  }
  return In.ConsumeRandomLengthString(24);
}

void SameExcept(const TKeys& Before, const TKeys& After, const std::string& SectionGone, const std::string& KeyChanged,
                const char* Op) {
  for (const auto& [k, v] : Before) {
    if (k == KeyChanged || (!SectionGone.empty() && k.rfind(SectionGone + "\n", 0) == 0)) continue;
    const auto it = After.find(k);
    if (it == After.end()) Fail(std::string(Op) + " lost a key", k);
    if (it->second != v) Fail(std::string(Op) + " changed another key's value", k + " = " + v + " -> " + it->second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzsupport::TempFolder() + "fuzz.ini";
  FuzzedDataProvider in(data, size);
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << in.ConsumeRandomLengthString(1500); }
  inifile::FlushIniCache();
  inifile::TIniFile ini(path);
  TKeys keys = Snapshot(ini);

  for (int op = 0; op < 6 && in.remaining_bytes() > 0; ++op) {
    std::vector<std::string> sections = ini.ReadSections();
    const std::string section = PickName(in, sections);
    if (!Writable(section, true)) continue;
    const std::string key = PickName(in, ini.ReadSection(section));
    const std::string id = KeyOf(section, key);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        if (!Writable(key, false)) continue;
        const std::string value = in.ConsumeRandomLengthString(64);
        ini.WriteString(section, key, value);
        const TKeys after = Snapshot(ini);
        SameExcept(keys, after, "", id, "a write");
        if (ini.ReadString(section, key, "\x01") != AsRead(value))
          Fail("a written value reads back otherwise", value + " -> " + ini.ReadString(section, key, "\x01"));
        keys = after;
        break;
      }
      case 1: {
        if (!Writable(key, false)) continue;
        const int32_t n = in.ConsumeIntegral<int32_t>();
        ini.WriteInteger(section, key, n);
        if (ini.ReadInteger(section, key, n ^ 1) != n) Fail("a written number reads back otherwise", rtl::IntToStr(n));
        const TKeys after = Snapshot(ini);
        SameExcept(keys, after, "", id, "a write");
        keys = after;
        break;
      }
      case 2: {
        ini.DeleteKey(section, key);
        const TKeys after = Snapshot(ini);
        SameExcept(keys, after, "", id, "a key's deletion");
        keys = after;
        break;
      }
      default: {
        ini.EraseSection(section);
        const TKeys after = Snapshot(ini);
        SameExcept(keys, after, Lower(section), "", "a section's erasure");
        keys = after;
        break;
      }
    }
    // What the cache answers is what the file holds.
    inifile::FlushIniCache();
    if (Snapshot(ini) != keys) Fail("the cached parse differs from the file");
  }
  return 0;
}
