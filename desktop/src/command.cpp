/*
 * Holds the table that maps each command name to a body, and runs the body that a page call names.
 * invoke finds the row, then run wraps the arguments in CommandArgs, calls the body and turns an
 * error into the player's sentence; settle receives the result, on the calling thread or on a
 * detached one as the row says. Many bodies only read their arguments and hand over to a function
 * elsewhere. They share one AppState, and the bodies here that use state.core take core_lock
 * first, because several commands can run at once.
 */
#include "command.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/status.h"
#include "app/update_check.h"
#include "app_state.h"
#include "command_args.h"
#include "folder_commands.h"
#include "folder_settings.h"
#include "game_lookup.h"
#include "game_watch.h"
#include "install_control.h"
#include "install_task.h"
#include "json/writer.h"
#include "launcher_removal.h"
#include "outside_commands.h"
#include "player_errors.h"
#include "product/product.h"
#include "shortcut.h"
#include "sign_in.h"
#include "single_instance.h"
#include "views.h"

namespace mirelo {

// assets/logo.svg and assets/mark.svg, embedded at build time.
std::string_view desktop_logo_svg();
std::string_view desktop_mark_svg();

}  // namespace mirelo

namespace mirelo::desktop {

namespace {

// The emblem on its tile, and the emblem alone with its letter cut out.
const std::string_view product_logo = desktop_logo_svg();
const std::string_view product_mark = desktop_mark_svg();

// The answer of commands that have no value to give. Bodies return a copy, so run may move out of
// the one it gets.
const JsonText null_json{"null"};

using Body = CommandResult (*)(AppState&, const CommandArgs&);

// One row of the table. The body is a plain function pointer, so it carries no state of its own
// and works from the AppState and arguments it is given.
struct Command {
    std::string_view name;
    bool runs_on_main;
    Body body;
};

// Uses nothing from AppState, so it takes no lock.
CommandResult get_product(AppState&, const CommandArgs&) {
    json::Writer out;
    out.begin_object();
    out.key("product");
    out.value(product_to_json(product()));
    out.key("logo");
    out.string(product_logo);
    out.key("mark");
    out.string(product_mark);
    out.end_object();
    return JsonText{out.take()};
}

// run builds the answer only after exit returns, so the promise settles after the request to quit,
// not before it.
CommandResult quit_app(AppState& state, const CommandArgs&) {
    state.port->exit(0);
    return null_json;
}

// Both texts are read before the port is called, so a call lacking either one shows no
// notification.
CommandResult notify_user(AppState& state, const CommandArgs& args) {
    auto title = TRY(args.text("title"));
    auto body = TRY(args.text("body"));
    state.port->notify(std::move(title), std::move(body));
    return null_json;
}

CommandResult get_view(AppState& state, const CommandArgs&) {
    return JsonText{write_view_json(build_launcher_view(state))};
}

CommandResult refresh(AppState& state, const CommandArgs&) {
    return JsonText{write_view_json(refresh_launcher(state))};
}

// Adapts a function that takes only the state to the Body signature. The arguments are not looked
// at, so keys the page sends are ignored.
CommandResult sign_in_command(AppState& state, const CommandArgs&) { return sign_in(state); }

CommandResult cancel_sign_in_command(AppState& state, const CommandArgs&) { return cancel_sign_in(state); }

CommandResult sign_out_command(AppState& state, const CommandArgs&) {
    {
        // The inner block releases core_lock before the view is built; get_view also calls
        // build_launcher_view without holding it.
        std::lock_guard lock(state.core_lock);
        sign_out(state.core);
    }
    return JsonText{write_view_json(build_launcher_view(state))};
}

CommandResult server_status(AppState& state, const CommandArgs& args) {
    auto id = TRY(args.text("game"));
    // The record is looked up before core_lock is taken, the same order as in
    // check_update_command.
    auto game = TRY(find_game_record(state, id));
    std::lock_guard lock(state.core_lock);
    auto status = TRY(account_status(state.core, game));
    return JsonText{json::to_text(status_to_json(status))};
}

// A key that is absent or null leaves its field none, so {"autoUpdate":true} fills one field and
// leaves the other two empty. A wrongly typed value returns before save_settings is called, so no
// part of the change is passed on.
CommandResult save_settings_command(AppState& state, const CommandArgs& args) {
    SettingsChange change;
    change.bandwidth_limit = TRY(args.optional_count("bandwidthLimit"));
    change.auto_update = TRY(args.optional_flag("autoUpdate"));
    change.close_quits = TRY(args.optional_flag("closeQuits"));
    return save_settings(state, change);
}

CommandResult check_update_command(AppState& state, const CommandArgs& args) {
    auto id = TRY(args.text("game"));
    auto game = TRY(find_game_record(state, id));
    std::lock_guard lock(state.core_lock);
    auto update = TRY(check_update(state.core, game));
    // The channel's notes are an update's only when there is one to take;
    // otherwise they describe the build already installed.
    if (!update.needed) {
        // Notes the check already gave for the installed build win over the channel's. With
        // installed_notes none and notes "A", the answer has installed_notes "A"; with
        // installed_notes "B" it keeps "B" and "A" is dropped.
        if (!update.installed_notes) update.installed_notes = std::move(update.notes);
        // Needed after the move as well, because a moved-from std::optional still counts as
        // holding a value.
        update.notes.reset();
    }
    return JsonText{update_check_text(update, json::Style::compact)};
}

CommandResult pause_install_command(AppState& state, const CommandArgs& args) {
    return pause_install(state, TRY(args.flag("paused")));
}

CommandResult cancel_install_command(AppState& state, const CommandArgs&) { return cancel_install(state); }

CommandResult rollback_command(AppState& state, const CommandArgs& args) {
    return rollback(state, TRY(args.text("game")));
}

CommandResult uninstall_command(AppState& state, const CommandArgs& args) {
    return uninstall(state, TRY(args.text("game")));
}

CommandResult launch_command(AppState& state, const CommandArgs& args) { return launch(state, TRY(args.text("game"))); }

// Arguments are checked in the order they are read, so when both are missing the refusal names
// game.
CommandResult move_game_command(AppState& state, const CommandArgs& args) {
    auto game = TRY(args.text("game"));
    auto parent = TRY(args.text("parent"));
    return move_game(state, game, parent);
}

CommandResult clear_chunks_command(AppState& state, const CommandArgs& args) {
    return clear_chunks(state, TRY(args.text("game")));
}

CommandResult take_deep_link(AppState& state, const CommandArgs&) {
    std::optional<DeepLink> link;
    {
        std::lock_guard lock(state.pending_deep_link_lock);
        // Reads and clears the link in one step under the lock, so two calls at once cannot both
        // receive the same link.
        link = std::exchange(state.pending_deep_link, std::nullopt);
    }
    if (!link) return null_json;
    return JsonText{json::to_compact_string(deep_link_text(*link))};
}

CommandResult remove_launcher_command(AppState& state, const CommandArgs& args) {
    // Both flags are required and have no default: leaving one out refuses the call before
    // remove_launcher is reached.
    auto keep_games = TRY(args.flag("keepGames"));
    auto delete_saves = TRY(args.flag("deleteSaves"));
    return remove_launcher(state, keep_games, delete_saves);
}

// An absent or null game is passed on as none rather than refused.
CommandResult news_command(AppState& state, const CommandArgs& args) {
    return news(state, TRY(args.optional_text("game")));
}

CommandResult leaderboard_command(AppState& state, const CommandArgs& args) {
    auto game = TRY(args.text("game"));
    auto mode = TRY(args.text("mode"));
    return leaderboard(state, game, mode);
}

// Every key but game may be left out, and its field is then none. The first bad value ends the
// call before save_game_settings sees any of the fields.
CommandResult save_game_settings_command(AppState& state, const CommandArgs& args) {
    GameSettingsChange change;
    change.game = TRY(args.text("game"));
    change.channel = TRY(args.optional_text("channel"));
    change.install_dir = TRY(args.optional_text("installDir"));
    change.install_parent = TRY(args.optional_text("installParent"));
    change.last = TRY(args.optional_flag("last"));
    change.pinned = TRY(args.optional_flag("pinned"));
    change.auto_update = TRY(args.optional_flag("autoUpdate"));
    change.follow_auto_update = TRY(args.optional_flag("followAutoUpdate"));
    change.update_held = TRY(args.optional_flag("updateHeld"));
    return save_game_settings(state, change);
}

CommandResult start_install_command(AppState& state, const CommandArgs& args) {
    auto game = TRY(args.text("game"));
    auto verify = TRY(args.flag("verify"));
    return start_install(state, game, verify);
}

CommandResult open_site_command(AppState& state, const CommandArgs& args) {
    auto link = TRY(args.text("link"));
    auto game = TRY(args.optional_text("game"));
    auto slug = TRY(args.optional_text("slug"));
    return open_site(state, link, game, slug);
}

CommandResult answer_legacy_command(AppState& state, const CommandArgs& args) {
    return answer_legacy(state, TRY(args.flag("remove")));
}

CommandResult open_folder_command(AppState& state, const CommandArgs& args) {
    auto which = TRY(args.text("which"));
    auto game = TRY(args.optional_text("game"));
    return open_folder(state, which, std::move(game));
}

CommandResult choose_folders_command(AppState& state, const CommandArgs& args) {
    FolderChoice choice;
    choice.library = TRY(args.optional_text("library"));
    choice.data = TRY(args.optional_text("data"));
    choice.keep = TRY(args.flag("keep"));
    return choose_folders(state, choice);
}

CommandResult make_shortcut_command(AppState& state, const CommandArgs& args) {
    return make_shortcut(state, TRY(args.text("game")));
}

CommandResult open_url_command(AppState& state, const CommandArgs& args) {
    return open_url(state, TRY(args.text("url")));
}

CommandResult check_launcher_update_command(AppState& state, const CommandArgs&) {
    return check_launcher_update(state);
}

CommandResult install_launcher_update_command(AppState& state, const CommandArgs&) {
    return install_launcher_update(state);
}

// Names for the runs_on_main column, so that a row does not show a bare true or false.
constexpr bool main_thread = true;
constexpr bool own_thread = false;

// The page calls commands by these strings, so renaming a row breaks its callers. invoke takes the
// first match, so a repeated name would leave the later row unreachable. Rows marked main_thread
// run inside invoke and hold up its caller until they finish, so their bodies must stay short. The
// array lasts as long as the program, which lets a command thread keep a pointer to its row.
constexpr Command commands[] = {
    {"get_product", main_thread, get_product},
    {"get_view", own_thread, get_view},
    {"refresh", own_thread, refresh},
    {"sign_in", own_thread, sign_in_command},
    {"cancel_sign_in", own_thread, cancel_sign_in_command},
    {"sign_out", own_thread, sign_out_command},
    {"server_status", own_thread, server_status},
    {"news", own_thread, news_command},
    {"leaderboard", own_thread, leaderboard_command},
    {"save_settings", own_thread, save_settings_command},
    {"save_game_settings", own_thread, save_game_settings_command},
    {"check_update", own_thread, check_update_command},
    {"start_install", own_thread, start_install_command},
    {"pause_install", own_thread, pause_install_command},
    {"cancel_install", own_thread, cancel_install_command},
    {"rollback", own_thread, rollback_command},
    {"uninstall", own_thread, uninstall_command},
    {"launch", own_thread, launch_command},
    {"open_site", own_thread, open_site_command},
    {"answer_legacy", own_thread, answer_legacy_command},
    {"open_folder", own_thread, open_folder_command},
    {"check_launcher_update", own_thread, check_launcher_update_command},
    {"install_launcher_update", own_thread, install_launcher_update_command},
    {"move_game", own_thread, move_game_command},
    {"choose_folders", own_thread, choose_folders_command},
    {"clear_chunks", own_thread, clear_chunks_command},
    {"make_shortcut", own_thread, make_shortcut_command},
    {"open_url", own_thread, open_url_command},
    {"take_deep_link", own_thread, take_deep_link},
    {"notify_user", main_thread, notify_user},
    {"quit_app", main_thread, quit_app},
    {"remove_launcher", own_thread, remove_launcher_command},
};

// The one place a command's error becomes the player's sentence.
CommandAnswer run(const Command& command, AppState& state, const json::Value& args) {
    // Folds two kinds of failure into one result, an error the body returns and an exception it
    // throws, so that both are worded by the same call below. Without the catch, an exception on a
    // command thread would end the process, since nothing further up that thread catches it.
    auto result = [&]() -> CommandResult {
        try {
            // The temporary CommandArgs refers to the row's name and to args without copying them;
            // both outlive the call.
            return command.body(state, CommandArgs(command.name, args));
        } catch (const std::exception& error) {
            // The page's promise must still settle.
            return std::unexpected(CoreError::message(error.what()).with_context("unexpected failure"));
        }
    }();
    if (!result) return std::unexpected(command_error_text(command.name, result.error()));
    return std::move(*result);
}

}  // namespace

// Filled on the first call and kept from then on; C++ runs that fill once even when threads race
// for it. The views point at the table's string literals, so they stay valid.
const std::vector<std::string_view>& command_names() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const auto& command : commands) all.push_back(command.name);
        return all;
    }();
    return names;
}

void invoke(const std::shared_ptr<AppState>& state, std::string name, json::Value args, Settle settle) {
    // Compares the name member of each row in turn. No match gives the end pointer, which must be
    // ruled out before it is followed.
    const auto* command = std::ranges::find(commands, std::string_view(name), &Command::name);
    if (command == std::end(commands)) {
        settle(std::unexpected(fmt::format("Command {} not found", name)));
        return;
    }
    if (command->runs_on_main) {
        settle(run(*command, *state, args));
        return;
    }
    // The task owns what it needs after invoke has returned: a shared_ptr that keeps AppState
    // alive, the moved arguments, and a pointer into the static table. settle is copied, not
    // moved, because the catch below still needs it when the thread cannot start.
    auto task = [state, command, args = std::move(args), settle]() { settle(run(*command, *state, args)); };
    try {
        // Nothing joins the thread, so settle is how its outcome gets back. std::thread throws
        // std::system_error when it cannot start one; the task has not run then, so the catch does
        // not settle a second time. Errors from the body never arrive here, as they arise on the
        // other thread.
        std::thread(std::move(task)).detach();
    } catch (const std::system_error& error) {
        settle(std::unexpected(
            user_message(platform::SystemError::from_code("start a command thread", error.code().value()))));
    }
}

}  // namespace mirelo::desktop
