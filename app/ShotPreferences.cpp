/*
 * Reads and writes the four shot settings through NSUserDefaults and steps the countdown and burst
 * choices. The FromStored functions are pure range checks; the stored getters pass what they read
 * through them, and the countdown and burst setters pass what they write, so both directions keep
 * one rule.
 */
#include "app/ShotPreferences.h"

#include <algorithm>
#include <cmath>

#include "platform/core/NSUserDefaults.h"

namespace shot_preferences {

namespace {

// Needs the round in ascending order, since the first larger entry wins. A current value of 60 has
// none above it and wraps to the front.
template <std::size_t N>
long nextOnRound(const std::array<long, N>& round, long current) {
    for (long choice : round)
        if (choice > current) return choice;
    return round.front();
}

std::shared_ptr<NSUserDefaults> defaults() { return NSUserDefaults::standardUserDefaults(); }

}  // namespace

long countdownFromStored(long stored) {
    return stored >= 1 && stored <= kLongestCountdown ? stored : 0;
}

long burstFromStored(long stored) { return stored >= 2 && stored <= kLargestBurst ? stored : 1; }

// NaN compares false with both bounds, so only the isfinite test stops it.
double burstIntervalFromStored(bool present, double stored) {
    if (!present || !std::isfinite(stored) || stored < kShortestBurstInterval ||
        stored > kLongestBurstInterval)
        return kDefaultBurstInterval;
    return stored;
}

long nextCountdown(long current) { return nextOnRound(kCountdownChoices, current); }

long nextBurst(long current) { return nextOnRound(kBurstChoices, current); }

long storedCountdown() { return countdownFromStored(defaults()->integerForKey(COUNTDOWN)); }

long storedBurst() { return burstFromStored(defaults()->integerForKey(BURST)); }

double storedBurstInterval() {
    auto d = defaults();
    return burstIntervalFromStored(d->hasKey(BURST_INTERVAL), d->floatForKey(BURST_INTERVAL));
}

bool storedCountdownTick() { return defaults()->boolForKey(COUNTDOWN_TICK); }

void storeCountdown(long seconds) {
    defaults()->setInteger(countdownFromStored(seconds), COUNTDOWN);
}

void storeBurst(long photos) { defaults()->setInteger(burstFromStored(photos), BURST); }

// Clamps where reading would fall back: 30 is stored as 10, while a 30 already in the file reads
// as 1.
void storeBurstInterval(double seconds) {
    defaults()->setFloat(float(std::clamp(seconds, kShortestBurstInterval, kLongestBurstInterval)),
                         BURST_INTERVAL);
}

void storeCountdownTick(bool on) { defaults()->setBool(on, COUNTDOWN_TICK); }

}  // namespace shot_preferences
