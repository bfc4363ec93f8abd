/*
 * Tracks a conversion's position in media microseconds against wall-clock work seconds, leaving
 * out paused time. From these it gives a percentage, a speed and the seconds left. Start comes
 * first, since it resets every field. Pause and Resume bracket waits, and Update stores the
 * position together with the work time so far, which the three getters read. The free functions
 * turn seconds or milliseconds into "h:mm:ss[.fff]" text and parse typed times back.
 */
#include "ProgressEstimate.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace tarnel {

void TProgressEstimate::Start(double now) {
    *this = {};
    started_ = now;
}

void TProgressEstimate::Pause(double now) {
    // A second Pause before Resume keeps the first pause time, so the whole pause is left out of
    // the work time.
    if (pausedSince_ < 0)
        pausedSince_ = now;
}

void TProgressEstimate::Resume(double now) {
    if (pausedSince_ >= 0) {
        pausedTotal_ += now - pausedSince_;
        pausedSince_ = -1;
    }
}

double TProgressEstimate::WorkSeconds(double now) const {
    const double pausedNow = pausedSince_ >= 0 ? now - pausedSince_ : 0;
    // Started at 10, paused from 20 to 25 and asked at 40, the work time is 40 - 10 - 5 = 25
    // seconds. A pause that is still open counts up to now.
    return now - started_ - pausedTotal_ - pausedNow;
}

void TProgressEstimate::Update(int64_t currentUs, int64_t totalUs, double now) {
    current_ = currentUs;
    total_ = totalUs;
    lastWork_ = WorkSeconds(now);
}

int TProgressEstimate::Percent() const {
    if (total_ <= 0)
        return -1;
    const int64_t percent = current_ * 100 / total_;
    // 30 of 120 media seconds gives 25. Results are held to 0..100, and -1 means the total is
    // unknown.
    return static_cast<int>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

double TProgressEstimate::Speed() const {
    // Media seconds per work second: 60 s of media done in 20 s of work gives 3.
    return lastWork_ > 0 && current_ > 0 ? current_ / 1e6 / lastWork_ : 0;
}

namespace {

// A speed measured over less work than this says too little.
constexpr double kSettleSeconds = 1.0;

} // namespace

double TProgressEstimate::SecondsLeft() const {
    const double speed = Speed();
    if (total_ <= 0 || speed <= 0 || lastWork_ < kSettleSeconds)
        return -1;
    const double left = (total_ - current_) / 1e6 / speed;
    // With 120 s in total, 60 s done and a speed of 3, 20 s are left. Below 1 this shows as 1, and
    // -1 means no estimate yet.
    return left < 1 ? 1 : left;
}

std::string SecondsToClock(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

namespace {

// The value of a piece of a typed time; -1 unless it is 1 to `maxDigits` digits.
int64_t ClockPiece(const std::string& piece, size_t maxDigits) {
    if (piece.empty() || piece.size() > maxDigits)
        return -1;
    int64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::string MillisecondsToClock(int64_t milliseconds) {
    if (milliseconds < 0)
        milliseconds = 0;
    std::string text = SecondsToClock(milliseconds / 1000);
    if (const int64_t fraction = milliseconds % 1000; fraction > 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%03lld", static_cast<long long>(fraction));
        text += digits;
        // The fraction has a nonzero digit, so trimming zeros stops inside it: 3725500 ms gives
        // "1:02:05.5".
        text.erase(text.find_last_not_of('0') + 1);
    }
    return text;
}

int64_t ClockToMilliseconds(const std::string& text) {
    std::string clock = text;
    int64_t fraction = 0;
    if (const size_t point = text.find('.'); point != std::string::npos) {
        const std::string decimals = text.substr(point + 1);
        const int64_t value = ClockPiece(decimals, 3);
        if (value < 0)
            return -1;
        fraction = value;
        // Short decimals are scaled up to milliseconds: ".5" gives 500 and ".05" gives 50.
        for (size_t i = decimals.size(); i < 3; ++i)
            fraction *= 10;
        clock = text.substr(0, point);
    }
    std::vector<std::string> pieces;
    std::istringstream stream(clock);
    for (std::string piece; std::getline(stream, piece, ':');)
        pieces.push_back(piece);
    // pieces.empty() is tested before clock.back(), which would be invalid on an empty clock such
    // as in ".5". getline yields no trailing empty piece, so "1:" needs the explicit check.
    if (pieces.empty() || pieces.size() > 3 || clock.back() == ':')
        return -1;
    int64_t seconds = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool first = i == 0;
        const int64_t value = ClockPiece(pieces[i], first ? 6 : 2);
        // Only the first piece may reach 60 or more, so "90" is 90 seconds while "1:90" is
        // refused. "1:02:05.5" gives 3725500.
        if (value < 0 || (!first && value >= 60))
            return -1;
        seconds = seconds * 60 + value;
    }
    return seconds * 1000 + fraction;
}

} // namespace tarnel
