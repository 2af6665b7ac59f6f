/*
 * Implements Blowfish block encryption and the FiSH text encoding on top of it.
 * BlowfishKeySchedule loads the pi tables from the included file and mixes in the key.
 * BlowfishCrypt runs BlowfishBlock over whole 8-byte blocks, in ECB or counter mode, using a key
 * schedule cached per thread by KeyedState. FishEncrypt pads the text with NULs, repeats a short
 * key to 8 bytes, encrypts, and encodes each block as 12 characters; FishDecrypt reverses this,
 * and CleanDecryptedText makes the result fit to show.
 */
#include "engine/ircblowfish.h"

#include <array>
#include <cstring>

namespace ircblowfish {

namespace {

#include "engine/ircblowfish_pi.inc"

uint32_t ReadBigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void WriteBigEndian(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

uint32_t ReadLittleEndian(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void WriteLittleEndian(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Value table for the alphabet: -1 marks bytes outside it.
constexpr std::array<int8_t, 256> MakeIndexTable() {
  std::array<int8_t, 256> t{};
  // Every byte starts as -1; only the 64 alphabet positions are then given their values, so '.'
  // gets 0, '/' gets 1 and '0' gets 2.
  for (auto& v : t) v = -1;
  for (std::size_t i = 0; i < kFishAlphabet.size(); ++i) t[static_cast<uint8_t>(kFishAlphabet[i])] = int8_t(i);
  return t;
}
// Built at compile time, so decoding a character is a single array lookup.
constexpr std::array<int8_t, 256> kIndex = MakeIndexTable();

inline uint32_t F(const TBlowfishState& s, uint32_t x) {
  // Each byte of x selects an entry from one S-box, high byte first; the additions wrap modulo
  // 2^32.
  return ((s.S[0][x >> 24] + s.S[1][(x >> 16) & 0xFF]) ^ s.S[2][(x >> 8) & 0xFF]) + s.S[3][x & 0xFF];
}

// Keying costs 521 block operations, far more than a chat line's few blocks; the last
// key's schedule is kept per thread.
struct TKeyCache {
  std::string key;
  TBlowfishState state;
  bool valid = false;
};

const TBlowfishState& KeyedState(std::string_view key) {
  thread_local TKeyCache cache;
  if (!cache.valid || cache.key != key) {
    // valid is cleared before rescheduling so that an exception from assign never leaves a new
    // schedule filed under the old key.
    cache.valid = false;
    BlowfishKeySchedule(cache.state, key);
    cache.key.assign(key);
    cache.valid = true;
  }
  // The reference stays valid until this thread calls again with a different key.
  return cache.state;
}

}  // namespace

// Reverses the byte order: 0x11223344 becomes 0x44332211.
uint32_t ByteSwap(uint32_t v) { return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24); }

uint32_t Base64Index(char c) {
  const int8_t v = kIndex[static_cast<uint8_t>(c)];
  return v < 0 ? 0 : uint32_t(v);
}

uint8_t CharAt(std::string_view s, std::size_t index) { return index < s.size() ? static_cast<uint8_t>(s[index]) : 0; }

void BlowfishBlock(const TBlowfishState& s, uint32_t& L, uint32_t& R, bool encrypt) {
  uint32_t l = L, r = R;
  if (encrypt) {
    // Each iteration performs two rounds that change alternate halves, so no exchange between
    // rounds is needed.
    for (int i = 0; i < 16; i += 2) {
      l ^= s.P[i];
      r ^= F(s, l);
      r ^= s.P[i + 1];
      l ^= F(s, r);
    }
    l ^= s.P[16];
    r ^= s.P[17];
  } else {
    // Decryption applies the same rounds with the P entries in reverse order, from 17 down to 2.
    for (int i = 17; i > 1; i -= 2) {
      l ^= s.P[i];
      r ^= F(s, l);
      r ^= s.P[i - 1];
      l ^= F(s, r);
    }
    l ^= s.P[1];
    r ^= s.P[0];
  }
  // The halves leave swapped, as the last round does not exchange them.
  L = r;
  R = l;
}

void BlowfishKeySchedule(TBlowfishState& s, std::string_view key) {
  std::memcpy(s.P, kPiP, sizeof s.P);
  std::memcpy(s.S[0], kPiS0, sizeof s.S[0]);
  std::memcpy(s.S[1], kPiS1, sizeof s.S[1]);
  std::memcpy(s.S[2], kPiS2, sizeof s.S[2]);
  std::memcpy(s.S[3], kPiS3, sizeof s.S[3]);
  // An empty key leaves the plain pi tables in place.
  if (key.empty()) return;

  std::size_t k = 0;
  for (auto& p : s.P) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      word = (word << 8) | static_cast<uint8_t>(key[k]);
      // The key is read cyclically across word boundaries: with "abc", P[0] mixes in a,b,c,a and
      // P[1] mixes in b,c,a,b.
      if (++k == key.size()) k = 0;
    }
    p ^= word;
  }

  uint32_t l = 0, r = 0;
  // A zero block is encrypted repeatedly, each result replacing the next P pair and then the S-box
  // pairs, and each step uses the tables as changed so far.
  for (int i = 0; i < 18; i += 2) {
    BlowfishBlock(s, l, r, true);
    s.P[i] = l;
    s.P[i + 1] = r;
  }
  for (auto& box : s.S) {
    for (int i = 0; i < 256; i += 2) {
      BlowfishBlock(s, l, r, true);
      box[i] = l;
      box[i + 1] = r;
    }
  }
}

void BlowfishCrypt(uint8_t* data, std::size_t length, bool encrypt, bool littleEndian, uint64_t counter,
                   std::string_view key) {
  if (key.empty() || data == nullptr) return;
  const TBlowfishState& s = KeyedState(key);

  auto load = [littleEndian](const uint8_t* p, uint32_t& L, uint32_t& R) {
    if (littleEndian) {
      L = ReadLittleEndian(p + 4);
      R = ReadLittleEndian(p);
    } else {
      L = ReadBigEndian(p);
      R = ReadBigEndian(p + 4);
    }
  };
  auto store = [littleEndian](uint8_t* p, uint32_t L, uint32_t R) {
    if (littleEndian) {
      WriteLittleEndian(p + 4, L);
      WriteLittleEndian(p, R);
    } else {
      WriteBigEndian(p, L);
      WriteBigEndian(p + 4, R);
    }
  };

  // Any trailing bytes beyond a multiple of 8 are left unchanged.
  const std::size_t blocks = length / 8;
  for (std::size_t b = 0; b < blocks; ++b) {
    uint8_t* p = data + b * 8;
    uint32_t L, R;
    load(p, L, R);
    if (counter == 0) {
      BlowfishBlock(s, L, R, encrypt);
    } else {
      // Counter mode: the same keystream serves both directions.
      ++counter;
      uint32_t kl = uint32_t(counter >> 32), kr = uint32_t(counter);
      BlowfishBlock(s, kl, kr, true);
      L ^= kl;
      R ^= kr;
    }
    store(p, L, R);
  }
}

void BlowfishEncrypt(uint8_t* data, std::size_t length, std::string_view key, uint32_t counterHigh,
                     uint32_t counterLow) {
  // Both FiSH calls use big-endian halves; the counter is 0 unless a caller passes one.
  BlowfishCrypt(data, length, true, false, (uint64_t(counterHigh) << 32) | counterLow, key);
}

void BlowfishDecrypt(uint8_t* data, std::size_t length, std::string_view key, uint32_t counterHigh,
                     uint32_t counterLow) {
  BlowfishCrypt(data, length, false, false, (uint64_t(counterHigh) << 32) | counterLow, key);
}

std::string PadKey(std::string_view key) {
  // A short key is repeated whole, so "abc" becomes the 9-byte "abcabcabc".
  if (key.empty() || key.size() >= 8) return std::string(key);
  std::string out;
  while (out.size() < 8) out.append(key);
  return out;
}

std::string FishBase64Encode(std::string_view block) {
  std::string out;
  out.reserve(block.size() / 8 * 12);
  for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
    const auto* p = reinterpret_cast<const uint8_t*>(block.data() + i);
    for (uint32_t word : {ReadBigEndian(p + 4), ReadBigEndian(p)}) {
      for (int k = 0; k < 6; ++k) {
        // Each 32-bit word takes six 6-bit characters (36 bits), so the top 4 bits of the sixth
        // character are always zero.
        out.push_back(kFishAlphabet[word & 0x3F]);
        word >>= 6;
      }
    }
  }
  return out;
}

std::string FishBase64Decode(std::string_view group) {
  std::string out;
  out.reserve(group.size() / 12 * 8);
  for (std::size_t i = 0; i + 12 <= group.size(); i += 12) {
    uint32_t R = 0, L = 0;
    // In the sixth character only the low 2 bits survive the shift by 30; higher bits fall off the
    // word.
    for (int k = 0; k < 6; ++k) R |= Base64Index(group[i + k]) << (6 * k);
    for (int k = 0; k < 6; ++k) L |= Base64Index(group[i + 6 + k]) << (6 * k);
    uint8_t bytes[8];
    WriteBigEndian(bytes, L);
    WriteBigEndian(bytes + 4, R);
    out.append(reinterpret_cast<const char*>(bytes), 8);
  }
  return out;
}

std::string FishEncrypt(std::string_view text, std::string_view key) {
  if (text.empty() || key.empty()) return {};
  std::string data(text);
  // The text is NUL-filled to whole blocks: 10 bytes become 16, which encode as 24 characters.
  data.resize((data.size() + 7) / 8 * 8, '\0');
  const std::string k = PadKey(key);
  BlowfishEncrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), k);
  return FishBase64Encode(data);
}

std::string FishDecrypt(std::string_view text, std::string_view key) {
  // The input is returned unchanged here without decoding, not an empty string.
  if (key.empty()) return std::string(text);
  std::string data = FishBase64Decode(text);
  const std::string k = PadKey(key);
  BlowfishDecrypt(reinterpret_cast<uint8_t*>(data.data()), data.size(), k);
  return data;
}

std::string CleanDecryptedText(std::string_view decrypted) {
  // When there is no NUL, find returns npos and the whole text is kept.
  std::string out(decrypted.substr(0, decrypted.find('\0')));
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string FishDecryptText(std::string_view text, std::string_view key) {
  return CleanDecryptedText(FishDecrypt(text, key));
}

}  // namespace ircblowfish
