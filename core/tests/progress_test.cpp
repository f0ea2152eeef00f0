/*
 * Checks the wording a player sees for each install phase, what a progress report carries, and how
 * an install is held or stopped between steps. The reporting test collects reports through a
 * callback. The control tests share one InstallControl between two threads, where one thread polls
 * and the other changes a flag.
 */
#include "install/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace mirelo {
namespace {

TEST(Progress, PhaseLabels) {
    // Phase names are matched exactly: "checking" has its own label, while "Checking" and the
    // empty name fall back to "Getting ready".
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"checking", "Checking your files"},
        {"indexing", "Finding parts you already have"},
        {"patching", "Patching"},
        {"downloading", "Downloading"},
        {"assembling", "Putting the files together"},
        {"finishing", "Finishing"},
        {"prerequisites", "Installing a Windows component\u2026"},
        {"Checking", "Getting ready"},
        {"", "Getting ready"},
    };
    for (const auto& [phase, label] : cases) EXPECT_EQ(phase_label(phase), label) << phase;
}

TEST(Progress, ReportCopiesPhaseBuildAndLabel) {
    Manifest manifest;
    manifest.build = "b7";
    std::vector<InstallProgress> reports;
    // The designated initializers leave out the remaining counters, which must arrive as 0.
    report_progress([&](InstallProgress report) { reports.push_back(std::move(report)); }, manifest, "downloading",
                    {.done_bytes = 1, .total_bytes = 2, .downloaded_bytes = 5, .bytes_per_second = 6});
    ASSERT_EQ(reports.size(), 1u);
    // The order here is positional and differs from the call above: the speed, 6, comes before the
    // downloaded bytes, 5.
    EXPECT_EQ(reports[0], (InstallProgress{"downloading", "b7", 1, 2, 0, 0, 6, 5, "Downloading"}));
}

TEST(PollControl, PassesCancelsAndWaitsWhilePaused) {
    InstallControl control;
    EXPECT_TRUE(poll_control(control));
    control.cancel = true;
    auto cancelled = poll_control(control);
    ASSERT_FALSE(cancelled);
    EXPECT_NE(cancelled.error().find<Cancelled>(), nullptr);

    // Paused and then cancelled from another thread: the wait ends.
    InstallControl paused;
    paused.paused = true;
    std::thread canceller([&] {
        // The delay gives poll_control time to be waiting already when the flag changes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        paused.cancel = true;
    });
    // The paused flag stays set throughout, so a cancel must end the wait by itself.
    auto outcome = poll_control(paused);
    // The join comes before the ASSERT, because leaving the test with a joinable std::thread would
    // terminate the program.
    canceller.join();
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().find<Cancelled>(), nullptr);

    // Paused and then resumed: the install goes on.
    InstallControl resumed;
    resumed.paused = true;
    std::thread resumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        resumed.paused = false;
    });
    // EXPECT rather than ASSERT, so that the join below runs even when the poll fails.
    EXPECT_TRUE(poll_control(resumed));
    resumer.join();
}

}  // namespace
}  // namespace mirelo
