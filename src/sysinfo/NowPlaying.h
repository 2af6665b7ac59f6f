// The media player's track, asked from any MPRIS player on the D-Bus session bus. Every call
// on the bus gives up after at most 500 ms, so a hung player never stalls the window.
#pragma once

#include <cstdint>
#include <string>

namespace NowPlaying {

enum : int { kNotRunning = 0, kPlaying = 1, kPaused = 3 };

struct TPlayerFacts {
  int State = kNotRunning;  // stopped counts as not running
  std::string Artist;       // the track's artists joined by ", "
  std::string Title;
  int64_t PositionSeconds = 0;
  int64_t LengthSeconds = 0;
};

// Timeout of one bus call, in milliseconds.
inline constexpr int kCallTimeoutMs = 500;

// The first player that plays, else the first that is paused, else "not running".
TPlayerFacts QueryPlayer();

}  // namespace NowPlaying
