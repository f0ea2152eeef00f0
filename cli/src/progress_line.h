#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "install/progress.h"

namespace mirelo::cli {

// "{phase:<12} {done:>8.1} / {total:>8.1} MB  downloaded {:>8.1} MB  {rate:>6.1} MB/s\n",
// the counters in decimal megabytes.
std::string progress_line(const InstallProgress& report);

// Lets a report through when more than a second has passed since the last
// one it let through (or since it was made), and every "finishing" report.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds interval{1000};

    explicit ProgressThrottle(Clock::time_point start) : last_(start) {}

    // Whether to print a report of `phase` at `now`; a report let through
    // becomes the new mark.
    bool admit(InstallPhase phase, Clock::time_point now);

private:
    Clock::time_point last_;
};

// The install's progress callback: throttled lines written through `write`.
// Reports come from several threads; one lock keeps a check and its line
// together.
class ProgressPrinter {
public:
    using Write = std::function<void(std::string_view)>;
    explicit ProgressPrinter(Write write) : throttle_(ProgressThrottle::Clock::now()), write_(std::move(write)) {}

    void print(const InstallProgress& report);

private:
    std::mutex mutex_;
    ProgressThrottle throttle_;
    Write write_;
};

}  // namespace mirelo::cli
