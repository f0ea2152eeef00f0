/*
 * Builds a complete local studio on disk: demo games with real chunked and signed builds,
 * pictures, leaderboards, posts and a launcher update feed. make_demo drives it; for a game with
 * builds it makes the record, adds the art, and lets publish_game write source folders, publish
 * them into storage and hand back channel records, which site_channel turns into what the site
 * serves. Games without builds go straight to catalogue_game. Everything gathers in one
 * SiteContent, written as studio.json at the very end. Each step gives a Result, and TRY leaves at
 * the first failure.
 */
#include "studio/demo.h"

#include <fmt/format.h>

#include <system_error>

#include "base/base64.h"
#include "json/record.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "studio/demo_art.h"
#include "studio/minisign.h"
#include "studio/publisher.h"
#include "studio/site.h"
#include "studio/testdata.h"

namespace mirelo::studio {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t first_build_time = 1'764'547'200;   // 2025-12-01
constexpr std::int64_t second_build_time = 1'766'361'600;  // 2025-12-22

CoreError failure(std::string text) { return CoreError::message(std::move(text)); }

// A folder that does not exist is no error for remove_all, so the first run into an empty output
// folder passes too.
Result<void> remove_folder(const fs::path& folder) {
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) return std::unexpected(failure(fmt::format("remove {}: {}", folder.string(), error.message())));
    return {};
}

// Reads one named seed and stores it under keys/ as lowercase hex with a closing newline, two
// digits for each byte, so a byte of 10 becomes "0a".
Result<void> copy_seed(const DemoRequest& request, std::string_view name) {
    auto seed = TRY(read_seed_file(request.seeds / fmt::format("{}.seed", name)));
    std::string hex;
    for (unsigned char byte : seed) hex += fmt::format("{:02x}", byte);
    TRY(platform::create_directories(request.out / "keys"));
    TRY(platform::write_file_atomic(request.out / "keys" / fmt::format("{}.seed", name), hex + "\n"));
    return {};
}

// Gives the record shared by the demo games, with one release channel and an account that may
// install; callers then change what differs. The id and name are copied and not moved, because
// later lines still need them.
Game demo_game(std::string id, std::string name, std::string state, std::int64_t sort, std::string tagline) {
    Game game;
    game.id = id;
    game.state = std::move(state);
    game.sort = sort;
    game.name = name;
    game.studio = "Quillane Ostrey Developments";
    game.tagline = std::move(tagline);
    game.site = fmt::format("{}/games/{}", local_studio_origin, id);
    game.channels = {{"release", "Release", "The build everyone plays."}};
    // Has to be the same path under which write_build stores the program, or the catalogue would
    // name a file that the build lacks.
    game.build.executables = {"bin/" + id};
    // The part before the placeholder must stay equal to the prefix that the demo program looks
    // for in its arguments.
    game.build.pass_data_dir_arg = "--data-dir={dataDir}";
    game.linux = PlatformBuild{{"bin/" + id}};
    game.folders = {name, name, {"saves"}};
    game.you = You{.visible = true, .install = true, .tester = false, .grade = "player", .channels = {"release"}};
    return game;
}

// The game's logo, cover and hero, written to data/art/ and named in its art
// record; studio-sim serves them below "/art/".
Result<void> add_art(const DemoRequest& request, Game& game, const DemoLook& look) {
    TRY(platform::create_directories(request.out / "art"));
    struct Picture {
        std::string_view kind;
        std::string svg;
    };
    // The kind serves twice, as part of the file name and as the key in the art record: "logo" for
    // emberwake gives emberwake-logo.svg and the key logo.
    const Picture pictures[] = {
        {"logo", demo_logo_svg(look)},
        {"cover", demo_scene_svg(look, 720, 540)},
        {"hero", demo_scene_svg(look, 1600, 640)},
    };
    json::Object art;
    for (const auto& picture : pictures) {
        std::string file = fmt::format("{}-{}.svg", game.id, picture.kind);
        TRY(platform::write_file_atomic(request.out / "art" / file, picture.svg));
        art[std::string(picture.kind)] = json::Value(fmt::format("{}/art/{}", local_studio_origin, file));
    }
    // Set only after all the pictures are written, so a failed write leaves the record's art as it
    // was.
    game.art = json::Value(std::move(art));
    return {};
}

// One build's folder: the game's program, its build line, a world file that
// later builds change in place, and a readme.
struct BuildFiles {
    // Names the source folder, the build in the channel records and the second word of build.txt,
    // so it must differ between the builds of one game.
    std::string build;
    // Contents by path within the build folder; the program and build.txt are added by write_build
    // and need not be listed.
    TreeFiles files;
};

// Recreates the folder from nothing, so a file dropped from the list does not linger from an
// earlier run and get published.
Result<void> write_build(const fs::path& folder, const std::string& game, const BuildFiles& build,
                         const std::string& program) {
    TRY(remove_folder(folder));
    // A copy, so that the program and build line do not end up in the caller's list.
    TreeFiles files = build.files;
    files["bin/" + game] = program;
    // Gives a line such as "emberwake 1.1.0", which the demo program reads back from beside bin/
    // and reports.
    files["build.txt"] = fmt::format("{} {}\n", game, build.build);
    write_tree(folder, files);
    std::error_code error;
    // Equals mode 755: everyone may read and run the program, only the owner may change it. It has
    // to follow write_tree, which creates the file.
    fs::permissions(folder / "bin" / game,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    error);
    if (error)
        return std::unexpected(failure(fmt::format("chmod {}: {}", (folder / "bin" / game).string(), error.message())));
    return {};
}

// Publishes the builds of one game in order, each with patches from every
// earlier one; gives each build's channel record.
Result<std::map<std::string, Channel, std::less<>>> publish_game(const DemoRequest& request, Game& game,
                                                                 const std::vector<BuildFiles>& builds,
                                                                 const std::vector<std::int64_t>& times,
                                                                 const std::string& program, const SigningKey& key) {
    std::map<std::string, Channel, std::less<>> channels;
    // Grows by one entry after each published build, so the first build gets an empty list and the
    // second gets only the first.
    std::vector<EarlierBuild> earlier;
    // The builds must come oldest first, and times needs an entry for each of them, as both lists
    // are read with the same index.
    for (std::size_t index = 0; index < builds.size(); ++index) {
        const auto& build = builds[index];
        // Every build has its own folder, which must stay in place until the loop ends, because
        // later builds refer to it through the earlier list.
        auto source = request.out / "sources" / game.id / build.build;
        TRY(write_build(source, game.id, build, program));
        PublishRequest publish;
        publish.source = source;
        // One storage folder for all builds of a game, not one per build.
        publish.storage = request.out / "storage" / game.id;
        publish.storage_url = fmt::format("{}/storage/{}", local_studio_origin, game.id);
        publish.format_prefix = game.id;
        publish.build = build.build;
        publish.commit = fmt::format("demo-{}-{}", game.id, build.build);
        publish.flavour = "demo";
        publish.created = times[index];
        // Every record is published as release, whichever channel will offer it later;
        // site_channel puts the right name in.
        publish.channel = "release";
        publish.notes = fmt::format("{} {}: demo build from the local studio.", game.name, build.build);
        publish.earlier = earlier;
        publish.kid = "local-release";
        // Random bytes do not compress; a low level keeps the build quick.
        publish.chunk_level = 3;
        publish.patch_level = 3;
        auto published = TRY(publish_build(publish, key));
        channels[build.build] = published.channel;
        earlier.push_back({build.build, source});
    }
    // Copied first because the next line moves the game away, and the order in which arguments are
    // evaluated is not fixed. The caller's record is then replaced by the finished catalogue
    // entry.
    std::string prefix = game.id;
    game = catalogue_game(std::move(game), std::move(prefix), key);
    return channels;
}

// Describes one channel: the build it currently offers and the records of the builds it knows. The
// current build should be one of the given builds, as it is in each call below.
SiteChannel site_channel(const std::string& game, const std::string& channel, const std::string& current,
                         const std::map<std::string, Channel, std::less<>>& builds) {
    SiteChannel site{game, channel, current, {}};
    // Taken by value on purpose: the channel name is changed in the copy, so the same published
    // record can serve both release and beta.
    for (auto [build, record] : builds) {
        record.channel = channel;
        site.builds[build] = std::move(record);
    }
    return site;
}

// Builds a leaderboard in which rank is simply the position in the list, so players must be passed
// best first; nothing is sorted here. Rank 1 gets the crown and the others the shield; ranks 1 to
// 3 are veterans, so Ivo, fourth on the ranked board, is a recruit with a shield.
json::Value board(std::string season, std::vector<std::tuple<std::string, int, int, int, int>> players) {
    json::Array entries;
    int rank = 1;
    for (const auto& [name, rating, wins, losses, draws] : players) {
        entries.emplace_back(json::Object{
            {"rank", json::Value(rank)},
            {"name", json::Value(name)},
            {"rating", json::Value(rating)},
            {"wins", json::Value(wins)},
            {"losses", json::Value(losses)},
            {"draws", json::Value(draws)},
            {"badge", json::Value(rank == 1 ? "crown" : "shield")},
            {"title", json::Value(rank <= 3 ? "veteran" : "recruit")},
        });
        ++rank;
    }
    // The names of the looks returned below must cover every badge and title used in the entries,
    // or an entry would point to a look that is not there.
    auto look = [](std::string name, std::string shape, std::string fill, std::string edge) {
        return json::Value(json::Object{{"name", json::Value(std::move(name))},
                                        {"shape", json::Value(std::move(shape))},
                                        {"fill", json::Value(std::move(fill))},
                                        {"edge", json::Value(std::move(edge))}});
    };
    // A board without a season name carries null here. The end time is in milliseconds, unlike the
    // build and post times, which are in seconds.
    json::Value season_value =
        season.empty() ? json::Value()
                       : json::Value(json::Object{{"name", json::Value(season)},
                                                  {"endsAt", json::Value(std::int64_t{1'769'904'000'000})}});
    return json::Object{
        {"season", std::move(season_value)},
        {"entries", json::Value(std::move(entries))},
        {"looks", json::Value(json::Object{
                      {"crown", look("Crown", "crown", "#c9a24a", "#e2c27a")},
                      {"shield", look("Shield", "shield", "#2b2418", "#c9a24a")},
                      {"veteran", look("Veteran", "ribbon", "#1b1c1f", "#e2c27a")},
                      {"recruit", look("Recruit", "ribbon", "#1b1c1f", "#ece6d8")},
                  })},
    };
}

// Signs the launcher update files with the updater seed, a separate key from the one that signs
// game builds.
Result<SiteFeed> make_feed(const DemoRequest& request) {
    auto seed = TRY(read_seed_file(request.seeds / "updater.seed"));
    auto key = MinisignKey::from_seed(seed);
    constexpr std::string_view version = "1.3.0";
    // The same moment as the text in the feed below, in seconds: 1'767'225'600 plus four days and
    // nine hours is 1'767'603'600. It goes into the signature comment, so both have to be changed
    // together.
    constexpr std::int64_t published = 1767603600;  // the feed's pub_date
    SiteFeed feed{std::string(version), "A demonstration update from the local studio.", "2026-01-05T09:00:00Z", {}};
    struct UpdateFile {
        std::string platform;
        std::string name;
        std::string bytes;
    };
    // Small text contents stand in for real installers; the names carry the version and must be
    // changed along with it.
    std::vector<UpdateFile> files = {
        {"linux-x86_64", "Mirelo-Launcher-1.3.0.AppImage",
         "#!/bin/sh\necho 'Mirelo Launcher 1.3.0 from the local studio: the update was installed.'\n"},
        {"windows-x86_64", "Mirelo-Launcher-1.3.0-setup.exe",
         "Mirelo Launcher 1.3.0 setup from the local studio (a stand-in, not a Windows program).\n"},
    };
    TRY(platform::create_directories(request.out / "media"));
    for (const auto& file : files) {
        TRY(platform::write_file_atomic(request.out / "media" / file.name, file.bytes));
        // Made over the same bytes that were just written. The comment ties time, file name and
        // version to the signature, so those must also match what the feed says.
        auto signature = minisign_signature(key, file.bytes, launcher_update_comment(published, file.name, version));
        feed.files.push_back({file.platform, file.name, encode_base64(signature)});
    }
    return feed;
}

}  // namespace

// Rebuilds sources, storage and art from nothing on each run, while keys and media are only
// written over. studio.json comes last, so a new one appears only after the builds and files it
// refers to are on disk.
Result<void> make_demo(const DemoRequest& request) {
    TRY(platform::create_directories(request.out));
    TRY(remove_folder(request.out / "sources"));
    TRY(remove_folder(request.out / "storage"));
    TRY(remove_folder(request.out / "art"));
    // Only the two catalogue seeds are copied into the output; the release and updater seeds are
    // used from the seeds folder and stay there.
    TRY(copy_seed(request, "catalogue-production"));
    TRY(copy_seed(request, "catalogue-staging"));
    // Read once and put into every build under the game's own name, so the builds differ only in
    // their data files and build line.
    auto program = TRY(platform::read_file(request.game_program));
    auto release_key = SigningKey::from_seed(TRY(read_seed_file(request.seeds / "release.seed")));

    SiteContent content;
    // The display name also appears on both leaderboards, where it shows the player's own row; a
    // rename has to be made in all three places.
    content.account = {"acct-demo", "demo@studio.local", "Demo Player", true};

    // Emberwake: two channels and two builds. 1.1.0 changes the world file in
    // place (most chunks reused, and a patch), edits the readme (a patch) and
    // adds a music file (chunks only).
    Game emberwake = demo_game("emberwake", "Emberwake", "released", 10, "Carry the last ember through the fen.");
    emberwake.channels.push_back({"beta", "Beta", "Next month's build, a little early."});
    // Goes beyond the default account: without "beta" in this list the account would have release
    // alone, though the game has two channels.
    emberwake.you.tester = true;
    emberwake.you.grade = "founder";
    emberwake.you.channels = {"release", "beta"};
    emberwake.links = json::Object{{"patchNotes", json::Value("/games/emberwake/notes")}};
    TRY(add_art(request, emberwake,
                {Motif::embers, "#1d1430", "#c8643a", "#ffd08a", "#3a2440", "#2a1a2e", "#140d18", "#ffb347", 7}));
    emberwake.text = json::Object{{"notes", json::Value(json::Array{json::Value("Two builds: 1.0.0 and 1.1.0."),
                                                                    json::Value("Beta serves 1.1.0.")})}};
    // 6u << 20 is 6 MiB. The generator starts from a fixed number, so each run yields the same
    // bytes.
    std::string world = xorshift_bytes(0xe3be, 6u << 20);
    BuildFiles ember_first{"1.0.0",
                           {{"data/world.bin", world}, {"readme.txt", "Emberwake 1.0.0\nThe fen is quiet.\n"}}};
    // The text goes in at 3 MiB, the middle of the world file, so there is unchanged data on both
    // sides for chunks and the patch to reuse.
    BuildFiles ember_second{"1.1.0",
                            {{"data/world.bin", with_bytes_inserted(world, 3u << 20, "a new island")},
                             {"data/music.bin", xorshift_bytes(0x3a51c, 1u << 20)},
                             {"readme.txt", "Emberwake 1.1.0\nThe fen is quiet. A new island rose.\n"}}};
    auto ember_builds = TRY(publish_game(request, emberwake, {ember_first, ember_second},
                                         {first_build_time, second_build_time}, program, release_key));
    // Release stays on 1.0.0 although its map also holds 1.1.0, while beta knows 1.1.0 alone. This
    // keeps an update within reach of the release channel without offering it yet. The key given
    // to at() must match the name in ember_second, since a missing one throws.
    content.channels.push_back(site_channel("emberwake", "release", "1.0.0", ember_builds));
    content.channels.push_back(site_channel("emberwake", "beta", "1.1.0", {{"1.1.0", ember_builds.at("1.1.0")}}));

    // Fellmarrow: one channel, and the Arena leaderboards.
    Game fellmarrow = demo_game("fellmarrow", "Fellmarrow", "released", 20, "Duel for the marrow of the fells.");
    TRY(add_art(request, fellmarrow,
                {Motif::peaks, "#0f1d33", "#5d7fa6", "#e8f1ff", "#34506f", "#22364f", "#101a28", "#dfe9f5", 3}));
    BuildFiles fell_first{"2.0.0",
                          {{"data/arena.bin", xorshift_bytes(0xfe11, 2u << 20)}, {"readme.txt", "Fellmarrow 2.0.0\n"}}};
    auto fell_builds = TRY(publish_game(request, fellmarrow, {fell_first}, {first_build_time}, program, release_key));
    content.channels.push_back(site_channel("fellmarrow", "release", "2.0.0", fell_builds));
    // The keys join game id and board name with a slash. Both lists are already in falling order
    // of rating, which board relies on for the ranks.
    content.leaderboards["fellmarrow/open"] =
        board("", {{"Wren", 1510, 14, 6, 1}, {"Demo Player", 1480, 11, 7, 2}, {"Osk", 1422, 9, 9, 0}});
    content.leaderboards["fellmarrow/ranked"] = board("Season of Frost", {{"Tamsin", 2210, 40, 12, 3},
                                                                          {"Hale", 2144, 35, 15, 1},
                                                                          {"Demo Player", 1987, 22, 18, 4},
                                                                          {"Ivo", 1903, 20, 20, 0}});

    // Lanternfall: for testers; this account may not install it.
    Game lanternfall = demo_game("lanternfall", "Lanternfall", "testers", 30, "A lantern, a well, a long way down.");
    // Replaces the default access completely: the game can be seen, but no install right and no
    // channel remain.
    lanternfall.you = You{.visible = true, .install = false, .tester = false, .grade = "", .channels = {}};
    TRY(add_art(request, lanternfall,
                {Motif::well, "#08120f", "#132a24", "#ffcf6b", "#1f3a33", "#16302a", "#050a09", "#f6a93b", 11}));
    // With no publish_game call for this game, the catalogue step that it would have done is made
    // here, after the art has been added.
    lanternfall = catalogue_game(std::move(lanternfall), "lanternfall", release_key);

    // Saltmarsh: coming soon, no build yet.
    Game saltmarsh = demo_game("saltmarsh", "Saltmarsh", "coming_soon", 40, "Tides, salt and a lighthouse keeper.");
    // Clears the program path, which demo_game fills in for every game; the Linux record below
    // needs the same, or the game would seem to have a build.
    saltmarsh.build = Build{{}, std::nullopt, std::nullopt};
    saltmarsh.linux = PlatformBuild{{}};
    saltmarsh.you = You{.visible = true, .install = false, .tester = false, .grade = "", .channels = {}};
    saltmarsh.text = json::Object{{"comingSoon", json::Value("Saltmarsh arrives in the spring.")}};
    TRY(add_art(request, saltmarsh,
                {Motif::lighthouse, "#274b5c", "#e3b98a", "#fff1c9", "#4f6f78", "#1f4a55", "#132a30", "#cfe6e4", 5}));
    saltmarsh = catalogue_game(std::move(saltmarsh), "saltmarsh", release_key);

    // These are copies, so any change to a game has to be made above this line to reach the
    // catalogue.
    content.games = {emberwake, fellmarrow, lanternfall, saltmarsh};

    // Times are in seconds and the list is not in time order. The two Emberwake entries reuse the
    // build times, so the devlog agrees with the published builds; nullopt marks a post without a
    // summary, and the last field names the game for devlog posts.
    content.posts = {
        {"n1", "local-studio-opens", "The local studio opens", "Every game here is a small demo build.", 1'767'225'600,
         "news", ""},
        {"n2", "winter-update", "Winter update", std::nullopt, 1'766'620'800, "news", ""},
        {"d1", "emberwake-1-1", "Emberwake 1.1.0: a new island", "The world file grew an island; see the patch.",
         second_build_time, "devlog", "emberwake"},
        {"d2", "emberwake-1-0", "Emberwake 1.0.0", std::nullopt, first_build_time, "devlog", "emberwake"},
        {"d3", "fellmarrow-season", "A season of frost in the Arena", "Ranked play resets when the season ends.",
         1'767'000'000, "devlog", "fellmarrow"},
    };

    content.feed = TRY(make_feed(request));
    TRY(platform::write_file_atomic(request.out / "studio.json",
                                    json::write_document(content, json::Style::pretty) + "\n"));
    return {};
}

}  // namespace mirelo::studio
