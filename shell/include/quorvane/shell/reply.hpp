#pragma once
// The one answer of a command call. Move-only; a call that is dropped unanswered is rejected, so
// a page never waits on a promise that nobody will settle.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace quorvane::shell {

class Reply {
  public:
    // Receives the answer exactly once, on whatever thread answers; it must carry it to the page.
    using Sink = std::function<void(bool ok, nlohmann::json value)>;

    Reply() = default;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}
    Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept {
        if (this != &other) {
            drop();
            sink_ = std::exchange(other.sink_, nullptr);
        }
        return *this;
    }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() { drop(); }

    void resolve(nlohmann::json value = nullptr) { send(true, std::move(value)); }
    void reject(const std::string& message) { send(false, message); }
    bool pending() const { return static_cast<bool>(sink_); }

  private:
    void send(bool ok, nlohmann::json value) {
        if (auto sink = std::exchange(sink_, nullptr)) sink(ok, std::move(value));
    }
    void drop() {
        if (sink_) reject("the command ended without an answer");
    }

    Sink sink_;
};

}  // namespace quorvane::shell
