/*
 * Formats install progress and limits how often it is written.
 */
#include "progress_line.h"

#include <fmt/format.h>

namespace mirelo::cli {

namespace {

double megabytes(std::uint64_t bytes) { return static_cast<double>(bytes) / 1'000'000.0; }

}  // namespace

std::string progress_line(const InstallProgress& report) {
    const auto& counts = report.counts;
    return fmt::format("{:<12} {:>8.1f} / {:>8.1f} MB  downloaded {:>8.1f} MB  {:>6.1f} MB/s\n",
                       phase_name(report.phase), megabytes(counts.done_bytes), megabytes(counts.total_bytes),
                       megabytes(counts.downloaded_bytes), megabytes(counts.bytes_per_second));
}

bool ProgressThrottle::admit(InstallPhase phase, Clock::time_point now) {
    // A time before the mark counts as no time passed, not as a negative span.
    auto elapsed =
        now > last_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - last_) : std::chrono::milliseconds{0};
    // Whole milliseconds are compared: 1000.9 ms becomes 1000 and is held back, 1001 passes.
    if (elapsed <= interval && phase != InstallPhase::finishing) return false;
    last_ = now;
    return true;
}

void ProgressPrinter::print(const InstallProgress& report) {
    // The lock is held during the write too, so `write_` must not call print on this printer.
    std::lock_guard lock(mutex_);
    if (throttle_.admit(report.phase, ProgressThrottle::Clock::now())) write_(progress_line(report));
}

}  // namespace mirelo::cli
