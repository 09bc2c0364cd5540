// Calls answered from many worker threads: every target is created, used and released on the main
// thread, and every call is answered exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "quorvane/shell/pending_replies.hpp"

namespace quorvane::shell {
namespace {

using nlohmann::json;

// The test's own main thread: a queue that the test thread drains, as the main loop would.
class MainQueue {
  public:
    // A closure posted on the main thread runs at once; from any other thread it is queued and one
    // waiter woken. The main id is taken when poster() is called, so it must be called on the
    // thread that later runs the queue.
    PostToMain poster() {
        return [this, main = std::this_thread::get_id()](std::function<void()> fn) {
            if (std::this_thread::get_id() == main) return fn();
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
            ready_.notify_one();
        };
    }
    // Runs queued closures until `done` holds after one of them.
    template <typename Done>
    void run_until(Done done) {
        while (!done()) {
            std::unique_lock lock(mutex_);
            // Waits up to 60 s for work; on timeout it records a failure and returns, so a lost
            // post fails the test instead of hanging it.
            if (!ready_.wait_for(lock, std::chrono::seconds(60), [&] { return !queue_.empty(); })) {
                ADD_FAILURE() << "nothing was posted to the main thread for a minute";
                return;
            }
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            // Unlocks before running, so workers posting meanwhile are not held up by a closure
            // that runs long.
            lock.unlock();
            fn();
        }
    }
    // Takes the whole queue under the lock and runs it unlocked; anything posted from another
    // thread after the swap stays queued.
    void drain() {
        std::deque<std::function<void()>> queued;
        {
            std::lock_guard lock(mutex_);
            queued.swap(queue_);
        }
        for (auto& fn : queued) fn();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

// What the targets saw, and on which threads.
struct Record {
    // Guards every field below; each target locks it for every note.
    std::mutex mutex;
    std::vector<std::thread::id> threads;  // of every creation, answer and release
    // Keyed by call id; each id must end with exactly one parsed envelope.
    std::map<int, std::vector<json>> answers;
    int created = 0, released = 0;

    void note(std::thread::id thread) { threads.push_back(thread); }
};

// Notes the thread of its creation, each answer and its release in the shared Record; copying is
// deleted so the created and released counts match one target per call.
class CountingTarget {
  public:
    CountingTarget(int id, Record& record) : id_(id), record_(record) {
        std::lock_guard lock(record_.mutex);
        record_.note(std::this_thread::get_id());
        ++record_.created;
    }
    CountingTarget(const CountingTarget&) = delete;
    CountingTarget& operator=(const CountingTarget&) = delete;
    ~CountingTarget() {
        std::lock_guard lock(record_.mutex);
        record_.note(std::this_thread::get_id());
        ++record_.released;
    }
    void answer(const std::string& envelope) {
        std::lock_guard lock(record_.mutex);
        record_.note(std::this_thread::get_id());
        record_.answers[id_].push_back(json::parse(envelope));
    }

  private:
    int id_;
    Record& record_;
};

// Counts noted thread ids that differ from `main`; any above zero fails.
void expect_all_on(const Record& record, std::thread::id main) {
    std::size_t elsewhere = 0;
    for (auto thread : record.threads) elsewhere += thread != main;
    EXPECT_EQ(elsewhere, 0u) << "of " << record.threads.size() << " creations, uses and releases";
}

// Answers replies[i] by i % 4: resolve, reject, drop unanswered, or move it on and drop it later.
void answer_on_workers(std::vector<Reply>& replies, int workers) {
    // Worker w takes indices w, w + workers, ...; with 8 workers, worker 3 gets 3, 11, 19. Replies
    // are moved out of the vector.
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        std::vector<std::pair<int, Reply>> share;
        for (int i = w; i < static_cast<int>(replies.size()); i += workers)
            share.emplace_back(i, std::move(replies[i]));
        threads.emplace_back([share = std::move(share)]() mutable {
            // Holds the i % 4 == 3 replies until the lambda returns, so they are dropped after the
            // rest of the share, still on the worker.
            std::vector<Reply> later;
            for (auto& [i, reply] : share) {
                switch (i % 4) {
                    case 0:
                        reply.resolve(i);
                        break;
                    case 1:
                        reply.reject("refused " + std::to_string(i));
                        break;
                    case 2: {
                        // Destroying an unanswered reply is expected to give the call the "ended
                        // without an answer" rejection.
                        Reply dropped = std::move(reply);
                        break;
                    }
                    default:
                        later.push_back(std::move(reply));
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
}

TEST(PendingReplies, AnswersFromManyWorkersRunOnTheMainThreadOnce) {
    const auto main = std::this_thread::get_id();
    constexpr int kCalls = 6000;
    MainQueue loop;
    Record record;
    auto table = PendingReplies<CountingTarget>::create(loop.poster());
    std::vector<Reply> replies;
    for (int i = 0; i < kCalls; ++i) replies.push_back(table->add(i, record));
    // A few are answered on the main thread itself, at once.
    replies[kCalls - 1].resolve("on main");

    std::thread workers([&] { answer_on_workers(replies, 8); });
    // The main thread delivers while the workers still answer.
    loop.run_until([&] { return table->size() == 0; });
    workers.join();
    // Runs anything still queued after the table emptied.
    loop.drain();

    ASSERT_EQ(record.answers.size(), static_cast<std::size_t>(kCalls));
    for (const auto& [i, answers] : record.answers) {
        ASSERT_EQ(answers.size(), 1u) << "call " << i;
        json expected;
        if (i == kCalls - 1)
            expected = {{"ok", true}, {"value", "on main"}};
        else if (i % 4 == 0)
            expected = {{"ok", true}, {"value", i}};
        else if (i % 4 == 1)
            expected = {{"ok", false}, {"error", "refused " + std::to_string(i)}};
        else
            expected = {{"ok", false}, {"error", "the command ended without an answer"}};
        ASSERT_EQ(answers[0], expected) << "call " << i;
    }
    EXPECT_EQ(record.created, kCalls);
    EXPECT_EQ(record.released, kCalls);
    expect_all_on(record, main);
}

TEST(PendingReplies, CallsStillRunningAtTheEndAreReleasedOnTheMainThreadAndNeverAnswered) {
    const auto main = std::this_thread::get_id();
    constexpr int kCalls = 2000;
    MainQueue loop;
    Record record;
    auto table = PendingReplies<CountingTarget>::create(loop.poster());
    std::vector<Reply> replies;
    for (int i = 0; i < kCalls; ++i) replies.push_back(table->add(i, record));

    // Resetting the table releases every target at once on this thread; answers given afterwards
    // reach no target, so answers stay empty and released stays at kCalls.
    table.reset();  // the program ends while every call is still running
    EXPECT_EQ(record.released, kCalls);

    answer_on_workers(replies, 8);
    loop.drain();
    EXPECT_TRUE(record.answers.empty());
    EXPECT_EQ(record.released, kCalls);
    expect_all_on(record, main);
}

}  // namespace
}  // namespace quorvane::shell
