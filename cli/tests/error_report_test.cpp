/*
 * Pins the exact text of the error report, line feeds included. The first test feeds plain chains
 * of messages, outermost first, to check the layout; the second feeds CoreError values, to check
 * which texts an error puts into its chain.
 */
#include "error_report.h"

#include <gtest/gtest.h>

namespace mirelo::cli {
namespace {

TEST(ErrorReport, WritesTheMessageThenItsCausesIndentedOrNumbered) {
    struct Case {
        std::string name;
        std::vector<std::string> chain;
        std::string expected;
    };
    // A single cause is indented by four blanks without a number; from two on they count from 0.
    // Further lines of a numbered cause line up under its text: four blanks plus the three
    // characters of "1: " make seven.
    std::vector<Case> cases{
        {"no cause", {"unknown command INSTALL"}, "Error: unknown command INSTALL\n"},
        {"one cause",
         {"write /g/x", "No space left on device"},
         "Error: write /g/x\n\nCaused by:\n    No space left on device\n"},
        {"two causes",
         {"install emberwake", "write /g/x", "No space left on device"},
         "Error: install emberwake\n\nCaused by:\n    0: write /g/x\n    1: No space left on device\n"},
        {"a cause of several lines, alone", {"m", "first\nsecond"}, "Error: m\n\nCaused by:\n    first\n    second\n"},
        {"a cause of several lines, numbered",
         {"m", "a", "first\nsecond"},
         "Error: m\n\nCaused by:\n    0: a\n    1: first\n       second\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(error_report(each.chain), each.expected);
    }
}

TEST(ErrorReport, ShowsTheErrorsOwnTextsNotThePlayersSentence) {
    auto error = CoreError(NoSuchGame{});
    EXPECT_EQ(error_report(error), "Error: That game isn't in your library.\n");
    // with_context puts its text in front: "install" becomes the headline and the first message
    // its cause.
    auto layered = CoreError::message("the manifest is for 1.0.0 but the channel offers 1.1.0").with_context("install");
    EXPECT_EQ(error_report(layered),
              "Error: install\n\nCaused by:\n    the manifest is for 1.0.0 but the channel offers 1.1.0\n");
}

}  // namespace
}  // namespace mirelo::cli
