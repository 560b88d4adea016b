#pragma once

// The desktop's shot settings beside the three of the design: a countdown before the shot, a
// burst of photos, the tick of the countdown, as the preferences keep them and the T and B
// keys cycle them. A stored value outside its range (a hand-edited file) reads as the setting
// being off, never as a surprise of its own.
//
//   COUNTDOWN       seconds before the shot, 0 for none (T: 0 -> 3 -> 5 -> 10 -> 0)
//   BURST           photos a press takes, 1 for one (B: 1 -> 3 -> 5 -> 10 -> 1)
//   BURST_INTERVAL  seconds from one photo of a burst to the next, 1 when absent
//   COUNTDOWN_TICK  a soft tick each second of a countdown (off when absent)

#include <array>
#include <string>

inline constexpr const char* COUNTDOWN = "COUNTDOWN";
inline constexpr const char* BURST = "BURST";
inline constexpr const char* BURST_INTERVAL = "BURST_INTERVAL";
inline constexpr const char* COUNTDOWN_TICK = "COUNTDOWN_TICK";

namespace shot_preferences {

inline constexpr std::array<long, 4> kCountdownChoices = {0, 3, 5, 10};
inline constexpr std::array<long, 4> kBurstChoices = {1, 3, 5, 10};
inline constexpr long kLongestCountdown = 60;
inline constexpr long kLargestBurst = 50;
inline constexpr double kDefaultBurstInterval = 1;
inline constexpr double kShortestBurstInterval = 0.5;
inline constexpr double kLongestBurstInterval = 10;

// Stored values as the shots use them.
long countdownFromStored(long stored);
long burstFromStored(long stored);
double burstIntervalFromStored(bool present, double stored);

// The next choice after `current` on the key's round: the first choice above it, else the
// first of all (a stored 7 steps to 10, 10 back to off).
long nextCountdown(long current);
long nextBurst(long current);

// What the preferences hold now, read through the rules above.
long storedCountdown();
long storedBurst();
double storedBurstInterval();
bool storedCountdownTick();

void storeCountdown(long seconds);
void storeBurst(long photos);
void storeBurstInterval(double seconds);
void storeCountdownTick(bool on);

}  // namespace shot_preferences
