/*
 * Sends one command to a plugin with the fake application and turns the reply into an Answer.
 * start_call wraps the reply callback around a shared promise and returns its future, so the
 * answer may come from another thread. call waits up to 30 seconds for that answer.
 */
#pragma once
// Driving plugin sets through the shared fake application: answers collected from the reply.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_app.hpp"
#include "quorvane/shell/plugin.hpp"

namespace quorvane::test {

using nlohmann::json;

struct Answer {
    bool ok = false;
    json value;
    // The rejection text, or a note that the call was answered with a value.
    std::string error() const {
        // A call that succeeded yields a marker text, so comparing error() with an expected
        // rejection fails with a readable message.
        return ok ? "(resolved " + value.dump() + ")" : value.get<std::string>();
    }
};

inline std::future<Answer> start_call(shell::Plugin& plugin, FakeApp& app,
                                      const std::string& command, json args,
                                      std::vector<const shell::CommandScope*> scopes = {}) {
    // Held by a shared pointer so the promise lives as long as the callback, which may run after
    // this function returns.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    // Every call is made as if from the window labelled main.
    shell::PluginCall call{command, std::move(args), std::move(scopes), "main",
                           shell::Reply([answer](bool ok, json value) {
                               answer->set_value({ok, std::move(value)});
                           })};
    plugin.handle(app, std::move(call));
    return future;
}

inline Answer call(shell::Plugin& plugin, FakeApp& app, const std::string& command, json args,
                   std::vector<const shell::CommandScope*> scopes = {}) {
    auto future = start_call(plugin, app, command, std::move(args), std::move(scopes));
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << command << " was not answered";
        // A timeout counts as a rejection with the text no answer, so the test goes on.
        return {false, "no answer"};
    }
    return future.get();
}

}  // namespace quorvane::test
