// The application's identity as the pages ask for it.
#include "command_set.hpp"
#include "quorvane/plugins/plugins.hpp"

namespace quorvane::plugins {

// The "app" set. Each of its three commands runs on the main thread and answers a single JSON
// string. Two are read from the configuration's identity, and the third needs neither the app nor
// the call.
std::unique_ptr<shell::Plugin> make_app_plugin() {
    return std::make_unique<CommandSet>(
        "app", std::map<std::string, Command, std::less<>>{
                   {"version",
                    {Runs::on_main,
                     [](AppHandle& app, const PluginCall&) -> Result<json> {
                         return json(app.config().identity.version);
                     }}},
                   {"name",
                    {Runs::on_main,
                     [](AppHandle& app, const PluginCall&) -> Result<json> {
                         return json(app.config().identity.product_name);
                     }}},
                   {"webview_version",
                    {Runs::on_main,
                     [](AppHandle&, const PluginCall&) -> Result<json> {
                         return json(QV_WEBKIT_VERSION);
                     }}},
               });
}

}  // namespace quorvane::plugins
