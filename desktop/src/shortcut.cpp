/*
 * Decides which addresses may leave the launcher's window, and writes or recognises a game's
 * desktop entry. The link functions answer a Result that open_link unwraps, so a refused address
 * never reaches the opener. For a shortcut, create_desktop_shortcut finds the folder, picks the
 * program path, builds the text, writes it and marks the file executable. is_game_shortcut_for
 * rebuilds the same Exec prefix through the same two escaping steps, so the writer and the
 * recogniser have to change together.
 */
#include "shortcut.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "api/http.h"
#include "base/unicode_text.h"
#include "catalogue/links.h"
#include "local/folders.h"
#include "platform/atomic_file.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "player_errors.h"

namespace mirelo::desktop {

namespace {

// The search goes on behind the inserted text, so a replacement that itself holds `from` is not
// expanded again. `from` must not be empty, since an empty text is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// "%" is not in the set: desktop_exec_argument doubles it whether or not the argument is quoted.
bool is_reserved_in_exec(char c) {
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// The folder a user-dirs.dirs line names: "$HOME/..." or an absolute path,
// in double quotes.
std::optional<std::filesystem::path> user_dirs_desktop(const std::filesystem::path& home) {
    auto config = platform::config_folder();
    if (!config) return std::nullopt;
    auto text = platform::read_file(*config / "user-dirs.dirs");
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = trim_white_space(rest.substr(0, end));
        // A last line without a newline leaves `end` at npos; `rest` then becomes empty and ends
        // the loop, where npos + 1 would wrap to 0 and read the same line again.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        constexpr std::string_view key = "XDG_DESKTOP_DIR=";
        if (!line.starts_with(key)) continue;
        std::string_view value = line.substr(key.size());
        // A lone quote mark would pass as both front and back, hence the length test, which also
        // keeps the size() - 2 below from wrapping.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME")) {
            std::string_view below = value.substr(5);
            // Passes over names that merely begin alike, such as "$HOMEWORK/x". Exactly "$HOME"
            // leaves nothing below it and means the home folder itself.
            if (!below.empty() && below.front() != '/') continue;
            while (below.starts_with('/')) below.remove_prefix(1);
            // The leading slashes had to go first: joining an absolute path with "/" would discard
            // `home`. "$HOME/Desktop" thus gives `home` / "Desktop".
            return below.empty() ? home : home / std::string(below);
        }
        // A relative value is passed over and the scan goes on, so a later well-formed line can
        // still answer.
        if (value.starts_with('/')) return std::filesystem::path(std::string(value));
    }
    return std::nullopt;
}

}  // namespace

bool is_https_address(std::string_view address) { return address.size() > 7 && address.starts_with("https://"); }

// Plain http needs all three: the local studio's product, an origin that read_url_origin can read,
// and a loopback host. An address that cannot be read is refused.
bool may_open_address(const Product& product, std::string_view address) {
    if (is_https_address(address)) return true;
    if (!product.local_studio || !address.starts_with("http://")) return false;
    auto origin = read_url_origin(address);
    return origin && origin->is_loopback;
}

Result<std::string> site_link_address(const Product& product, Environment environment, const Game* game,
                                      std::string_view link, const std::optional<std::string>& slug) {
    std::string text;
    std::string site;
    if (game == nullptr) {
        text = product_link(product, link);
        site = environment_info(product.environments, environment).site;
    } else {
        // When game_link has no answer the text becomes "/", so the link leads to the root of the
        // game's site.
        text = game_link(*game, link).value_or("/");
        site = environment == Environment::staging && !game->site_staging.empty() ? game->site_staging : game->site;
    }
    // Text that may be opened as it stands is kept whole; anything else counts as a path. Nothing
    // is put between site and path, so one of them has to bring the slash.
    std::string address = may_open_address(product, text) ? text : site + text;
    if (slug) address = replace_all(std::move(address), "{slug}", *slug);
    // Checked again after the join and the slug, so the decision falls on the final address and
    // not on its parts.
    if (!may_open_address(product, address)) return refusal(std::string(link_unavailable_text));
    return address;
}

Result<std::string> url_link_address(const Product& product, std::string_view url) {
    if (!may_open_address(product, url)) return refusal(std::string(link_unavailable_text));
    return std::string(url);
}

Result<void> open_link(Result<std::string> address, const std::function<bool(std::string)>& open) {
    // TRY returns the error held in `address` before `open` is called.
    if (!open(TRY(std::move(address)))) return refusal(std::string(browser_failed_text));
    return {};
}

std::string escape_desktop_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                // The cast matters where char is signed: the bytes of multi-byte UTF-8 characters
                // are negative there and would be dropped as control characters.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) break;
                // Blanks before the value are not part of it when read back.
                if (c == ' ' && out.empty()) {
                    // Testing `out` and not the position also catches a blank behind dropped
                    // control characters. One "\s" is enough: two blanks and "a" become "\s a".
                    out += "\\s";
                    break;
                }
                out += c;
        }
    }
    return out;
}

std::string desktop_exec_argument(std::string_view argument) {
    // An empty argument has to be written as a pair of quotes, or it would vanish from the command
    // line.
    bool needs_quotes = argument.empty();
    for (char c : argument) needs_quotes = needs_quotes || is_reserved_in_exec(c);
    std::string out;
    if (needs_quotes) out += '"';
    for (char c : argument) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        // These four are all reserved characters, so an argument that holds one is already quoted.
        // For example, a$b 5% becomes "a\$b 5%%".
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (needs_quotes) out += '"';
    return out;
}

std::string desktop_entry_text(std::string_view name, std::string_view id, std::string_view program,
                               std::string_view working_folder) {
    // Exec is escaped twice, first as arguments and then, below, as a string value; a reader
    // undoes the two in reverse. A program /opt/a$b is "/opt/a\$b" after the first step and
    // "/opt/a\\$b" in the file, quotes included.
    std::string exec =
        desktop_exec_argument(program) + " " + desktop_exec_argument(fmt::format("mirelo://game/{}", id));
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={}\n"
        "Exec={}\n"
        "Path={}\n"
        "Icon={}\n"
        "Terminal=false\n",
        escape_desktop_string(name), escape_desktop_string(exec), escape_desktop_string(working_folder),
        launcher_icon_name);
}

bool is_game_shortcut_for(std::string_view entry, std::string_view program) {
    if (!entry.starts_with("[Desktop Entry]\n")) return false;
    // Equals the written line up to the id only because the deep link holds no reserved character;
    // a quoted link would put a quote mark before "mirelo:".
    const std::string start = "Exec=" + escape_desktop_string(desktop_exec_argument(program) + " mirelo://game/");
    for (std::size_t at = 0; at < entry.size();) {
        auto end = std::min(entry.find('\n', at), entry.size());
        auto line = entry.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("Exec=")) continue;
        if (!line.starts_with(start)) return false;
        auto id = line.substr(start.size());
        // all_of is true for an empty range, hence the separate test. Any further argument behind
        // the id brings a blank, which is not in the set, so such an entry is not recognised.
        return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        });
    }
    return false;
}

std::optional<std::filesystem::path> desktop_folder() {
    auto home = platform::environment_variable("HOME");
    if (!home || home->empty()) return std::nullopt;
    std::filesystem::path home_path(*home);
    // Nothing here checks that the folder exists; create_desktop_shortcut creates it when needed.
    return user_dirs_desktop(home_path).value_or(home_path / "Desktop");
}

std::string shortcut_program_path() {
    // Asked first because inside a running AppImage /proc/self/exe points into a temporary mount,
    // which is gone once the program ends; a shortcut needs the image file itself.
    if (auto appimage = platform::environment_variable("APPIMAGE"); appimage && !appimage->empty()) return *appimage;
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !program.empty()) return program.string();
    return "Mirelo Launcher";
}

Result<std::filesystem::path> create_desktop_shortcut(std::string_view name, std::string_view id) {
    auto folder = desktop_folder();
    if (!folder) return refusal(std::string(no_desktop_folder_text));
    if (auto made = platform::create_directories(*folder); !made) {
        // Copied out before the error is moved from on the next line. Here the error's own text
        // becomes the player's sentence.
        std::string sentence = made.error().text();
        return std::unexpected(CoreError(std::move(made).error()).with_player_sentence(std::move(sentence)));
    }

    std::string base = folder_name_for(name);
    if (base.empty()) base = std::string(id);
    auto file = *folder / (base + ".desktop");
    std::string program = shortcut_program_path();
    auto working = std::filesystem::path(program).parent_path();
    // The bare fallback name of shortcut_program_path has no parent folder; "." keeps the Path key
    // from being empty.
    std::string text = desktop_entry_text(name, id, program, working.empty() ? "." : working.string());
    // The writer's own failure, as the shortcut program's would be.
    if (auto written = platform::write_file_atomic(file, text); !written) {
        return std::unexpected(
            CoreError(std::move(written).error()).with_player_sentence(std::string(shortcut_failed_text)));
    }
    // Desktops start only entries that are marked executable.
    if (auto marked = platform::make_executable(file); !marked) {
        return std::unexpected(
            CoreError(std::move(marked).error()).with_player_sentence(std::string(shortcut_failed_text)));
    }
    return file;
}

}  // namespace mirelo::desktop
