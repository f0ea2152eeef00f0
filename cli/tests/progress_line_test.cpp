/*
 * Checks how install progress becomes console text, at three levels: the formatted line, the
 * throttle that decides when a line is due, and the printer that hands due lines to a callback.
 * The format and throttle tests are tables, and the throttle gets made-up times, so nothing
 * sleeps.
 */
#include "progress_line.h"

#include <gtest/gtest.h>

namespace mirelo::cli {
namespace {

using namespace std::chrono_literals;

// The message is filled in so that the exact comparisons below would fail if it reached the line.
InstallProgress report(InstallPhase phase, ProgressCounts counts = {}) {
    InstallProgress progress;
    progress.phase = phase;
    progress.build = "1.1.0";
    progress.counts = counts;
    progress.message = "not printed";
    return progress;
}

TEST(ProgressLine, PrintsPhaseAndMegabytesInFixedFields) {
    struct Case {
        std::string name;
        InstallProgress progress;
        std::string expected;
    };
    // A megabyte here is 1,000,000 bytes, rounded to one decimal: 12'345'678 prints as 12.3. Text
    // too wide for its field is kept whole and pushes the rest of the line right.
    std::vector<Case> cases{
        {"downloading",
         report(InstallPhase::downloading, {.done_bytes = 12'345'678,
                                            .total_bytes = 98'765'432,
                                            .files_done = 3,
                                            .files_total = 9,
                                            .downloaded_bytes = 10'000'000,
                                            .bytes_per_second = 2'500'000}),
         "downloading      12.3 /     98.8 MB  downloaded     10.0 MB     2.5 MB/s\n"},
        {"a phase longer than its field", report(InstallPhase::prerequisites),
         "prerequisites      0.0 /      0.0 MB  downloaded      0.0 MB     0.0 MB/s\n"},
        {"numbers wider than their fields",
         report(InstallPhase::checking, {.done_bytes = 123'456'789'000'000, .bytes_per_second = 1'234'567'000'000}),
         "checking     123456789.0 /      0.0 MB  downloaded      0.0 MB  1234567.0 MB/s\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(progress_line(each.progress), each.expected);
    }
}

TEST(ProgressThrottle, LetsALineThroughOnlyAfterMoreThanASecondButAlwaysWhenFinishing) {
    auto start = ProgressThrottle::Clock::time_point{} + 100s;
    struct Step {
        std::chrono::milliseconds at;  // since the start
        InstallPhase phase;
        bool printed;
    };
    ProgressThrottle throttle(start);
    // One throttle takes the steps in order, and each admitted line moves the mark the next is
    // measured from. After finishing at 1700ms, 2700ms is exactly a second later and held back,
    // while 2701ms passes.
    std::vector<Step> steps{
        {0ms, InstallPhase::checking, false},
        {1000ms, InstallPhase::checking, false},  // exactly a second is not more
        {1001ms, InstallPhase::indexing, true},
        {1601ms, InstallPhase::downloading, false},
        {1700ms, InstallPhase::finishing, true},  // finishing always, and it is the new mark
        {2700ms, InstallPhase::downloading, false},
        {2701ms, InstallPhase::downloading, true},
        {2702ms, InstallPhase::finishing, true},
        {500ms, InstallPhase::downloading, false},  // a clock that reads earlier counts as no time
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.count());
        EXPECT_EQ(throttle.admit(step.phase, start + step.at), step.printed);
    }
}

TEST(ProgressPrinter, AQuickInstallPrintsOnlyItsFinishingReports) {
    std::string written;
    // No time is passed in, so the first two reports must come within a second of this line to be
    // held back.
    ProgressPrinter printer([&](std::string_view text) { written += text; });
    printer.print(report(InstallPhase::checking));
    printer.print(report(InstallPhase::downloading));
    printer.print(report(InstallPhase::finishing));
    printer.print(report(InstallPhase::finishing));
    EXPECT_EQ(written, progress_line(report(InstallPhase::finishing)) + progress_line(report(InstallPhase::finishing)));
}

}  // namespace
}  // namespace mirelo::cli
