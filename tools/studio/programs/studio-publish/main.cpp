// studio-publish: turns a folder into a signed build in a storage folder and
// prints the channel record for it.
//
//   studio-publish --source DIR --storage DIR --url URL --prefix WORD --build ID
//                  [--channel ID] [--commit TEXT] [--flavour TEXT] [--created SECONDS]
//                  [--notes TEXT] [--min-launcher VERSION] [--earlier BUILD=DIR]...
//                  [--seed-file FILE] [--kid ID] [--level N]
//                  [--channel-out FILE] [--game-in FILE --game-out FILE]
//
// Without --seed-file the build is signed with the local studio's fixed test
// release key. A seed file holds the key's 32-byte seed as 64 hexadecimal digits.

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "json/record.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "records/catalogue.h"
#include "studio/publisher.h"
#include "studio/signing.h"

namespace {

using namespace mirelo;

// Being noreturn lets callers use a result straight after checking it, with no else branch.
[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "studio-publish: %s\n", text.c_str());
    std::exit(1);
}

// Blanks and line ends are dropped from the end only, so a seed file may close with a newline; 64
// characters must then be left. Each pair makes one byte: "0a1f" begins with 10 and 31.
std::optional<studio::Seed> seed_from_hex(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    if (text.size() != 64) return std::nullopt;
    studio::Seed seed{};
    for (std::size_t index = 0; index < seed.size(); ++index) {
        // from_chars takes no sign and no blanks, so only two hex digits pass.
        const char* first = text.data() + index * 2;
        unsigned value = 0;
        auto [end, error] = std::from_chars(first, first + 2, value, 16);
        if (error != std::errc{} || end != first + 2) return std::nullopt;
        seed[index] = static_cast<unsigned char>(value);
    }
    return seed;
}

// The whole text as a number, or a clear failure naming the option.
template <class Number>
Number number_or_fail(const std::string& name, const std::string& text) {
    // Fails on empty text and on a value too large for the type, and the check against the end of
    // the text catches trailing characters: "12x" stops at the x.
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        fail(fmt::format("--{} takes a whole number, not {}", name, text));
    }
    return value;
}

void write_or_fail(const std::filesystem::path& path, const std::string& text) {
    if (auto written = mirelo::platform::write_file_atomic(path, text); !written)
        fail(mirelo::CoreError(std::move(written).error()).display());
}

}  // namespace

// Options and the seed are checked before the build is published, so a mistyped command stops
// before anything is written. The game file is read only afterwards, since its catalogue entry is
// made once the build is out.
int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    studio::PublishRequest request;
    request.channel = "release";
    for (int index = 1; index < argc; ++index) {
        std::string name = argv[index];
        if (!name.starts_with("--") || index + 1 >= argc)
            fail(fmt::format("expected an option and its value at {}", name));
        std::string value = argv[++index];
        if (name == "--earlier") {
            // Splits at the first equals sign, so the folder may contain more of them: "b1=/x=y"
            // gives build b1 and folder /x=y. Each --earlier adds an entry, in the order given.
            auto equals = value.find('=');
            if (equals == std::string::npos) fail("--earlier takes BUILD=DIR");
            request.earlier.push_back({value.substr(0, equals), value.substr(equals + 1)});
        } else {
            // Stored without the dashes, the form the lookups below use; a repeated option keeps
            // its last value.
            options[name.substr(2)] = value;
        }
    }
    // Removes what it returns, so whatever is still in the map after the last call is an option
    // nobody asked for.
    auto take = [&](const std::string& name) -> std::optional<std::string> {
        auto found = options.find(name);
        if (found == options.end()) return std::nullopt;
        std::string value = found->second;
        options.erase(found);
        return value;
    };
    // The dereference is reached only with a value, because fail does not return.
    auto required = [&](const std::string& name) {
        auto value = take(name);
        if (!value) fail(fmt::format("--{} is required", name));
        return *value;
    };

    request.source = required("source");
    request.storage = required("storage");
    request.storage_url = required("url");
    request.format_prefix = required("prefix");
    request.build = required("build");
    if (auto value = take("channel")) request.channel = *value;
    if (auto value = take("commit")) request.commit = *value;
    if (auto value = take("flavour")) request.flavour = *value;
    if (auto value = take("created")) request.created = number_or_fail<std::int64_t>("created", *value);
    if (auto value = take("kid")) request.kid = *value;
    // One level sets both the chunk and the patch compression fields.
    if (auto value = take("level")) request.chunk_level = request.patch_level = number_or_fail<int>("level", *value);
    request.notes = take("notes");
    request.min_launcher = take("min-launcher");
    auto seed_file = take("seed-file");
    auto channel_out = take("channel-out");
    auto game_in = take("game-in");
    auto game_out = take("game-out");
    // Must stay after every take, or a valid option would be reported as unknown; a new option has
    // to be taken above this line. With several unknown names the first in alphabetical order is
    // reported.
    if (!options.empty()) fail(fmt::format("unknown option --{}", options.begin()->first));
    if (game_in.has_value() != game_out.has_value()) fail("--game-in and --game-out go together");

    // Stands unless a seed file is given, and a file that cannot be read or parsed ends the run
    // rather than falling back to this.
    studio::Seed seed = studio::test_release_seed();
    if (seed_file) {
        auto text = platform::read_file(*seed_file);
        if (!text) fail(fmt::format("read {}: {}", *seed_file, text.error().text()));
        auto parsed = seed_from_hex(*text);
        if (!parsed) fail(fmt::format("{} does not hold 64 hexadecimal digits", *seed_file));
        seed = *parsed;
    }
    auto key = studio::SigningKey::from_seed(seed);

    auto published = studio::publish_build(request, key);
    if (!published) fail(published.error().display());

    // The same text goes to the channel file and to standard output, so the two cannot differ.
    std::string channel = json::write_document(published->channel, json::Style::pretty);
    if (channel_out) write_or_fail(*channel_out, channel + "\n");
    if (game_in) {
        auto text = platform::read_file(*game_in);
        if (!text) fail(fmt::format("read {}: {}", *game_in, text.error().text()));
        auto game = json::read_document<Game>(*text);
        if (!game) fail(fmt::format("{}: {}", *game_in, game.error().text()));
        // Uses the same prefix and key as the build just published. The parsed game is moved from
        // and must not be used after this.
        auto entry = studio::catalogue_game(std::move(*game), request.format_prefix, key);
        write_or_fail(*game_out, json::write_document(entry, json::Style::pretty) + "\n");
    }
    // Only the record goes to standard output; the summary goes to the error stream, so the output
    // can be piped into another program or a file.
    std::printf("%s\n", channel.c_str());
    std::fprintf(stderr, "published %s: %zu files, %llu new chunks, %llu new patches\n", request.build.c_str(),
                 published->manifest.files.size(), static_cast<unsigned long long>(published->chunks_written),
                 static_cast<unsigned long long>(published->patches_written));
    return 0;
}
