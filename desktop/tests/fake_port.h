#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "port.h"

namespace mirelo::desktop {

// Records what the program asked of the window system; the window's state is
// plain fields a test may set. Main-thread work runs at once on the caller.
class FakePort : public Port {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    void emit(std::string_view event, std::string payload_json) override {
        if (on_emit) on_emit(event, payload_json);
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload_json)});
        changed_.notify_all();
    }
    void show_window() override { record("show"); }
    void hide_window() override { record("hide"); }
    void focus_window() override { record("focus"); }
    void minimize_window() override { record("minimize"); }
    void unminimize_window() override { record("unminimize"); }
    bool window_minimized() override { return minimized; }
    bool window_visible() override { return visible; }
    bool window_focused() override { return focused; }
    std::optional<WindowPlace> window_place() override { return place; }
    void set_window_title(std::string title) override { record("title " + title); }
    std::vector<MonitorRect> monitors() override { return {}; }
    void set_tray_pause_item(std::string text, bool enabled) override {
        record("tray-item " + text + (enabled ? " on" : " off"));
    }
    void set_tray_tooltip(std::string text) override { record("tooltip " + text); }
    void notify(std::string title, std::string body) override { record("notify " + title + ": " + body); }
    bool open_address(std::string address) override {
        record("open " + address);
        if (can_open && on_open) on_open(address);
        return can_open;
    }
    void pick_folder(std::string, std::optional<std::string>,
                     std::function<void(std::optional<std::string>)> done) override {
        done(std::nullopt);
    }
    void exit(int code) override { record("exit " + std::to_string(code)); }
    void run_on_main(std::function<void()> work) override { work(); }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Waits until `count` events named `name` arrived; false after 20 s.
    bool wait_for_events(std::string_view name, std::size_t count = 1) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_of(name) >= count; });
    }
    // Waits until `count` events of any name arrived; false after 20 s.
    bool wait_for_events_total(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
    }
    // Waits until a call equal to `call` was recorded; false after 20 s.
    bool wait_for_call(std::string_view call) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& each : calls_) {
                if (each == call) return true;
            }
            return false;
        });
    }

    // Atomic, since a task's thread may ask while the test sets them.
    std::atomic<bool> minimized = false;
    std::atomic<bool> visible = true;
    std::atomic<bool> focused = true;
    std::optional<WindowPlace> place;
    std::atomic<bool> can_open = true;
    // Plays the desktop's handler of an opened address.
    std::function<void(const std::string& address)> on_open;
    // Runs on the emitting thread before the event is recorded.
    std::function<void(std::string_view event, const std::string& payload)> on_emit;

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }
    std::size_t count_of(std::string_view name) const {
        std::size_t count = 0;
        for (const auto& each : events_) count += each.name == name;
        return count;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Event> events_;
    std::vector<std::string> calls_;
};

}  // namespace mirelo::desktop
