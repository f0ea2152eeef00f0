#pragma once

// Links that leave the launcher's window, and a game's shortcut on the
// desktop: a freedesktop desktop entry that starts the launcher with the
// game's deep link.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "product/product.h"
#include "records/catalogue.h"
#include "records/settings.h"

namespace mirelo::desktop {

inline constexpr std::string_view link_unavailable_text = "That link isn't available.";
inline constexpr std::string_view browser_failed_text = "Couldn't open your web browser.";
inline constexpr std::string_view no_desktop_folder_text = "Couldn't find the desktop folder.";
inline constexpr std::string_view shortcut_failed_text = "Couldn't create the shortcut.";

// The launcher's icon in the icon theme, as its own desktop entry names it.
inline constexpr std::string_view launcher_icon_name = "gatewright";

// More than 7 bytes, the first 8 exactly "https://".
bool is_https_address(std::string_view address);

// Whether a link may open `address`: https; for the local studio's product
// also "http://" to this computer's loopback, where its site runs.
bool may_open_address(const Product& product, std::string_view address);

// The address of a named link: the product's (no game) or the game's, a path
// joined to the running environment's site (the game's staging site when it
// has one), "{slug}" replaced by `slug`; link_unavailable_text unless
// may_open_address allows the result.
Result<std::string> site_link_address(const Product& product, Environment environment, const Game* game,
                                      std::string_view link, const std::optional<std::string>& slug);

// An address the page holds, as may_open_address allows.
Result<std::string> url_link_address(const Product& product, std::string_view url);

// Hands a checked address to `open` (the window system's opener); an error
// with the player's text when it was refused or could not be opened.
Result<void> open_link(Result<std::string> address, const std::function<bool(std::string)>& open);

// A value of a desktop entry's string key: "\\", "\n", "\t" and "\r"
// escaped, a leading blank as "\s", other control characters left out, so
// that no text can end the line or start another key.
std::string escape_desktop_string(std::string_view text);

// One argument of the Exec key before the string escaping: quoted when it
// holds a reserved character, with "\"", "`", "$" and "\\" escaped inside
// the quotes, and every "%" doubled.
std::string desktop_exec_argument(std::string_view argument);

// The whole desktop entry that starts `program` with the game's deep link,
// with the launcher's icon.
std::string desktop_entry_text(std::string_view name, std::string_view id, std::string_view program,
                               std::string_view working_folder);

// Whether a desktop entry is a game's shortcut as create_desktop_shortcut
// writes it for `program`: its first Exec line starts `program` with a
// game's deep link.
bool is_game_shortcut_for(std::string_view entry, std::string_view program);

// The user's desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs in the
// configuration folder, else ~/Desktop; none without a home.
std::optional<std::filesystem::path> desktop_folder();

// APPIMAGE when set and not empty, else the running program, else
// "Mirelo Launcher".
std::string shortcut_program_path();

// Writes "{folder name of the game's name, or its id}.desktop" in the
// desktop folder and answers its path; an error with the player's text.
Result<std::filesystem::path> create_desktop_shortcut(std::string_view name, std::string_view id);

}  // namespace mirelo::desktop
