/*
 * Turns one reading of the system clock into UTC text, so the seconds and the milliseconds belong
 * to the same instant.
 */
#include "times.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kesvar::station {

std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0: 126 and 11 print as 2026-12.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace kesvar::station
