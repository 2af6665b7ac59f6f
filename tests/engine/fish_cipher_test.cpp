#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/ircblowfish.h"

namespace {

using namespace ircblowfish;

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const std::string& bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

struct CoreCase {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Published Blowfish answers (ECB, big-endian halves).
TEST(FishCipher, BlowfishCoreKnownAnswers) {
  const CoreCase cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = FromHex(c.key);
    std::string block = FromHex(c.plain);
    BlowfishEncrypt(reinterpret_cast<uint8_t*>(block.data()), block.size(), key);
    EXPECT_EQ(ToHex(block), c.cipher);
    BlowfishDecrypt(reinterpret_cast<uint8_t*>(block.data()), block.size(), key);
    EXPECT_EQ(ToHex(block), c.plain);
  }
}

struct FishCase {
  const char* key;
  std::string plain;
  const char* fish;
};

TEST(FishCipher, FishKnownAnswers) {
  const FishCase cases[] = {
      {"k", "x", "L2xzM0VS7Ob1"},
      {"0123456789abcdef", "12345678", "7r6Do/PdOxm0"},
      {"testkeyz", "hello", "OvuPJ.YK6N7/"},
      {"abc", "Hello, FiSH world!", "PemD//8bmET/QM7yg.9o68y0J3PpT0iD.7./"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(FishEncrypt(c.plain, c.key), c.fish);
    std::string padded = c.plain;
    padded.resize((padded.size() + 7) / 8 * 8, '\0');
    EXPECT_EQ(FishDecrypt(c.fish, c.key), padded);
    EXPECT_EQ(FishDecryptText(c.fish, c.key), c.plain);
  }
  // A tail shorter than a group is dropped.
  EXPECT_EQ(FishDecrypt("7r6Do/PdOxm0abc", "0123456789abcdef"), "12345678");
}

TEST(FishCipher, LengthsAndPadding) {
  EXPECT_EQ(FishEncrypt("", "key"), "");
  EXPECT_EQ(FishEncrypt("12345678", "key").size(), 12u);
  EXPECT_EQ(FishEncrypt("123456789", "key").size(), 24u);
  EXPECT_EQ(FishDecrypt(FishEncrypt("abcde", "key"), "key"), std::string("abcde\0\0\0", 8));
  // Text with bytes above 127 and an embedded NUL round-trips byte for byte.
  const std::string odd("\xff\x80 caf\xe9\0x", 9);
  std::string padded = odd;
  padded.resize(16, '\0');
  EXPECT_EQ(FishDecrypt(FishEncrypt(odd, "k\xe9y"), "k\xe9y"), padded);
}

TEST(FishCipher, KeyPadding) {
  EXPECT_EQ(PadKey("abc"), "abcabcabc");
  EXPECT_EQ(PadKey("abcd"), "abcdabcd");
  EXPECT_EQ(PadKey("a"), "aaaaaaaa");
  EXPECT_EQ(PadKey("12345678"), "12345678");
  EXPECT_EQ(PadKey("123456789"), "123456789");
  // A short key and its repetition are the same key.
  EXPECT_EQ(FishEncrypt("same text here", "abc"), FishEncrypt("same text here", "abcabcabc"));
  // Only the first 72 key bytes count.
  const std::string k72(72, 'q');
  EXPECT_EQ(FishEncrypt("hello", k72), FishEncrypt("hello", k72 + "tail that is ignored"));
  EXPECT_NE(FishEncrypt("hello", std::string(71, 'q') + "r"), FishEncrypt("hello", k72));
}

TEST(FishCipher, EmptyKey) {
  EXPECT_EQ(FishDecrypt("7r6Do/PdOxm0", ""), "7r6Do/PdOxm0");
  EXPECT_EQ(FishEncrypt("secret", ""), "");
}

TEST(FishCipher, Base64Layout) {
  // Right word first, low 6 bits first; the sixth character carries the top 2 bits.
  EXPECT_EQ(FishBase64Encode(std::string(8, '\0')), "............");
  EXPECT_EQ(FishBase64Encode(std::string("\0\0\0\0\0\0\0\x01", 8)), "/...........");
  EXPECT_EQ(FishBase64Encode(std::string("\x00\x00\x00\x01\x00\x00\x00\x00", 8)), "....../.....");
  EXPECT_EQ(FishBase64Encode(std::string("\0\0\0\0\xff\xff\xff\xff", 8)), "ZZZZZ1......");
  EXPECT_EQ(FishBase64Decode("ZZZZZ1......"), std::string("\0\0\0\0\xff\xff\xff\xff", 8));
  // Characters outside the alphabet count as 0; bits above the word are dropped.
  EXPECT_EQ(FishBase64Decode("/....!......"), std::string("\0\0\0\0\0\0\0\x01", 8));
  EXPECT_EQ(FishBase64Decode(".....Z......"), std::string("\0\0\0\0\xc0\0\0\0", 8));
  EXPECT_EQ(FishBase64Decode("short"), "");
  EXPECT_EQ(Base64Index('.'), 0u);
  EXPECT_EQ(Base64Index('Z'), 63u);
  EXPECT_EQ(Base64Index('~'), 0u);
  EXPECT_EQ(ByteSwap(0x11223344u), 0x44332211u);
  EXPECT_EQ(CharAt("ab", 1), 'b');
  EXPECT_EQ(CharAt("ab", 2), 0);
}

TEST(FishCipher, DecryptedTextIsCleaned) {
  EXPECT_EQ(CleanDecryptedText(std::string("hi\r\nQUIT :x\0junk", 16)), "hi  QUIT :x");
  // Garbage input decrypts to bytes that are safe to show.
  const std::string shown = FishDecryptText("Zq9!Zq9!Zq9!Zq9!Zq9!Zq9!", "key");
  EXPECT_EQ(shown.find_first_of(std::string("\r\n\0", 3)), std::string::npos);
}

TEST(FishCipher, EndianAndCounterVariants) {
  const std::string key = "variant key";
  const std::string plain = "0123456789abcdefXYZ";  // two blocks and a tail
  auto run = [&](bool enc, bool le, uint64_t ctr, std::string data) {
    BlowfishCrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), enc, le, ctr, key);
    return data;
  };
  // Little-endian halves: the block with its words byte-reversed and swapped encrypts
  // to the big-endian result transformed the same way.
  auto mirror = [](std::string s) {
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8) std::reverse(s.begin() + i, s.begin() + i + 8);
    return s;
  };
  const std::string be = run(true, false, 0, plain);
  EXPECT_EQ(run(true, true, 0, mirror(plain)), mirror(be));
  EXPECT_EQ(be.substr(16), "XYZ");
  EXPECT_EQ(run(false, true, 0, run(true, true, 0, plain)), plain);

  // Counter mode: both directions apply the same keystream; block n uses counter+n+1.
  const std::string ctr = run(true, false, 41, plain);
  EXPECT_EQ(run(false, false, 41, ctr), plain);
  EXPECT_EQ(run(true, false, 41, ctr), plain);
  EXPECT_EQ(ctr.substr(16), "XYZ");
  std::string ks(8, '\0');
  ks[7] = 42;
  ks = run(true, false, 0, ks);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(char(ctr[i] ^ plain[i]), ks[i]);
  // The 32-bit counter words meet as one 64-bit number.
  std::string a = plain, b = plain;
  BlowfishEncrypt(reinterpret_cast<uint8_t*>(a.data()), a.size(), key, 1, 0xFFFFFFFFu);
  BlowfishCrypt(reinterpret_cast<uint8_t*>(b.data()), b.size(), true, false, 0x1FFFFFFFFull, key);
  EXPECT_EQ(a, b);
}

}  // namespace
