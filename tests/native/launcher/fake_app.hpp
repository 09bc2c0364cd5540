/*
 * Stands in for the application handle in tests. spawn starts one thread per task, and the
 * destructor joins them all. run_on_main calls the function at once on the caller's thread, and
 * emit and exit do nothing. Answer hands out a Reply whose callback stores ok and value under a
 * mutex and wakes any waiter.
 */
#pragma once
// An application without a window: tasks run on plain threads, replies are collected.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "quorvane/shell/plugin.hpp"

namespace quorvane::fakes {

class FakeApp final : public shell::AppHandle {
  public:
    explicit FakeApp(shell::AppPaths paths = {}) : paths_(std::move(paths)) {}
    ~FakeApp() override {
        for (auto& t : threads_) t.join();
    }
    const shell::AppConfig& config() const override { return config_; }
    const shell::AppPaths& paths() const override { return paths_; }
    void spawn(std::function<void()> task) override { threads_.emplace_back(std::move(task)); }
    void run_on_main(std::function<void()> fn) override { fn(); }
    Status emit(std::string_view, const nlohmann::json&) override { return ok(); }
    void exit(int) override {}

  private:
    shell::AppConfig config_;
    shell::AppPaths paths_;
    std::vector<std::thread> threads_;
};

// Collects the one answer of a call.
class Answer {
  public:
    shell::Reply reply() {
        // The callback captures this, so the Answer must outlive every Reply it gives out.
        return shell::Reply([this](bool ok, nlohmann::json value) {
            std::lock_guard lock(mutex_);
            ok_ = ok;
            value_ = std::move(value);
            ++count_;
            done_.notify_all();
        });
    }
    // Waits for the answer; returns {ok, value}.
    std::pair<bool, nlohmann::json> wait() {
        std::unique_lock lock(mutex_);
        // The predicate returns at once if the answer already came, and it rides out spurious
        // wake-ups.
        done_.wait(lock, [&] { return count_ > 0; });
        return {ok_, value_};
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool ok_ = false;
    nlohmann::json value_;
    int count_ = 0;
};

}  // namespace quorvane::fakes
