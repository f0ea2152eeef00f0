#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "install/control.h"

namespace mirelo::parallel {

// What a failed task does to the tasks not yet started: true stops them.
using StopRule = bool (*)(const CoreError&);

// Every task runs, whatever the others gave.
inline bool run_all(const CoreError&) { return false; }
// No task starts once one has failed.
inline bool stop_on_first_failure(const CoreError&) { return true; }
// No task starts once one has failed for want of a connection after all its
// attempts (a fetch gives a transport error only then): a server that cannot
// be reached would fail every later task as slowly. Any other failure, a bad
// object, lets the rest run.
inline bool stop_on_connection_failure(const CoreError& error) {
    const auto* http = error.find<HttpError>();
    return http != nullptr && (http->kind == HttpError::Kind::connect || http->kind == HttpError::Kind::timeout);
}

struct Options {
    // At most this many tasks run at once; with one, they run on the calling thread.
    std::size_t workers = 1;
    StopRule stop = run_all;
    // Looked at before each task starts and before each result is taken;
    // none for work that cannot be paused or cancelled.
    const InstallControl* control = nullptr;
};

namespace detail {

inline constexpr std::chrono::milliseconds pause_step{200};

// A task's exception becomes its error: a worker must never end the program.
template <class Run>
auto guarded(Run&& run) -> decltype(run()) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return std::unexpected(CoreError::message("out of memory"));
    } catch (const std::exception& error) {
        return std::unexpected(CoreError::message(error.what()));
    } catch (...) {
        return std::unexpected(CoreError::message("a task failed"));
    }
}

template <class Task>
constexpr bool takes_index = std::is_invocable_v<Task&, std::size_t>;

template <class Task>
struct TaskTypes {
    using Function = std::invoke_result_t<Task&>;  // what a worker runs its tasks with
    using Answer = std::invoke_result_t<Function&, std::size_t>;
};
template <class Task>
requires takes_index<Task>
struct TaskTypes<Task> {
    using Function = Task;
    using Answer = std::invoke_result_t<Task&, std::size_t>;
};

}  // namespace detail

// Runs task(index) for every index below `count`, started in index order on
// at most options.workers threads, and hands each result to take(index,
// result) on the calling thread in task order, as soon as it and every one
// before it are in. `task` is either that function, called on many threads at
// once, or a function that makes it, called once on each worker, so what a
// worker keeps from task to task lives in what it makes.
//
// While paused, no task starts and no result is taken. Once cancelled, a task
// not yet started gets Cancelled without running, and the taking ends. A
// failed task stops new tasks when the stop rule says so; an error from take
// stops them and ends the taking; no task starts once the taking has ended.
// A task that throws fails with the exception as its error.
//
// Returns once every started task has ended: the error take returned, else
// the failure that came first (a task's, or the cancel the taking saw), else
// success. take may move a result's value out; a failure it does not return
// stays in place for the run's answer.
template <class Task, class Take>
[[nodiscard]] Result<void> run_tasks(std::size_t count, const Options& options, Task&& task, Take&& take) {
    using Types = detail::TaskTypes<std::remove_reference_t<Task>>;
    using Answer = typename Types::Answer;
    if (count == 0) return {};

    const InstallControl* control = options.control;
    std::vector<std::optional<Answer>> results(count);
    std::mutex mutex;  // guards the results and the fields below it
    std::condition_variable changed;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> is_stopping{false};
    std::size_t workers_left = 0;
    std::optional<std::size_t> failed_first;
    bool was_cancel_first = false;

    // Runs one claimed task; false when the run stopped during a pause.
    auto run_one = [&](auto& function, std::size_t index) {
        bool was_paused = false;
        while (control != nullptr && control->paused && !control->cancel && !is_stopping) {
            was_paused = true;
            std::this_thread::sleep_for(detail::pause_step);
        }
        if (was_paused && is_stopping) return false;
        Answer answer = control != nullptr && control->cancel
                            ? Answer(std::unexpected(CoreError(Cancelled{})))
                            : detail::guarded([&]() -> Answer { return function(index); });
        std::lock_guard lock(mutex);
        if (!answer) {
            if (!failed_first && !was_cancel_first) failed_first = index;
            if (options.stop(answer.error())) is_stopping = true;
        }
        results[index].emplace(std::move(answer));
        changed.notify_all();
        return true;
    };
    // Calls body with what this thread runs its tasks with: the task itself,
    // or one made at its first task and kept for the rest.
    auto with_function = [&](auto&& body) {
        if constexpr (detail::takes_index<std::remove_reference_t<Task>>) {
            body(task);
        } else {
            std::optional<typename Types::Function> own;
            auto made = [&](std::size_t index) -> Answer {
                if (!own) own.emplace(task());
                return (*own)(index);
            };
            body(made);
        }
    };
    auto worker = [&] {
        with_function([&](auto& function) {
            while (!is_stopping) {
                std::size_t index = next++;
                if (index >= count || !run_one(function, index)) break;
            }
        });
        std::lock_guard lock(mutex);
        --workers_left;
        changed.notify_all();
    };

    std::vector<std::jthread> threads;
    if (const std::size_t wanted = std::min(options.workers, count); wanted > 1) {
        threads.reserve(wanted);
        for (std::size_t i = 0; i < wanted; ++i) {
            try {
                std::lock_guard lock(mutex);
                threads.emplace_back(worker);
                ++workers_left;
            } catch (const std::system_error&) {
                break;  // the workers made so far do the work
            }
        }
    }
    // Stops the workers before they are joined, however the taking ends.
    struct StopOnExit {
        std::atomic<bool>& is_stopping;
        ~StopOnExit() { is_stopping = true; }
    } stop_on_exit{is_stopping};

    Result<void> taken;
    // `run_here` runs a task on this thread just before it is taken, when no
    // worker thread does.
    auto take_all = [&](auto&& run_here) {
        for (std::size_t index = 0; index < count; ++index) {
            if (control != nullptr) {
                while (control->paused && !control->cancel) std::this_thread::sleep_for(detail::pause_step);
                if (control->cancel) {
                    std::lock_guard lock(mutex);
                    if (!failed_first) was_cancel_first = true;
                    is_stopping = true;
                    return;
                }
            }
            run_here(index);
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return results[index].has_value() || workers_left == 0; });
            if (!results[index]) return;
            lock.unlock();
            taken = take(index, *results[index]);
            if (!taken) return;
        }
    };
    if (threads.empty()) {
        with_function([&](auto& function) {
            take_all([&](std::size_t index) {
                if (!is_stopping) (void)run_one(function, index);
            });
        });
    } else {
        take_all([](std::size_t) {});
    }
    is_stopping = true;
    for (auto& thread : threads) thread.join();

    if (!taken) return taken;
    if (was_cancel_first) return std::unexpected(CoreError(Cancelled{}));
    if (failed_first) return std::unexpected(std::move(results[*failed_first]->error()));
    return {};
}

// As above, with results taken by no one: the run answers the failure that
// came first.
template <class Task>
[[nodiscard]] Result<void> run_tasks(std::size_t count, const Options& options, Task&& task) {
    using Answer = typename detail::TaskTypes<std::remove_reference_t<Task>>::Answer;
    return run_tasks(count, options, std::forward<Task>(task), [](std::size_t, Answer&) { return Result<void>{}; });
}

}  // namespace mirelo::parallel
