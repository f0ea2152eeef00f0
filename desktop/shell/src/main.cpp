// gatewright: the launcher's window around the desktop program.
#include <gtk/gtk.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app_state.h"
#include "command.h"
#include "gtk_port.h"
#include "install/journal.h"
#include "json/reader.h"
#include "launcher_removal.h"
#include "local/folders.h"
#include "local/log.h"
#include "page_dump.h"
#include "platform/process.h"
#include "product/product.h"
#include "single_instance.h"
#include "window_events.h"

namespace mirelo::shell {

namespace {

[[noreturn]] void fail_start(std::string_view cause) {
    std::fprintf(stderr, "build the launcher: %.*s\n", static_cast<int>(cause.size()), cause.data());
    std::fflush(stderr);
    _exit(1);
}

// Games whose last swap was cut short are finished before anything else runs.
void recover_interrupted_swaps(desktop::AppState& state) {
    std::lock_guard lock(state.core_lock);
    for (const Game& game : catalogue_games(state.core)) {
        (void)replay_swap_journal(game_folder(state.core.settings, game));
    }
}

void invoke_command(const std::shared_ptr<desktop::AppState>& state, std::string name, std::string args_json,
                    std::function<void(bool, std::string)> settle) {
    json::Reader reader(args_json);
    auto args = reader.read_value();
    if (!args || !reader.finish()) {
        settle(false, "The command's arguments are not valid JSON");
        return;
    }
    desktop::invoke(state, std::move(name), std::move(*args), [settle](desktop::CommandAnswer answer) {
        if (answer) {
            settle(true, std::move(answer->text));
        } else {
            settle(false, std::move(answer.error()));
        }
    });
}

[[noreturn]] void run_app(int argc, char** argv) {
    const Product& own = product();
    // The desktop entry and the window manager find the program by these.
    g_set_prgname("gatewright");
    g_set_application_name(own.name.c_str());
    gdk_set_program_class("gatewright");
    platform::ignore_broken_pipes();

    std::vector<std::string> arguments(argv, argv + argc);
    desktop::StartOptions options = desktop::parse_start_options(arguments);
    if (auto applied = desktop::apply_start_options(options); !applied) {
        fail_start(applied.error().display());
    }

    // The state and the port know each other; the handlers reach the state
    // through this pointer, which is set before the loop runs.
    std::shared_ptr<desktop::AppState> state;
    ShellEvents events;
    events.invoke = [&state](std::string name, std::string args_json, std::function<void(bool, std::string)> settle) {
        invoke_command(state, std::move(name), std::move(args_json), std::move(settle));
    };
    events.close_requested = [&state] { return on_close_requested(state); };
    events.focus_lost = [&state] { save_window_geometry(state); };
    events.page_error = [](std::string text) { append_log("page error: " + text); };
    events.tray = [&state](std::string_view id) { on_tray_item(*state, id); };

    auto port = std::make_shared<GtkPort>(std::move(events));
    state = desktop::make_app_state(options, port);

    // Registered first: a later start hands its line over here and ends
    // before anything of the window exists. Without the guard the program
    // stops: two windows over one data folder would go unnoticed.
    {
        auto instance_options = desktop::default_instance_options();
        if (!instance_options) fail_start(fmt::format("{}", fmt::join(instance_options.error().cause_texts(), ": ")));
        auto started = desktop::start_single_instance(
            *instance_options, desktop::this_start(argc, argv), [state, port](desktop::SecondStart start) {
                port->run_on_main(
                    [state, port, arguments = std::move(start.arguments)] { on_second_start(*state, arguments); });
            });
        if (!started) fail_start(fmt::format("{}", fmt::join(started.error().cause_texts(), ": ")));
        if (!started->instance) _exit(0);
        // The state's hand-over owns the claim from here: an update
        // frees it from its own thread just before the new launcher starts.
        std::shared_ptr<desktop::SingleInstance> claim = std::move(started->instance);
        state->set_instance_release([claim]() mutable { claim.reset(); });
    }

    if (!gtk_init_check(&argc, &argv)) fail_start("no display to open the window on");
    std::string cause;
    if (!port->build_window(own.name, cause)) fail_start(cause);
    if (auto fit = saved_window_fit(*state)) port->place_window(*fit);
    port->open_window();
    port->build_tray(own.launcher_name);
    recover_interrupted_swaps(*state);
#ifdef MIRELO_TEST_HOOKS
    // Only the build for the local studio: its window test reads the page and
    // its benchmark the first paint. The player's program reads neither.
    if (const char* dump = g_getenv("GATEWRIGHT_TEST_PAGE_DUMP"); dump && *dump) start_page_dump(*port, dump);
    if (const char* mark = g_getenv("GATEWRIGHT_TEST_PAINT_MARK"); mark && *mark) start_paint_mark(*port, mark);
#endif

    int code = port->run();
    // A removal the player confirmed deletes the launcher only now that its window is gone.
    desktop::finish_launcher_removal(*state);
    std::fflush(nullptr);
    // Command threads may still hold the state; nothing is saved on the way
    // out, and tearing down WebKit would only wait on them.
    _exit(code);
}

}  // namespace

}  // namespace mirelo::shell

int main(int argc, char** argv) { mirelo::shell::run_app(argc, argv); }
