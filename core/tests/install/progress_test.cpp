/*
 * Checks the names and labels of the install phases, the report built from a manifest, a phase and
 * counts, and how poll_control answers to cancel and pause. poll_control blocks its caller while
 * paused, so those cases change the flags from a second thread, and a change that went unnoticed
 * would hang the test.
 */
#include "install/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace mirelo {
namespace {

TEST(Progress, PhaseNamesAndLabels) {
    struct Case {
        InstallPhase phase;
        std::string_view name;
        std::string_view label;
    };
    const std::vector<Case> cases = {
        {InstallPhase::checking, "checking", "Checking your files"},
        {InstallPhase::indexing, "indexing", "Finding parts you already have"},
        {InstallPhase::patching, "patching", "Patching"},
        {InstallPhase::downloading, "downloading", "Downloading"},
        {InstallPhase::assembling, "assembling", "Putting the files together"},
        {InstallPhase::finishing, "finishing", "Finishing"},
        {InstallPhase::prerequisites, "prerequisites", "Installing a Windows component\u2026"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(phase_name(each.phase), each.name);
        EXPECT_EQ(phase_label(each.phase), each.label);
    }
    // A value no enumerator names still gets the neutral label.
    EXPECT_EQ(phase_label(static_cast<InstallPhase>(99)), "Getting ready");
}

TEST(Progress, ReportCopiesPhaseBuildAndLabel) {
    Manifest manifest;
    manifest.build = "b7";
    std::vector<InstallProgress> reports;
    report_progress([&](InstallProgress report) { reports.push_back(std::move(report)); }, manifest,
                    InstallPhase::downloading,
                    {.done_bytes = 1, .total_bytes = 2, .downloaded_bytes = 5, .bytes_per_second = 6});
    ASSERT_EQ(reports.size(), 1u);
    // Compares the whole struct: the build comes from the manifest and the message from the phase,
    // while the counts pass through unchanged.
    EXPECT_EQ(reports[0],
              (InstallProgress{
                  .phase = InstallPhase::downloading,
                  .build = "b7",
                  .counts = {.done_bytes = 1, .total_bytes = 2, .downloaded_bytes = 5, .bytes_per_second = 6},
                  .message = "Downloading",
              }));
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
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // `paused` is still true here, so a wait that looked only at that flag would never end.
        paused.cancel = true;
    });
    auto outcome = poll_control(paused);
    // Joined before the ASSERT, because leaving the test with a joinable std::thread would
    // terminate the process.
    canceller.join();
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().find<Cancelled>(), nullptr);

    // Paused and then resumed: the install goes on.
    InstallControl resumed;
    // Set before the thread starts, so poll_control cannot see the control unpaused before the 50
    // ms are over.
    resumed.paused = true;
    std::thread resumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        resumed.paused = false;
    });
    EXPECT_TRUE(poll_control(resumed));
    resumer.join();
}

}  // namespace
}  // namespace mirelo
