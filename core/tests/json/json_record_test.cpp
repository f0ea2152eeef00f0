/*
 * Checks how a nested struct is written as JSON when the enclosing field table hands it a field
 * list of its own. Two plain structs are described by RecordTraits specializations in
 * mirelo::json, which are picked by type and so must be declared before the test that writes them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace mirelo {
namespace {

struct Inner {
    std::string a;
    std::string b;
    std::string c;
};

struct Outer {
    Inner inner;
    std::optional<double> seconds;
};

}  // namespace
}  // namespace mirelo

namespace mirelo::json {

template <>
struct RecordTraits<Inner> {
    static constexpr std::string_view name = "Inner";
    static constexpr auto fields = std::tuple{field("a", &Inner::a), field("b", &Inner::b), field("c", &Inner::c)};
};

// Leaves out b and puts c first, so {"1", "2", "3"} comes out as {"c":"3","a":"1"} where this list
// is used.
constexpr auto inner_shown = std::tuple{field("c", &Inner::c), field("a", &Inner::a)};

template <>
struct RecordTraits<Outer> {
    static constexpr std::string_view name = "Outer";
    static constexpr auto fields =
        std::tuple{field("inner", &Outer::inner, inner_shown), field("seconds", &Outer::seconds)};
};

}  // namespace mirelo::json

namespace mirelo {
namespace {

TEST(JsonRecordTest, AMemberWrittenThroughAListOfItsOwnTakesThatListsKeysAndOrder) {
    struct Case {
        const char* name;
        // An optional without a value keeps its key and is written as null, not left out.
        std::optional<double> seconds;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a fraction", 1.5, R"({"inner":{"c":"3","a":"1"},"seconds":1.5})"},
        {"no figure", std::nullopt, R"({"inner":{"c":"3","a":"1"},"seconds":null})"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Outer outer;
        outer.inner = {"1", "2", "3"};
        outer.seconds = each.seconds;
        EXPECT_EQ(json::write_document(outer, json::Style::compact), each.expected);
        EXPECT_EQ(json::write_document(outer.inner, json::Style::compact), R"({"a":"1","b":"2","c":"3"})")
            << "the member's own table is as it was";
    }
}

}  // namespace
}  // namespace mirelo
