// The program's views, answers and event payloads against the page's
// fixtures in ui/tests/fixtures, which the page's own tests run on: the same
// keys in the same order, each of the same kind, so neither side can rename
// or move a key without the other.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/status.h"
#include "app/update_check.h"
#include "desktop_fixture.h"
#include "events.h"
#include "install_task.h"
#include "json/reader.h"
#include "self_update.h"
#include "views.h"

namespace mirelo::desktop {
namespace {

using testing::read_test_file;
using testing::valid_game;

// A value's kind, with an object's keys in their order and an array's elements.
struct Shape {
    // One of "null", "boolean", "number", "string", "object" or "array"; empty only in the
    // stand-by Shape that shape_of returns after a failed read.
    std::string kind;
    // A vector of pairs and not a map, because the order of the keys is part of what is compared.
    std::vector<std::pair<std::string, Shape>> members;
    std::vector<Shape> elements;
};

std::string kind_of(const json::Value& value) {
    // Meant for scalars only: whatever is not null, boolean or number is called a string, so
    // read_shape must branch off objects and arrays before it calls this.
    if (value.is_null()) return "null";
    if (value.as_bool() != nullptr) return "boolean";
    if (value.as_number() != nullptr) return "number";
    return "string";
}

// The reader walks the text itself: a json::Value would sort the keys.
json::Parsed<Shape> read_shape(json::Reader& reader) {
    Shape shape;
    // Peeking leaves the character in place for whichever branch reads the value. A failed TRY
    // returns the error to the caller, so one bad value anywhere ends the whole read. As an
    // example, {"a":1,"b":[true]} gives an object with members a (number) and b (array), and b
    // holds one boolean element.
    const char next = TRY(reader.peek_value());
    if (next != '{' && next != '[') {
        shape.kind = kind_of(TRY(reader.read_value()));
        return shape;
    }
    TRY(reader.enter());
    // Each nested container gets its own flag, as every level is a separate call.
    bool first = true;
    if (next == '{') {
        shape.kind = "object";
        while (TRY(reader.next_key(first))) {
            auto key = TRY(reader.read_key());
            TRY(reader.object_colon());
            shape.members.emplace_back(std::move(key), TRY(read_shape(reader)));
        }
    } else {
        shape.kind = "array";
        while (TRY(reader.next_element(first))) shape.elements.push_back(TRY(read_shape(reader)));
    }
    reader.leave();
    TRY(next == '{' ? reader.end_object() : reader.end_array());
    return shape;
}

Shape shape_of(std::string_view text) {
    json::Reader reader(text);
    auto shape = read_shape(reader);
    EXPECT_TRUE(shape) << shape.error().message << " in " << text;
    // Text that can't be read has already failed the test here; the empty Shape only lets the
    // caller carry on with its other checks.
    return shape ? *shape : Shape{};
}

// The first place where the two objects' key lists part, or nothing.
std::optional<std::string> first_key_difference(const Shape& program, const Shape& page) {
    const auto& ours = program.members;
    const auto& theirs = page.members;
    auto name = [](const auto& members, std::size_t index) {
        return index < members.size() ? "`" + members[index].first + "`" : std::string("nothing");
    };
    // Runs to the end of the longer list, so a key missing at the tail is found too. Keys a, b
    // against a alone gives "key 2 is `b` in the program and nothing on the page". Only the first
    // difference is told, since one inserted key shifts all that follow.
    for (std::size_t index = 0; index < std::max(ours.size(), theirs.size()); ++index) {
        if (index < ours.size() && index < theirs.size() && ours[index].first == theirs[index].first) continue;
        return "key " + std::to_string(index + 1) + " is " + name(ours, index) + " in the program and " +
               name(theirs, index) + " on the page";
    }
    return std::nullopt;
}

// Null on either side matches any kind: an optional member is null on one
// side and filled on the other. Below an `opaque` path the keys are the
// studio's own data, not names both sides agree on.
void compare(const Shape& program, const Shape& page, const std::string& path, const std::set<std::string>& opaque,
             std::set<std::string>& differences) {
    // Must come before the kind check, or a null against a filled member would be reported.
    if (program.kind == "null" || page.kind == "null") return;
    const std::string where = path.empty() ? "the top" : path;
    if (program.kind != page.kind) {
        differences.insert(where + ": the program writes " + program.kind + ", the page has " + page.kind);
        return;
    }
    // Checked after the kinds, so an opaque member must still be an object on both sides if the
    // page has one; only what lies inside it is skipped.
    if (opaque.contains(path)) return;
    if (program.kind == "object") {
        if (auto difference = first_key_difference(program, page)) differences.insert(where + ": " + *difference);
        for (const auto& [key, member] : program.members) {
            for (const auto& [page_key, page_member] : page.members) {
                // Members are paired by name and not by position, so a moved key is reported once
                // above and its value is still compared. The top path is empty, so paths grow as
                // ".games", ".games[]", ".games[].game", which is the form the opaque entries must
                // have.
                if (key == page_key) compare(member, page_member, path + "." + key, opaque, differences);
            }
        }
    }
    // Every element has the same form, so each is held against each.
    for (const auto& element : program.elements) {
        // Two elements against three make six comparisons, but they share one path, so the set
        // keeps a repeated difference only once. An empty array on either side compares nothing,
        // which is why the sample views fill theirs.
        for (const auto& page_element : page.elements) compare(element, page_element, path + "[]", opaque, differences);
    }
}

// A game with every optional member filled, so that each has a kind to compare.
GameView full_game_view() {
    GameView view;
    view.game = valid_game("fellmarrow");
    // The contents of links, theme, art, text and legacy are free, as their paths are opaque in
    // cases(); what counts is that each is an object.
    view.game.links = json::Object{{"news", "/games/fellmarrow/news"}};
    view.game.build.prerequisites = "redist/setup.exe";
    view.game.build.pass_data_dir_arg = "--data";
    view.game.macos = PlatformBuild{{"Game.app"}};
    view.game.linux = PlatformBuild{{"game.sh"}};
    view.game.theme = json::Object{{"colors", json::Object{{"accent", "#7FB2A0"}}}};
    view.game.art = json::Object{{"cover", "https://media.test/cover.jpg"}};
    view.game.text = json::Object{{"notes", json::Array{"The marsh remembers."}}};
    view.game.legacy = json::Object{{"id", 7}};
    view.channel = "live";
    view.install_dir = "/games/Fellmarrow";
    view.installed_build = "fellmarrow-20260115b";
    view.free_bytes = 412'345'678'901;
    view.last_played_at = 1'798'000'000;
    view.installed_bytes = 5'368'709'120;
    view.auto_update = true;
    view.installed_notes = "- Bells ring on time";
    return view;
}

LauncherView full_launcher_view() {
    LauncherView view;
    view.version = "1.2.0";
    view.last_game = "fellmarrow";
    view.data_dir = "/home/player/.local/share/Mirelo Launcher";
    // Built from data_dir, so that must be set first.
    view.library_dir = view.data_dir + "/Games";
    view.games = {full_game_view(), full_game_view()};
    view.busy = "fellmarrow";
    view.running = "ember-tide";
    return view;
}

Status full_status() { return Status{StatusAccount{"acc-1", "wren@mirelo.test", "Wren", true}, "owner", {"live"}}; }

UpdateCheck full_update_check() {
    // The values follow the order in which the members are declared. Since compare looks at kinds
    // and not values, two swapped members of the same type would go unnoticed here.
    return UpdateCheck{"live", "b2", "b1", true, 10, 5, "Notes", "Old notes", 20, "1.3.0", false};
}

InstallProgress full_progress() {
    InstallProgress progress;
    progress.phase = InstallPhase::downloading;
    progress.build = "b2";
    progress.counts = ProgressCounts{1, 2, 3, 4, 5, 6};
    progress.message = "Installing prerequisites";
    return progress;
}

struct Case {
    std::string fixture;
    std::string program_json;
    std::set<std::string> opaque;
};

class ViewKeysTest : public testing::DesktopTest {
protected:
    std::vector<Case> cases() {
        // These paths must match the ones compare builds, letter for letter; a misspelt one would
        // make the studio's own keys count as differences.
        const std::set<std::string> free_form_game = {".games[].game.links", ".games[].game.theme", ".games[].game.art",
                                                      ".games[].game.text", ".games[].game.legacy"};
        // The get_product case below runs a command, so the launcher has to be started before the
        // list is built.
        start();
        return {
            {"view.json", write_view_json(full_launcher_view()), free_form_game},
            {"status.json", json::to_text(status_to_json(full_status())), {}},
            {"update-check.json", update_check_text(full_update_check(), json::Style::compact), {}},
            {"product.json", value_of("get_product"), {}},
            {"launcher-update.json", launcher_update_offer_text(LauncherUpdateOffer{"1.3.0", "Faster"}), {}},
            {"launcher-update-progress.json", launcher_update_progress_text(LauncherUpdateProgress{1, 2}), {}},
            {"install-progress.json", install_progress_json("fellmarrow", full_progress()), {}},
            {"install-done.json", event_json(InstallDoneEvent{"fellmarrow", "b2", 1, 2, 3, 4.5, true}), {}},
            {"install-error.json", event_json(InstallErrorEvent{"fellmarrow", "Cancelled", true}), {}},
            {"game-exited.json", event_json(GameExitedEvent{"fellmarrow", 0}), {}},
            {"confirm-quit.json", event_json(ConfirmQuitEvent{true, false}), {}},
        };
    }
};

TEST_F(ViewKeysTest, EveryViewAnswerAndEventHasThePageFixturesKeysInTheirOrderAndKinds) {
    for (const auto& each : cases()) {
        SCOPED_TRACE(each.fixture);
        const auto fixture = read_test_file(std::filesystem::path(MIRELO_UI_FIXTURES) / each.fixture);
        // An empty fixture has nothing to compare and stops the test at once, whereas differences
        // found below let the remaining fixtures run.
        ASSERT_FALSE(fixture.empty());
        std::set<std::string> differences;
        compare(shape_of(each.program_json), shape_of(fixture), "", each.opaque, differences);
        std::string listed;
        // The differences come out sorted, one to a line, so that a single failure shows
        // everything that is wrong with this fixture.
        for (const auto& difference : differences) listed += "\n  " + difference;
        EXPECT_TRUE(differences.empty()) << listed;
    }
}

}  // namespace
}  // namespace mirelo::desktop
