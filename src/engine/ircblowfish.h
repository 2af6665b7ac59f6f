// FiSH message cipher: Blowfish (16 rounds, ECB) with the FiSH text encoding.
// Senders put "+OK " before FishEncrypt's result; receivers strip it and decrypt the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ircblowfish {

// The FiSH alphabet; a character's value is its position.
inline constexpr std::string_view kFishAlphabet = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

struct TBlowfishState {
  uint32_t P[18];
  uint32_t S[4][256];
};

// Text to FiSH text: NUL fill to a multiple of 8, 12 characters per block.
// An empty text gives "". An empty key gives "" as well: nothing is ever sent in clear
// under the name of encryption.
std::string FishEncrypt(std::string_view Text, std::string_view Key);
// The most bytes of text whose FiSH text takes at most CipherRoom characters: whole blocks
// of 8 bytes, 12 characters each.
constexpr std::size_t FishTextRoom(std::size_t CipherRoom) { return CipherRoom / 12 * 8; }
// FiSH text to bytes, 8 per group of 12 characters; a shorter tail is dropped and the
// NUL fill is kept. An empty key returns Text unchanged.
std::string FishDecrypt(std::string_view Text, std::string_view Key);
// FishDecrypt made fit for showing, logging or sending: cut at the first NUL, CR and LF
// turned into blanks.
std::string FishDecryptText(std::string_view Text, std::string_view Key);
// The cleaning step of FishDecryptText on its own.
std::string CleanDecryptedText(std::string_view Decrypted);

// A key shorter than 8 bytes repeated whole until it reaches 8 bytes; longer keys unchanged.
std::string PadKey(std::string_view Key);

// 12 characters per 8 bytes (right word first, low 6 bits first); a partial block is ignored.
std::string FishBase64Encode(std::string_view Block);
// 8 bytes per 12 characters; a shorter tail is ignored, unknown characters count as 0.
std::string FishBase64Decode(std::string_view Group);

// In-place Blowfish over the Length div 8 whole blocks of Data (a partial block is left
// alone). Counter 0 selects ECB; a non-zero counter selects counter mode, in which the
// 64-bit counter (CounterHigh:CounterLow) is incremented before each block, encrypted and
// XORed into the block. FiSH uses ECB with big-endian halves.
void BlowfishEncrypt(uint8_t* Data, std::size_t Length, std::string_view Key, uint32_t CounterHigh = 0,
                     uint32_t CounterLow = 0);
void BlowfishDecrypt(uint8_t* Data, std::size_t Length, std::string_view Key, uint32_t CounterHigh = 0,
                     uint32_t CounterLow = 0);
// LittleEndian reads each half in little-endian order, with bytes 4..7 as the left half.
// An empty key leaves Data untouched.
void BlowfishCrypt(uint8_t* Data, std::size_t Length, bool Encrypt, bool LittleEndian, uint64_t Counter,
                   std::string_view Key);

// The standard key expansion from the pi tables (at most 72 key bytes count; Key not empty).
void BlowfishKeySchedule(TBlowfishState& State, std::string_view Key);
// One block, 16 rounds; Encrypt walks the P-array forwards, decryption backwards.
void BlowfishBlock(const TBlowfishState& State, uint32_t& L, uint32_t& R, bool Encrypt);

uint32_t ByteSwap(uint32_t Value);
// Value of a FiSH alphabet character, 0 for any other byte.
uint32_t Base64Index(char C);
// Byte at a 0-based position, 0 past the end.
uint8_t CharAt(std::string_view S, std::size_t Index);

}  // namespace ircblowfish
