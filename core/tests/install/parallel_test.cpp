/*
 * Drives parallel::run_tasks with tasks that sleep, fail or throw on demand, and compares which
 * indices ran, which results were taken and which error came back. The first test is a table over
 * stop rules, cancels and errors from take; the later ones look at which failure answers, how a
 * worker's own state is made and kept, and how pause and cancel act. Tasks run on several threads,
 * so what they write to is atomic or behind a mutex. Exact lists are expected only where the
 * workers' timing cannot change them.
 */
#include "install/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// What one task does besides answering its index.
enum class Act { fail, throw_error, throw_bad_alloc, cannot_connect, time_out };

// What a run did: the tasks that ran and the results taken, in taking order.
struct Record {
    // Guards `ran`, which tasks on several workers insert into. `taken` is appended to without it,
    // which relies on run_tasks calling take for one result at a time.
    std::mutex mutex;
    // A set, because tasks may start in any order; it comes out sorted for the comparison, but
    // would not show an index that ran twice.
    std::set<std::size_t> ran;
    // A vector keeps order and repeats, so a result taken twice or out of turn shows.
    std::vector<std::size_t> taken;
};

// Counts up from zero: indices(3) is {0, 1, 2}. As an expectation indices(0) means that nothing
// may run, unlike std::nullopt, which means that the list is not checked.
std::vector<std::size_t> indices(std::size_t count) {
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    return all;
}

TEST(ParallelTasks, RunsAndTakesByThePolicy) {
    struct Case {
        const char* name;
        std::size_t count;
        std::size_t workers;
        parallel::StopRule stop;
        // An index without an entry succeeds and answers ten times itself.
        std::map<std::size_t, Act> acts;
        bool is_cancelled_before = false;
        std::optional<std::size_t> cancel_on_take;  // cancelled once this result is taken
        // Here take itself returns the error, although the task succeeded.
        std::optional<std::size_t> take_fails_at;
        std::optional<std::vector<std::size_t>> taken;  // none where the workers' timing decides
        std::optional<std::vector<std::size_t>> ran;
        // "cancelled" is a marker: it is checked by looking for a Cancelled inside the error,
        // while other texts are compared word for word.
        std::string error;  // "" for success
    };
    // With one worker the stop rows are exact: task 2 fails, so 0, 1 and 2 ran and were taken,
    // which is indices(3), and task 3 never started. With four workers, tasks beyond the failing
    // index 5 may already be running, so that row leaves both lists open.
    const std::vector<Case> cases = {
        {"zero tasks", 0, 4, parallel::run_all, {}, false, {}, {}, indices(0), indices(0), ""},
        {"more workers than tasks", 3, 16, parallel::run_all, {}, false, {}, {}, indices(3), indices(3), ""},
        {"many tasks on few workers", 40, 3, parallel::run_all, {}, false, {}, {}, indices(40), indices(40), ""},
        {"run_all runs every task past a failure",
         6,
         3,
         parallel::run_all,
         {{2, Act::fail}},
         false,
         {},
         {},
         indices(6),
         indices(6),
         "bad 2"},
        {"stop_on_first_failure starts nothing after it",
         6,
         1,
         parallel::stop_on_first_failure,
         {{2, Act::fail}},
         false,
         {},
         {},
         indices(3),
         indices(3),
         "bad 2"},
        {"stop_on_first_failure on several workers takes up to the failure",
         30,
         4,
         parallel::stop_on_first_failure,
         {{5, Act::fail}},
         false,
         {},
         {},
         std::nullopt,
         std::nullopt,
         "bad 5"},
        {"stop_on_connection_failure runs on past a bad object",
         6,
         1,
         parallel::stop_on_connection_failure,
         {{2, Act::fail}},
         false,
         {},
         {},
         indices(6),
         indices(6),
         "bad 2"},
        {"stop_on_connection_failure starts nothing after a server that cannot be reached",
         6,
         1,
         parallel::stop_on_connection_failure,
         {{2, Act::cannot_connect}},
         false,
         {},
         {},
         indices(3),
         indices(3),
         "no connection 2"},
        {"stop_on_connection_failure starts nothing after one that never answers",
         6,
         1,
         parallel::stop_on_connection_failure,
         {{3, Act::time_out}},
         false,
         {},
         {},
         indices(4),
         indices(4),
         "timed out 3"},
        {"a throwing task fails alone",
         5,
         2,
         parallel::run_all,
         {{1, Act::throw_error}},
         false,
         {},
         {},
         indices(5),
         indices(5),
         "boom"},
        {"running out of memory is a task's failure",
         5,
         2,
         parallel::run_all,
         {{3, Act::throw_bad_alloc}},
         false,
         {},
         {},
         indices(5),
         indices(5),
         "out of memory"},
        {"cancelled before the start runs nothing",
         5,
         2,
         parallel::run_all,
         {},
         true,
         {},
         {},
         indices(0),
         indices(0),
         "cancelled"},
        {"a cancel ends the taking", 5, 1, parallel::run_all, {}, false, 1, {}, indices(2), indices(2), "cancelled"},
        {"an error from take ends the run under run_all too",
         5,
         1,
         parallel::run_all,
         {},
         false,
         {},
         1,
         indices(2),
         indices(2),
         "take 1"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A fresh control for each row, because a cancel set by one row would otherwise end the
        // rows after it.
        InstallControl control;
        control.cancel = each.is_cancelled_before;
        Record record;
        auto task = [&](std::size_t index) -> Result<std::size_t> {
            {
                // The lock ends with this block, before the sleep, so that tasks on different
                // workers can overlap. The index is noted before the task can fail, so failed
                // tasks count as run.
                std::lock_guard lock(record.mutex);
                record.ran.insert(index);
            }
            // Later tasks end first, so only the pool puts them back in order.
            std::this_thread::sleep_for(std::chrono::microseconds(200 * (each.count - index)));
            auto act = each.acts.find(index);
            if (act == each.acts.end()) return index * 10;
            // A plain message stands for a bad object, and an HttpError of kind connect or timeout
            // for a server that is out of reach. stop_on_connection_failure has to tell them
            // apart: it runs on past the first and stops at the second.
            switch (act->second) {
                case Act::fail: return std::unexpected(CoreError::message("bad " + std::to_string(index)));
                case Act::throw_error: throw std::runtime_error("boom");
                // Expected back as the text "out of memory", whereas a runtime_error keeps its own
                // text.
                case Act::throw_bad_alloc: throw std::bad_alloc();
                case Act::cannot_connect:
                    return std::unexpected(CoreError(
                        HttpError{HttpError::Kind::connect, "no connection " + std::to_string(index), std::nullopt}));
                case Act::time_out:
                    return std::unexpected(CoreError(
                        HttpError{HttpError::Kind::timeout, "timed out " + std::to_string(index), std::nullopt}));
            }
            // Each named act returns or throws above, so this only gives the function a result for
            // a value outside the enum.
            return index * 10;
        };
        // Failures are left to the run's answer, so every policy shows what it runs.
        auto take = [&](std::size_t index, Result<std::size_t>& result) -> Result<void> {
            // Noted before take can fail, so the index whose take fails is in the list: with
            // take_fails_at 1, `taken` is {0, 1}.
            record.taken.push_back(index);
            if (result) {
                // Ties the result to its index, so a result handed over under another task's
                // number would show.
                EXPECT_EQ(*result, index * 10);
            }
            // An empty optional never equals an index, so rows without a value skip this and the
            // next check. With one worker, a cancel on taking result 1 leaves task 2 unstarted,
            // hence indices(2).
            if (each.cancel_on_take == index) control.cancel = true;
            if (each.take_fails_at == index)
                return std::unexpected(CoreError::message("take " + std::to_string(index)));
            return {};
        };
        auto answer = parallel::run_tasks(each.count, {.workers = each.workers, .stop = each.stop, .control = &control},
                                          task, take);

        // Whatever the timing, results come in task order with none left out.
        EXPECT_EQ(record.taken, indices(record.taken.size()));
        if (each.taken) {
            EXPECT_EQ(record.taken, *each.taken);
        }
        if (each.ran) {
            // The set iterates in ascending order, so its copy can be compared with indices()
            // directly.
            EXPECT_EQ(std::vector<std::size_t>(record.ran.begin(), record.ran.end()), *each.ran);
        }
        // A task before the one that stopped the run always ran.
        for (const auto& [index, act] : each.acts) {
            // For a failure at 5 this asks for 0 to 4. A row cancelled beforehand runs nothing and
            // is left out by the loop's condition.
            for (std::size_t before = 0; before < index && !each.is_cancelled_before; ++before) {
                EXPECT_TRUE(record.ran.contains(before)) << before;
            }
        }
        if (each.error.empty()) {
            EXPECT_TRUE(answer) << answer.error().display();
        } else if (each.error == "cancelled") {
            // ASSERT rather than EXPECT, since reading error() from an answer that holds a value
            // is undefined; it also ends the whole test, not just this row.
            ASSERT_FALSE(answer);
            EXPECT_TRUE(answer.error().find<Cancelled>()) << answer.error().display();
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().display(), each.error);
        }
    }
}

// With take returning failures, the first failure in task order answers;
// without take, the one that came first.
TEST(ParallelTasks, AnswersTheFirstFailureInTaskOrderOrInTime) {
    for (bool is_taken : {true, false}) {
        SCOPED_TRACE(is_taken ? "taken" : "not taken");
        // Task 1 waits on this flag until task 3 is failing, so the two orders disagree: "early
        // task" is first by index, "late task" first in time.
        std::atomic<bool> has_later_failed{false};
        auto task = [&](std::size_t index) -> Result<void> {
            if (index == 1) {
                while (!has_later_failed) std::this_thread::sleep_for(1ms);
                // Task 3 raises the flag just before it returns, so this gives the run time to
                // record that failure first.
                std::this_thread::sleep_for(50ms);
                return std::unexpected(CoreError::message("early task"));
            }
            if (index == 3) {
                has_later_failed = true;
                return std::unexpected(CoreError::message("late task"));
            }
            return {};
        };
        // More than one worker is needed: a single one would wait in task 1 for a task 3 that
        // never starts.
        parallel::Options options{.workers = 4, .stop = parallel::run_all};
        auto answer = is_taken
                          ? parallel::run_tasks(4, options, task,
                                                [](std::size_t, Result<void>& result) { return std::move(result); })
                          : parallel::run_tasks(4, options, task);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().display(), is_taken ? "early task" : "late task");
    }
}

// What a worker makes for itself is made once on it and kept; no more tasks
// run at once than there are workers.
TEST(ParallelTasks, EachWorkerKeepsWhatItMadeAndTheWorkersBoundTheRun) {
    std::atomic<int> made{0};
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};
    std::mutex mutex;
    // Holds the latest count from each thread, which at the end is the number of tasks it ran.
    std::map<std::thread::id, int> tasks_by_thread;
    // Takes no index and returns the callable that does the tasks. `done` lives inside that
    // callable, so each worker has its own and only the map needs the lock.
    auto make = [&] {
        ++made;
        return [&, done = 0](std::size_t) mutable -> Result<int> {
            int now = ++running;
            int most = most_running.load();
            // Keeps a maximum without a lock. A failed exchange reloads `most`, so with `now` at 3
            // and `most` at 2 the loop either stores 3 or, if another thread stored 3 first, ends
            // because 3 > 3 is false.
            while (now > most && !most_running.compare_exchange_weak(most, now)) {
            }
            // Keeps tasks overlapping, so that more of them at once than workers would show in
            // most_running.
            std::this_thread::sleep_for(2ms);
            --running;
            std::lock_guard lock(mutex);
            tasks_by_thread[std::this_thread::get_id()] = ++done;
            return done;
        };
    };
    int total = 0;
    auto answer = parallel::run_tasks(50, {.workers = 3}, make, [&](std::size_t, Result<int>& result) {
        // A plain int is enough as long as take is called for one result at a time.
        total += 1;
        return result ? Result<void>{} : Result<void>(std::unexpected(std::move(result).error()));
    });
    ASSERT_TRUE(answer) << answer.error().display();
    EXPECT_EQ(total, 50);
    EXPECT_LE(made.load(), 3);
    EXPECT_LE(most_running.load(), 3);
    // Each thread's own count went up from task to task.
    int counted = 0;
    // Were the state made anew for each task, every count would be 1 and the sum would be the
    // number of threads, not 50.
    for (const auto& [thread, done] : tasks_by_thread) counted += done;
    EXPECT_EQ(counted, 50);
    // One make for each thread that ran a task, so no worker made its state twice.
    EXPECT_EQ(static_cast<int>(tasks_by_thread.size()), made.load());
}

// A worker that cannot make its state fails the task in hand, not the program.
TEST(ParallelTasks, AWorkerThatCannotMakeItsStateFailsItsTask) {
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void, which leaves run_tasks no task to call.
    auto make = []() -> std::function<Result<void>(std::size_t)> { throw std::bad_alloc(); };
    auto answer = parallel::run_tasks(4, {.workers = 2, .stop = parallel::stop_on_first_failure}, make);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().display(), "out of memory");
}

// Paused, nothing starts; a cancel then ends the run within one look.
TEST(ParallelTasks, PauseHoldsEveryTaskAndACancelEndsItPromptly) {
    InstallControl control;
    // Set before the run starts, so that no worker can find it unpaused.
    control.paused = true;
    std::atomic<int> ran{0};
    // Not atomic: the canceller writes it, and it is read only after the join.
    std::chrono::steady_clock::time_point cancelled_at;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(ran.load(), 0);
        // Taken before the flag is set, so the measured time covers the whole reaction. `paused`
        // stays true throughout, so the cancel has to be noticed during the pause.
        cancelled_at = std::chrono::steady_clock::now();
        control.cancel = true;
    });
    auto answer = parallel::run_tasks(8, {.workers = 4, .control = &control}, [&](std::size_t) -> Result<void> {
        ++ran;
        return {};
    });
    auto ended_at = std::chrono::steady_clock::now();
    canceller.join();
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().find<Cancelled>());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_LT(ended_at - cancelled_at, 400ms);
}

}  // namespace
}  // namespace mirelo
