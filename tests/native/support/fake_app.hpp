#pragma once
// The application as plugins and command handlers see it, without a window: its folders under a
// scratch folder, tasks on plain threads (joined when it ends), main-thread work run at once.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "quorvane/shell/plugin.hpp"
#include "scratch_folder.hpp"

namespace quorvane::test {

class FakeApp final : public shell::AppHandle {
  public:
    // Folders given in `paths` are used as they are; the others are made under the scratch folder.
    explicit FakeApp(shell::AppPaths paths = {}) : paths_(std::move(paths)) {
        config_.identity = {"Quorvane-Launcher", "launcher", "2.1.0", "tarnivel.quorvane"};
        const auto& root = scratch_.path();
        auto place = [](fs::path& folder, fs::path fallback) {
            if (folder.empty()) folder = std::move(fallback);
        };
        place(paths_.resource, root / "game");
        place(paths_.cache, root / "cache" / "tarnivel.quorvane");
        place(paths_.data, root / "data" / "tarnivel.quorvane");
        place(paths_.config, root / "config" / "tarnivel.quorvane");
        place(paths_.home, root / "home");
        for (const auto* dir : {&paths_.resource, &paths_.cache, &paths_.data, &paths_.home})
            fs::create_directories(*dir);
    }
    ~FakeApp() override {
        // A task may spawn another while we wait: join until none is left.
        for (;;) {
            std::vector<std::thread> running;
            {
                std::lock_guard guard(lock_);
                running.swap(threads_);
            }
            if (running.empty()) break;
            for (auto& thread : running) thread.join();
        }
    }

    const shell::AppConfig& config() const override { return config_; }
    const shell::AppPaths& paths() const override { return paths_; }
    void spawn(std::function<void()> task) override {
        if (tasks_inline) return task();
        std::lock_guard guard(lock_);
        threads_.emplace_back(std::move(task));
    }
    void run_on_main(std::function<void()> fn) override { fn(); }
    Status emit(std::string_view, const nlohmann::json&) override { return ok(); }
    void exit(int code) override { exit_code = code; }

    // The scratch folder that holds the application's folders.
    const fs::path& root() const { return scratch_.path(); }
    std::optional<int> exit_code;
    // Tasks run at once on the calling thread: a test that calls a command thousands of times
    // keeps no thread per call.
    bool tasks_inline = false;

  private:
    ScratchFolder scratch_;
    shell::AppConfig config_;
    shell::AppPaths paths_;
    std::mutex lock_;
    std::vector<std::thread> threads_;
};

// Records what one Reply is answered, on whatever thread answers it.
class ReplyLog {
  public:
    shell::Reply reply() {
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

}  // namespace quorvane::test
