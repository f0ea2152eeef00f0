#pragma once

// The desktop program's one state, shared by every command, handler and task.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core_app.h"
#include "auth/browser_sign_in.h"
#include "base/result.h"
#include "deep_link.h"
#include "fair_mutex.h"
#include "install/control.h"
#include "launcher_removal.h"
#include "local/environment_choice.h"
#include "port.h"
#include "self_update.h"

namespace mirelo::desktop {

// What the program's command line asks for.
struct StartOptions {
    EnvironmentChoice environment = EnvironmentChoice::keep;
    // The path following the first --token-file.
    std::optional<std::string> token_file;
    // The first argument that is a deep link.
    std::optional<DeepLink> deep_link;

    friend bool operator==(const StartOptions&, const StartOptions&) = default;
};

// `arguments` as the process got them, program path first.
StartOptions parse_start_options(const std::vector<std::string>& arguments);

// Sets <envPrefix>_TOKEN_FILE when the options name a file. Changing the
// environment is unsafe once other threads run: call it before any starts.
[[nodiscard]] Result<void> apply_start_options(const StartOptions& options);

// An optional text behind a mutex of its own; each use holds it for one step.
class Slot {
public:
    std::optional<std::string> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(std::optional<std::string> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // Puts `value` in when the slot is empty; otherwise answers what it holds.
    std::optional<std::string> claim(const std::string& value) {
        std::lock_guard lock(mutex_);
        if (value_) return value_;
        value_ = value;
        return std::nullopt;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> value_;
};

// The refusal for a game whose folder a move is copying.
inline constexpr std::string_view moving_refusal = "Wait for the move to finish.";

// Lock order: core, then installing_id, then running; core, then
// install_control. Nothing takes core while it holds another of these.
// Always made shared (make_app_state): background tasks keep their own reference.
struct AppState : std::enable_shared_from_this<AppState> {
    AppState(CoreApp loaded, std::shared_ptr<Port> window_system)
        : core(std::move(loaded)), close_quits(core.settings.close_quits), port(std::move(window_system)) {}

    // The core lock: taken first come, first served; an install holds it for
    // its whole run.
    FairMutex core_lock;
    CoreApp core;

    std::mutex install_control_lock;
    std::shared_ptr<InstallControl> install_control = std::make_shared<InstallControl>();

    Slot installing_id;
    Slot installing_name;
    // A game's watcher keeps its own reference.
    std::shared_ptr<Slot> running = std::make_shared<Slot>();

    std::mutex sign_in_cancel_lock;
    std::shared_ptr<CancelSignal> sign_in_cancel;

    std::mutex pending_deep_link_lock;
    std::optional<DeepLink> pending_deep_link;

    // Games whose folder a move is copying without the core lock; nothing
    // else may touch those folders until the move ends.
    bool is_moving(std::string_view game_id) const {
        std::lock_guard lock(moving_lock);
        return moving.contains(game_id);
    }
    // False when the game is already being moved.
    bool start_moving(const std::string& game_id) {
        std::lock_guard lock(moving_lock);
        return moving.insert(game_id).second;
    }
    void stop_moving(std::string_view game_id) {
        std::lock_guard lock(moving_lock);
        if (auto found = moving.find(game_id); found != moving.end()) moving.erase(found);
    }
    mutable std::mutex moving_lock;
    std::set<std::string, std::less<>> moving;

    std::atomic<bool> offline{false};
    std::atomic<bool> close_quits;

    // The tray's item and icon are the shell's; the program reaches them here.
    std::shared_ptr<Port> port;

    // The running environment's self-updater over the client's connections;
    // tests point it at a local feed.
    std::function<Result<SelfUpdater>(Environment, std::shared_ptr<HttpClient>)> build_updater =
        [](Environment environment, std::shared_ptr<HttpClient> http) {
            return build_self_updater(product(), environment, std::move(http));
        };

    // The shell hands over how to give up the single-instance claim, so that
    // an updated launcher started in this one's place can take it.
    void set_instance_release(std::function<void()> release) {
        std::lock_guard lock(instance_release_lock);
        instance_release = std::move(release);
    }
    // Runs the hand-over once; later calls and a program without one do nothing.
    void release_instance() {
        std::function<void()> release;
        {
            std::lock_guard lock(instance_release_lock);
            release = std::exchange(instance_release, nullptr);
        }
        if (release) release();
    }
    std::mutex instance_release_lock;
    std::function<void()> instance_release;

    // The removal the player confirmed, carried out once the window has closed.
    std::mutex removal_lock;
    std::optional<LauncherRemoval> pending_removal;
};

// The core object loaded for the options, and the state around it. Shared:
// each command thread keeps it alive, so one that outlives the event loop
// still finds it (the shell ends the process with _exit after the loop).
std::shared_ptr<AppState> make_app_state(const StartOptions& options, std::shared_ptr<Port> port,
                                         CoreServices services = {});

}  // namespace mirelo::desktop
