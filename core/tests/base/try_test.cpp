// A TRY inside another TRY's argument must not shadow its result.
#pragma GCC diagnostic error "-Wshadow"

#include "try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mirelo {
namespace {

using Text = Expected<std::string, std::string>;

// A failure names the word it was asked for, so word(false, "b") gives "no b" and the tests can
// tell which call an error came from.
Text word(bool ok, std::string text) {
    if (!ok) return std::unexpected("no " + text);
    return text;
}

Expected<void, std::string> check(bool ok) {
    if (!ok) return std::unexpected(std::string("check failed"));
    return {};
}

// Every step runs only after the one before it succeeded.
Text joined(bool first, bool second, bool checked, std::vector<std::string>& ran) {
    // Each name is recorded before its step is tried, so the list ends with the step that failed.
    // If the second step fails, ran is "first", "second" and "check" is absent.
    ran.push_back("first");
    auto a = TRY(word(first, "a"));
    ran.push_back("second");
    // The inner call succeeds each time and supplies the argument of the outer one, whose success
    // depends on second.
    auto b = TRY(word(second, TRY(word(true, "b"))));
    ran.push_back("check");
    TRY(check(checked));
    ran.push_back("done");
    return a + b;
}

TEST(Try, YieldsTheValueOrReturnsTheFirstErrorAndStops) {
    struct Case {
        std::string name;
        bool first, second, checked;
        std::string answer;
        std::vector<std::string> ran;
    };
    const std::vector<Case> cases = {
        {"all succeed", true, true, true, "ab", {"first", "second", "check", "done"}},
        {"the first fails", false, true, true, "error: no a", {"first"}},
        {"the outer of a nested pair fails", true, false, true, "error: no b", {"first", "second"}},
        {"a void step fails", true, true, false, "error: check failed", {"first", "second", "check"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<std::string> ran;
        auto result = joined(each.first, each.second, each.checked, ran);
        // Both outcomes are folded into one string, so a table row can state a value such as "ab"
        // or an error such as "error: no a".
        EXPECT_EQ(result ? *result : "error: " + result.error(), each.answer);
        EXPECT_EQ(ran, each.ran);
    }
}

Expected<std::unique_ptr<int>, std::string> owned(int value) { return std::make_unique<int>(value); }

// A unique_ptr cannot be copied, so this compiles only if TRY moves the value out of the result.
Expected<int, std::string> unwrapped(Expected<std::unique_ptr<int>, std::string> result) {
    auto pointer = TRY(std::move(result));
    return *pointer;
}

TEST(Try, MovesAMoveOnlyValueOut) {
    auto value = unwrapped(owned(7));
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, 7);
}

// A named result would be emptied behind its owner's back.
static_assert(!detail::is_consumable_result<Text&>);
// A temporary or an explicitly moved result is accepted, as in TRY(std::move(result)) above.
static_assert(detail::is_consumable_result<Text&&>);

// An error that is not a string: MUST has to take its text from display().
struct Refusal {
    std::string display() const { return "the folder is read-only"; }
};

Expected<int, Refusal> refused() { return std::unexpected(Refusal{}); }

TEST(Must, YieldsTheValue) {
    EXPECT_EQ(MUST(word(true, "kept")), "kept");
    MUST(check(true));
}

TEST(MustDeathTest, EndsTheProgramWithTheErrorsText) {
    // The pattern is a regular expression, hence the escaped parentheses. The output repeats the
    // failing expression as written, followed by the error's text.
    EXPECT_DEATH(MUST(word(false, "value")), R"(MUST\(word\(false, "value"\)\) failed: no value)");
    EXPECT_DEATH(MUST(refused()), "failed: the folder is read-only");
}

}  // namespace
}  // namespace mirelo
