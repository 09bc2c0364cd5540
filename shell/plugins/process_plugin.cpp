// Ending the program from a page.
#include "command_set.hpp"
#include "quorvane/plugins/plugins.hpp"

namespace quorvane::plugins {

namespace {

Result<json> restart(AppHandle&, const PluginCall&) { return fail("restart is not supported"); }

class ProcessPlugin : public CommandSet {
  public:
    ProcessPlugin() : CommandSet("process", {{"restart", {Runs::on_main, restart}}}) {}

    void handle(AppHandle& app, PluginCall call) override {
        if (call.command != "exit") return CommandSet::handle(app, std::move(call));
        auto code = integer_arg(call, "code");
        if (!code) return call.reply.reject(code.error());
        // The page hears the answer before the orderly shutdown begins.
        call.reply.resolve(nullptr);
        app.exit(static_cast<int>(code.value()));
    }
};

}  // namespace

std::unique_ptr<shell::Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace quorvane::plugins
