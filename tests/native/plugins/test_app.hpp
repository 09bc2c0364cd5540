#pragma once
// An application without a window for driving plugin sets: folders under a fresh temporary
// folder, tasks on their own threads, answers collected from the reply.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quorvane/shell/plugin.hpp"

namespace quorvane::test {

using nlohmann::json;
namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qv-plugins-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = fs::canonical(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class TestApp : public shell::AppHandle {
  public:
    TestApp() {
        config_.identity = {"Quorvane-Launcher", "launcher", "2.1.0", "tarnivel.quorvane"};
        const auto& root = temp_.path();
        paths_.resource = root / "game";
        paths_.cache = root / "cache" / "tarnivel.quorvane";
        paths_.data = root / "data" / "tarnivel.quorvane";
        paths_.config = root / "config" / "tarnivel.quorvane";
        paths_.home = root / "home";
        for (const auto* dir : {&paths_.resource, &paths_.cache, &paths_.data, &paths_.home})
            fs::create_directories(*dir);
    }
    ~TestApp() override {
        std::lock_guard guard(lock_);
        for (auto& thread : threads_) thread.join();
    }

    const shell::AppConfig& config() const override { return config_; }
    const shell::AppPaths& paths() const override { return paths_; }
    void spawn(std::function<void()> task) override {
        std::lock_guard guard(lock_);
        threads_.emplace_back(std::move(task));
    }
    void run_on_main(std::function<void()> fn) override { fn(); }
    Status emit(std::string_view, const json&) override { return ok(); }
    void exit(int code) override { exit_code = code; }

    const fs::path& root() const { return temp_.path(); }
    std::optional<int> exit_code;

  private:
    TempDir temp_;
    shell::AppConfig config_;
    shell::AppPaths paths_;
    std::mutex lock_;
    std::vector<std::thread> threads_;
};

struct Answer {
    bool ok = false;
    json value;
    // The rejection text, or a note that the call was answered with a value.
    std::string error() const {
        return ok ? "(resolved " + value.dump() + ")" : value.get<std::string>();
    }
};

inline std::future<Answer> start_call(shell::Plugin& plugin, TestApp& app,
                                      const std::string& command, json args,
                                      std::vector<const shell::CommandScope*> scopes = {}) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    shell::PluginCall call{command, std::move(args), std::move(scopes), "main",
                           shell::Reply([answer](bool ok, json value) {
                               answer->set_value({ok, std::move(value)});
                           })};
    plugin.handle(app, std::move(call));
    return future;
}

inline Answer call(shell::Plugin& plugin, TestApp& app, const std::string& command, json args,
                   std::vector<const shell::CommandScope*> scopes = {}) {
    auto future = start_call(plugin, app, command, std::move(args), std::move(scopes));
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << command << " was not answered";
        return {false, "no answer"};
    }
    return future.get();
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace quorvane::test
