#pragma once
// The calls that wait for their answer, kept on the main thread.
//
// A page's call is answered through an object of the web view (`Target`), which may be created,
// used and released on the main thread only. The `Reply` handed to a command therefore carries
// no such object: its sink turns the answer into text and posts that text with the call's number
// to the main thread, where the table looks the target up, answers through it and releases it.
// The posted closure holds the table weakly and locks it on the main thread only, so the table
// and every target it holds die on the main thread too, also when a call outlives the program.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "quorvane/shell/reply.hpp"

namespace quorvane::shell {

// Queues `fn` to run on the main thread; callable from any thread. On the main thread itself it
// may run `fn` at once.
using PostToMain = std::function<void(std::function<void()> fn)>;

// The text a page receives for an answer: {"ok":true,"value":…} or {"ok":false,"error":…}.
inline std::string reply_envelope(bool ok, nlohmann::json answer) {
    nlohmann::json envelope = ok ? nlohmann::json{{"ok", true}, {"value", std::move(answer)}}
                                 : nlohmann::json{{"ok", false}, {"error", std::move(answer)}};
    return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `Target` is constructible from the arguments given to add() and has `void answer(const
// std::string& envelope)`. Every member function is for the main thread only.
template <typename Target>
class PendingReplies : public std::enable_shared_from_this<PendingReplies<Target>> {
  public:
    static std::shared_ptr<PendingReplies> create(PostToMain post) {
        return std::shared_ptr<PendingReplies>(new PendingReplies(std::move(post)));
    }
    PendingReplies(const PendingReplies&) = delete;
    PendingReplies& operator=(const PendingReplies&) = delete;

    // Keeps a target built from `args` and answers the call through it once the Reply is sent.
    template <typename... Args>
    Reply add(Args&&... args) {
        const std::uint64_t id = next_id_++;
        pending_.try_emplace(id, std::forward<Args>(args)...);
        std::weak_ptr<PendingReplies> table = this->weak_from_this();
        return Reply([table = std::move(table), post = post_, id](bool ok, nlohmann::json answer) {
            post([table, id, text = reply_envelope(ok, std::move(answer))] {
                if (auto self = table.lock()) self->deliver(id, text);
            });
        });
    }

    std::size_t size() const { return pending_.size(); }

  private:
    explicit PendingReplies(PostToMain post) : post_(std::move(post)) {}

    void deliver(std::uint64_t id, const std::string& text) {
        auto found = pending_.find(id);
        if (found == pending_.end()) return;
        // Out of the table before the answer, so an answer that re-enters the table sees it gone.
        auto node = pending_.extract(found);
        node.mapped().answer(text);
    }

    PostToMain post_;
    std::uint64_t next_id_ = 0;
    std::unordered_map<std::uint64_t, Target> pending_;
};

}  // namespace quorvane::shell
