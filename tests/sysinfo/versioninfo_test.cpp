// The version-resource walker on resources built here: a good one, and the
// ways a resource can be broken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sysinfo/LibFileUtils.h"

using LibFileUtils::ELibFileVersionInfoError;
using LibFileUtils::TLibFileVersionInfo;

namespace {

// Each ASCII byte becomes a little-endian UTF-16 unit with a zero high byte, plus a 2-byte NUL
// terminator: "ab" gives 6 bytes.
std::string Utf16(const std::string& ascii) {
  std::string s;
  for (char c : ascii) {
    s += c;
    s += '\0';
  }
  return s + std::string(2, '\0');
}

// Writes v little-endian at offset at, which must already exist in s.
void Put16(std::string& s, std::size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

void Pad4(std::string& s) {
  while (s.size() % 4) s += '\0';
}

// One block: length, value length, type, key, value and children, each part
// aligned to 4 bytes from the block's start (blocks are placed at 4-byte
// offsets, so that is the resource's alignment as well).
struct Block {
  std::string key;
  uint16_t type = 0;
  std::string value;              // bytes
  // Only 0xFFFF is replaced by the computed length; any other value is stored as given, which lets
  // tests write impossible lengths.
  uint16_t valueLength = 0xFFFF;  // as stored; 0xFFFF: computed
  std::vector<Block> children;

  std::string Bytes() const {
    std::string s(6, '\0');
    s += Utf16(key);
    Pad4(s);
    s += value;
    Pad4(s);
    for (const auto& c : children) {
      s += c.Bytes();
      Pad4(s);
    }
    Put16(s, 0, static_cast<uint16_t>(s.size()));
    const uint16_t vl =
        valueLength != 0xFFFF ? valueLength : static_cast<uint16_t>(type == 1 ? value.size() / 2 : value.size());
    Put16(s, 2, vl);
    Put16(s, 4, type);
    return s;
  }
};

// Each 32-bit word is written little-endian, so the 13 words of FixedInfo make a 52-byte record.
std::string Words(std::initializer_list<uint32_t> ws) {
  std::string s;
  for (uint32_t w : ws)
    for (int i = 0; i < 4; ++i) s += static_cast<char>((w >> (8 * i)) & 0xFF);
  return s;
}

Block Text(const std::string& name, const std::string& value) { return Block{name, 1, Utf16(value), 0xFFFF, {}}; }

std::string FixedInfo(uint32_t signature = 0xFEEF04BD, uint32_t flagsMask = 0x3F, uint32_t flags = 0x0B) {
  return Words(
      {signature, 0x00010000, 0x00020003, 0x00040005, 0x00060007, 0x00080009, flagsMask, flags, 0x40004, 1, 0, 0, 0});
}

Block GoodRoot(const std::string& fixed = FixedInfo()) {
  Block english{
      "040904B0",
      1,
      "",
      0xFFFF,
      {Text("CompanyName", "Quibo Works"), Text("FileVersion", "2.3.4.5"), Text("LegalCopyright", "(c) someone"),
       Block{"Build", 0, std::string("\x34\x12\x78\x56", 4), 0xFFFF, {}}}};
  Block german{"040704E4", 1, "", 0xFFFF, {Text("FileVersion", "2.3.4.5 de")}};
  // Two 4-byte pairs, LangId then CodePage, each little-endian; the first reads as 0x0409/0x04B0,
  // which is "040904B0".
  std::string pairs = std::string("\x09\x04\xB0\x04", 4) + std::string("\x07\x04\xE4\x04", 4);
  return Block{"VS_VERSION_INFO",
               0,
               fixed,
               0xFFFF,
               {Block{"StringFileInfo", 1, "", 0xFFFF, {english, german}},
                Block{"VarFileInfo", 1, "", 0xFFFF, {Block{"Translation", 0, pairs, 0xFFFF, {}}}}}};
}

// Passes only if FromResource throws this error class with exactly this message.
void ExpectNoVersionInfo(const std::string& resource, const std::string& why) {
  try {
    TLibFileVersionInfo::FromResource(resource);
    ADD_FAILURE() << "walked: " << why;
  } catch (const ELibFileVersionInfoError& e) {
    EXPECT_STREQ(e.what(), "File contains no version information") << why;
  }
}

}  // namespace

TEST(VersionResource, GoodResourceGivesItemsTranslationsAndFlags) {
  const auto info = TLibFileVersionInfo::FromResource(GoodRoot().Bytes());
  EXPECT_EQ(info.FixedInfo().dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.BinFileVersion(), "2.3.4.5");
  EXPECT_EQ(info.BinProductVersion(), "6.7.8.9");
  ASSERT_EQ(info.LanguageCount(), 2);
  EXPECT_EQ(info.LanguageIds(0), "040904B0");
  EXPECT_EQ(info.LanguageIds(1), "040704E4");
  EXPECT_EQ(info.Items(0), (std::vector<std::string>{"CompanyName=Quibo Works", "FileVersion=2.3.4.5",
                                                     "LegalCopyright=(c) someone", "Build=$56781234"}));
  EXPECT_EQ(info.KeyValue("CompanyName"), "Quibo Works");
  // Keys match whole names only; "Company" is not a prefix match for "CompanyName".
  EXPECT_EQ(info.KeyValue("Company"), "");
  EXPECT_EQ(info.VersionKeyValue(LibFileUtils::vkFileVersion), "2.3.4.5");
  EXPECT_EQ(info.VersionKeyValue(LibFileUtils::vkProductName), "");
  auto german = info;
  german.SetLanguageIndex(1);
  EXPECT_EQ(german.VersionKeyValue(LibFileUtils::vkFileVersion), "2.3.4.5 de");
  ASSERT_EQ(info.Translations().size(), 2u);
  EXPECT_EQ(TLibFileVersionInfo::TranslationText(info.Translations()[0]), "040904B0");
  EXPECT_EQ(info.Translations()[1].LangId, 0x0407);
  EXPECT_EQ(info.Translations()[1].CodePage, 0x04E4);
  // 0x0B: debug, pre-release, private build.
  EXPECT_EQ(info.FileFlags(), LibFileUtils::ffDebug | LibFileUtils::ffPreRelease | LibFileUtils::ffPrivateBuild);
}

TEST(VersionResource, FlagSetAndRawItems) {
  struct Case {
    uint32_t flags, mask;
    LibFileUtils::TFileFlags set;
  };
  const Case cases[] = {
      {0x01, 0x3F, LibFileUtils::ffDebug},        {0x02, 0x3F, LibFileUtils::ffPreRelease},
      {0x04, 0x3F, LibFileUtils::ffPatched},      {0x08, 0x3F, LibFileUtils::ffPrivateBuild},
      {0x10, 0x3F, LibFileUtils::ffInfoInferred}, {0x20, 0x3F, LibFileUtils::ffSpecialBuild},
      {0x3F, 0x01, LibFileUtils::ffDebug},        {0xFFC0, 0xFFFF, 0},
  };
  // Flags are ANDed with the mask: 0x3F under mask 0x01 leaves only debug, and bits above 0x3F map
  // to no flag.
  for (const auto& c : cases) EXPECT_EQ(LibFileUtils::FileFlagsOf(c.flags, c.mask), c.set) << c.flags;

  // Raw items of one to four words are "$" and four digits per word; other sizes give no text.
  auto rawItem = [](const std::string& bytes) {
    Block root = GoodRoot();
    // Replaces the English table's items with one binary item.
    root.children[0].children[0].children = {Block{"Raw", 0, bytes, 0xFFFF, {}}};
    return TLibFileVersionInfo::FromResource(root.Bytes()).KeyValue("Raw");
  };
  EXPECT_EQ(rawItem(std::string("\x01\x00", 2)), "$0001");
  // Eight bytes are four little-endian 16-bit words, 0x0201 to 0x0807, printed from the last word
  // to the first.
  EXPECT_EQ(rawItem(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)), "$0807060504030201");
  EXPECT_EQ(rawItem(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10)), "");
  EXPECT_EQ(rawItem(""), "");
}

TEST(VersionResource, TextsAreUtf8AndEndAtTheirNul) {
  Block root = GoodRoot();
  std::string value = std::string("\xE9\x00", 2) + std::string("\x3D\xD8\x00\xDE", 4) +  // é, U+1F600
                      std::string("\x00\xD8", 2) + std::string("x\0\0\0y\0", 6);         // lone surrogate, NUL, tail
  root.children[0].children[0].children = {Block{"Name", 1, value, 0xFFFF, {}}};
  const auto info = TLibFileVersionInfo::FromResource(root.Bytes());
  // é becomes C3 A9, the surrogate pair becomes four bytes, the lone surrogate becomes U+FFFD (EF
  // BF BD), and the text stops at the NUL after x, so "y" is dropped.
  EXPECT_EQ(info.KeyValue("Name"), "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");
  // A text length counted in bytes instead of characters is cut at the block's end.
  root.children[0].children[0].children = {Block{"Name", 1, Utf16("abc"), 200, {}}};
  EXPECT_EQ(TLibFileVersionInfo::FromResource(root.Bytes()).KeyValue("Name"), "abc");
}

TEST(VersionResource, BrokenResourcesGiveTheError) {
  const std::string good = GoodRoot().Bytes();
  ExpectNoVersionInfo("", "empty");
  ExpectNoVersionInfo(GoodRoot(FixedInfo(0xFEEF04BC)).Bytes(), "wrong signature");
  // 48 of the 52 bytes of the fixed record.
  ExpectNoVersionInfo(GoodRoot(FixedInfo().substr(0, 48)).Bytes(), "fixed record of 48 bytes");
  Block wrongKey = GoodRoot();
  wrongKey.key = "VS_VERSION_INFX";
  ExpectNoVersionInfo(wrongKey.Bytes(), "wrong root key");

  // Cut anywhere: the root's length no longer fits.
  for (std::size_t n = 0; n < good.size(); ++n) ExpectNoVersionInfo(good.substr(0, n), "cut at " + std::to_string(n));

  // A block at each level whose length runs past its parent: a little, and by the most a length can say.
  struct Where {
    const char* name;
    std::vector<int> path;
  };
  const Where levels[] = {{"root", {}},        {"StringFileInfo", {0}}, {"string table", {0, 0}},
                          {"item", {0, 0, 1}}, {"VarFileInfo", {1}},    {"Translation", {1, 0}}};
  for (const auto& lv : levels) {
    for (uint16_t extra : {uint16_t{1}, uint16_t{0xFFFF}}) {
      // Find the block's offset by walking the built bytes the same way.
      Block root = GoodRoot();
      std::string bytes = root.Bytes();
      std::size_t at = 0;
      const Block* b = &root;
      for (int idx : lv.path) {
        // This mirrors Block::Bytes: a 6-byte header plus the key, aligned to 4, then the value,
        // aligned to 4, then each earlier sibling's size rounded up to 4.
        std::size_t child = at + 6 + Utf16(b->key).size();
        child = (child + 3) & ~std::size_t{3};
        child += b->value.size();
        child = (child + 3) & ~std::size_t{3};
        for (int i = 0; i < idx; ++i)
          child = (child + b->children[static_cast<std::size_t>(i)].Bytes().size() + 3) & ~std::size_t{3};
        at = child;
        b = &b->children[static_cast<std::size_t>(idx)];
      }
      const uint16_t len = static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                                 (static_cast<unsigned char>(bytes[at + 1]) << 8));
      // The root has no parent, so 4 extra bytes already run it past the buffer; inner blocks get
      // 0x40 extra.
      Put16(bytes, at, extra == 1 ? static_cast<uint16_t>(len + (lv.path.empty() ? 4 : 0x40)) : extra);
      ExpectNoVersionInfo(bytes, std::string(lv.name) + (extra == 1 ? " a little" : " by 0xFFFF") + " past its parent");
    }
  }

  // A fixed-record length larger than its block, a length below the header, a key without its NUL.
  Block bigValue = GoodRoot();
  bigValue.valueLength = 0x7000;
  ExpectNoVersionInfo(bigValue.Bytes(), "value length past the block");
  std::string tiny = good;
  // 4 is below the 6-byte header.
  Put16(tiny, 0, 4);
  ExpectNoVersionInfo(tiny, "length below the header");
  std::string noNul(6, '\0');
  noNul += "V\0S\0";
  Put16(noNul, 0, static_cast<uint16_t>(noNul.size()));
  // The key "VS" is given with no terminating NUL, in a 10-byte block.
  ExpectNoVersionInfo(noNul, "key without its NUL");
  Block zeroChild = GoodRoot();
  std::string z = zeroChild.Bytes();
  // The first child's length of 0 would never advance the walk.
  const std::size_t firstChild = ((6 + Utf16("VS_VERSION_INFO").size() + 3) & ~std::size_t{3}) + 52;
  Put16(z, firstChild, 0);
  ExpectNoVersionInfo(z, "child length 0");
}

TEST(VersionResource, FilesHereCarryNoResource) {
  try {
    // /bin/sh is an ELF file, so the constructor throws the same error as for a broken resource.
    TLibFileVersionInfo info("/bin/sh");
    ADD_FAILURE() << "a version resource in an ELF file";
  } catch (const ELibFileVersionInfoError& e) {
    EXPECT_STREQ(e.what(), "File contains no version information");
  }
}
