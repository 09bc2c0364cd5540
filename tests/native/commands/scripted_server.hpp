#pragma once
// The scripted server of http_test_server.py: loopback HTTPS and HTTP with replies chosen by the
// path, and replies held until the test releases them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

extern char** environ;

namespace quorvane::test {

class ScriptedServer {
  public:
    ScriptedServer() {
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        const char* argv[] = {QV_PYTHON, QV_HTTP_TEST_SERVER, QV_TEST_TLS_DIR, nullptr};
        if (posix_spawn(&pid_, QV_PYTHON, &actions, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        stdin_ = to_child[1];
        stdout_ = from_child[0];
        std::istringstream(read_line()) >> https_port_ >> http_port_;
    }
    ~ScriptedServer() {
        if (stdin_ >= 0) ::close(stdin_);  // the server ends when its input closes
        if (stdout_ >= 0) ::close(stdout_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool running() const { return https_port_ > 0 && http_port_ > 0; }
    std::string https(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(https_port_) + path;
    }
    std::string http(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(http_port_) + path;
    }
    int https_port() const { return https_port_; }

    // A reply of `size` bytes held after the first `before` of them, under `key`.
    std::string held(const std::string& key, std::size_t size, std::size_t before) const {
        return https("/hold/" + key + "/" + std::to_string(size) + "/" + std::to_string(before));
    }
    // Waits until the request for the reply held under `key` has arrived; false when the server
    // ended first.
    bool wait_held(const std::string& key) {
        while (!held_.contains(key)) {
            const std::string line = read_line();
            if (line.empty()) return false;
            if (line.starts_with("held ")) held_.insert(line.substr(5));
        }
        return true;
    }
    void release(const std::string& key) const {
        const std::string line = "release " + key + "\n";
        (void)!::write(stdin_, line.data(), line.size());
    }

  private:
    std::string read_line() const {
        std::string line;
        char c;
        while (::read(stdout_, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int https_port_ = 0;
    int http_port_ = 0;
    std::set<std::string> held_;
};

}  // namespace quorvane::test
