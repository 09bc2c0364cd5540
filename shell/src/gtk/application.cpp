/*
 * Runs the GTK and WebKit program. It builds the web runtime, serves page files from its own URI
 * scheme, opens the configured windows with a bridge script injected, and sends each page message
 * to a plugin set or to the command handler. run sets up GTK, a worker pool and the plugins, then
 * creates the runtime, then opens the windows and runs the set-up hook on the first loop turn, and
 * turns the loop until shutdown quits it. Impl holds the shared state, and WebKit objects are
 * touched on the main thread, which other threads reach through run_on_main. Shutdown runs once,
 * when the last window goes or exit is called.
 */
#include "quorvane/shell/application.hpp"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge_script.hpp"
#include "builtin_sets.hpp"
#include "quorvane/shell/bridge_route.hpp"
#include "quorvane/shell/glib_ptr.hpp"
#include "quorvane/shell/page_files.hpp"
#include "quorvane/shell/pending_replies.hpp"
#include "web_window.hpp"

namespace quorvane::shell {
namespace {

// Page files are served under this scheme, which create_runtime registers as secure and
// CORS-enabled.
constexpr const char* kScheme = "quorvane";
// The detail in the "script-message-with-reply-received::quorvane" signal name in create_windows
// must match this handler name.
constexpr const char* kHandlerName = "quorvane";
// How long the loop keeps turning after the windows are gone, so the web processes can write
// local storage before we exit.
constexpr guint kFlushMillis = 400;

// 32 hex digits, one random_device draw per digit. The key goes into each window's bridge script,
// and route_call refuses any message whose key differs.
std::string make_run_key() {
    std::random_device device;
    std::string key;
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) key += digits[device() % 16];
    return key;
}

// A null URI counts as not our page.
bool is_our_page(const char* uri) { return uri && is_own_page(uri); }

// Worker-pool entry: owns and deletes the heap std::function that spawn pushed. Exceptions are
// printed to stderr instead of escaping into the pool thread.
void run_task(gpointer data, gpointer) {
    std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
    try {
        (*task)();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "task failed\n");
    }
}

// Queues `fn` for a later turn of the main loop, even when called on the main thread.
void queue_on_main(std::function<void()> fn) {
    // Default priority, the same as timeouts and I/O, rather than the lower idle priority that
    // g_idle_add uses.
    GSourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        +[](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            // The source runs the function once; the destroy notify below then deletes it.
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // Attached to the default context that the main loop runs. The context holds its own
    // reference, so the source outlives GSourcePtr.
    g_source_attach(source.get(), nullptr);
}

// Runs `fn` at once on the main thread, else queues it there. Unlike g_main_context_invoke it
// never runs `fn` on a worker, which that does once the loop has stopped owning the context.
PostToMain main_thread_poster(std::thread::id main) {
    return [main](std::function<void()> fn) {
        // main is the id of the thread that built Impl, which is treated as the main thread.
        if (std::this_thread::get_id() == main)
            fn();
        else
            queue_on_main(std::move(fn));
    };
}

// Every window that sets no icon of its own shows these images.
void set_window_icon(const std::vector<std::span<const unsigned char>>& images) {
    // Each image that decodes becomes a pixbuf; one that does not is reported and skipped. GTK
    // keeps its own references, so the list and ours are freed here.
    GList* icons = nullptr;
    for (auto image : images) {
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
            image.data(), static_cast<gssize>(image.size()), nullptr));
        GErrorPtr error;
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream.get(), nullptr, out_arg(error)))
            icons = g_list_append(icons, icon);
        else
            std::fprintf(stderr, "a window icon image was not read: %s\n", error->message);
    }
    if (icons) gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

// One page call's way back. Main thread only, as every WebKit and JavaScriptCore object: the
// pending-reply table creates, uses and releases it there.
class ScriptReply {
  public:
    // The answer must be a value of the script context WebKit made the message in: WebKit turns a
    // reply into bytes within that context, and a context of our own (which jsc_context_new also
    // offers to a remote inspector) crashed JavaScriptCore under load.
    ScriptReply(WebKitScriptMessageReply* reply, JSCValue* message)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}

    // The answer travels as its JSON text, which the page parses (see `receive`).
    void answer(const std::string& envelope) {
        GObjectPtr<JSCValue> value(jsc_value_new_string(context_.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(reply_.get(), value.get());
    }

  private:
    // Both references live as long as the reply, keeping the message's script context available to
    // answer.
    GLibPtr<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
    GObjectPtr<JSCContext> context_;
};

}  // namespace

// State of one program run, reached by the static WebKit callbacks through the `this` they receive
// as user data.
struct Application::Impl {
    Application& self;
    AppConfig config;
    AppPaths paths;
    bool automation = false;
    // find_set searches builtin before these, so a plugin named like a built-in set is never
    // reached.
    std::vector<std::unique_ptr<Plugin>> plugins;  // registration order
    std::vector<std::unique_ptr<Plugin>> builtin;
    CommandHandler handler;
    std::function<Status(Application&)> hook;
    GThreadPool* pool = nullptr;
    GObjectPtr<WebKitWebContext> context;
    std::vector<std::unique_ptr<WebWindow>> windows;
    std::vector<GObjectPtr<WebKitUserContentManager>> contents;
    // The calls awaiting an answer.
    std::shared_ptr<PendingReplies<ScriptReply>> replies;
    // Captured while Impl is built, so posting treats the thread that constructs Application as
    // the main thread.
    PostToMain post = main_thread_poster(std::this_thread::get_id());
    std::string run_key = make_run_key();
    GMainLoopPtr loop;
    bool running = false;
    // Set by exit before the loop runs, which makes run return after the current plugin's init.
    // shutdown sets it again with the final code.
    std::optional<int> requested_exit;
    // Atomic because emit reads it on any thread. The exchange in shutdown lets the teardown run
    // once.
    std::atomic<bool> ending = false;

    Impl(Application& app, AppConfig cfg, const std::vector<std::string>& argv)
        : self(app), config(std::move(cfg)) {
        paths = AppPaths::resolve(config.identity.identifier);
        // --automation is honoured only when the config allows it.
        if (config.allow_automation)
            automation = std::find(argv.begin(), argv.end(), "--automation") != argv.end();
    }

    Plugin* find_set(std::string_view set) {
        for (auto* list : {&builtin, &plugins})
            for (auto& plugin : *list)
                if (plugin->name() == set) return plugin.get();
        return nullptr;
    }

    // --- page files -----------------------------------------------------------------------
    static void serve(WebKitURISchemeRequest* request, gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::optional<PageResponse> page;
        // Only our own origin is resolved, and a missing path counts as "/". Anything unresolved
        // finishes with G_IO_ERROR_NOT_FOUND.
        if (is_our_page(uri)) page = resolve_page_request(impl->config.pages, path ? path : "/");
        if (!page) {
            GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "page file not found: %s",
                                        path ? path : ""));
            webkit_uri_scheme_request_finish_error(request, error.get());
            return;
        }
        // The body moves to the heap, and the GBytes frees it through its free function, so the
        // data outlives this call for as long as WebKit reads the stream.
        auto body = std::make_unique<std::string>(std::move(page->body));
        const gsize size = body->size();
        // start and size are read before body.release() in the call below, because the order in
        // which arguments are evaluated is unspecified.
        const char* start = body->data();
        GBytesPtr bytes(g_bytes_new_with_free_func(
            start, size, [](gpointer p) { delete static_cast<std::string*>(p); }, body.release()));
        GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
        GObjectPtr<WebKitURISchemeResponse> response(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
        webkit_uri_scheme_response_set_content_type(response.get(), page->content_type.c_str());
        webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    // --- navigation -----------------------------------------------------------------------
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
        // Every request for a new window is refused. Navigation may go only to our origin or to
        // about:blank, and any other decision type goes to WebKit's default by returning FALSE.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            // is_own_page wants the origin exactly or followed by '/', so the origin followed by
            // "x" is refused.
            if (!is_our_page(uri) && !(uri && std::string_view(uri) == "about:blank")) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    }

    // --- bridge ---------------------------------------------------------------------------
    struct Sender {
        Impl* impl;
        WebWindow* window;
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
        auto* sender = static_cast<Sender*>(data);
        // shutdown resets replies, and returning FALSE then leaves the message unhandled.
        if (!sender->impl->replies) return FALSE;  // the program is ending
        sender->impl->receive(*sender->window, value, reply);
        return TRUE;
    }

    void receive(WebWindow& window, JSCValue* value, WebKitScriptMessageReply* raw_reply) {
        // The reply is registered before routing, so every path, refusals included, answers
        // through the pending table.
        Reply reply = replies->add(raw_reply, value);
        // Calls and answers cross as JSON text: WebKit passes a string in one piece, but walks a
        // structured value property by property on both sides, each step under the script lock
        // (an answer of 10,000 index rows took half a second that way). Anything else a page
        // posts is no call of ours.
        GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
        // The view's current URI decides whether the call comes from our own page. A null URI
        // becomes "" and counts as foreign.
        const char* uri = webkit_web_view_get_uri(window.view());
        // A non-string message becomes "", which fails to parse and so is refused as a foreign
        // call.
        auto route = route_call(text ? text.get() : "", run_key, {uri ? uri : "", window.label()},
                                config.permissions,
                                [this](std::string_view set) { return find_set(set) != nullptr; });

        if (auto* refusal = std::get_if<RefuseCall>(&route)) {
            reply.reject(refusal->text);
        } else if (auto* plugin = std::get_if<CallPlugin>(&route)) {
            // find_set cannot be null here: route_call gives CallPlugin only after has_set found
            // the set through this same lookup.
            find_set(plugin->set)
                ->handle(self,
                         PluginCall{std::move(plugin->command), std::move(plugin->args),
                                    std::move(plugin->scopes), window.label(), std::move(reply)});
        } else {
            auto& own = std::get<CallCommand>(route);
            CommandCall call{std::move(own.name), std::move(own.args), window.label(),
                             std::move(reply)};
            // With no handler, or one that returns false, the reply is "not found" for the command
            // name.
            if (!handler || !handler(self, call)) call.reply.reject(not_found_text(call.name));
        }
    }

    // --- automation -----------------------------------------------------------------------
    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) {
        auto* impl = static_cast<Impl*>(data);
        GLibPtr<WebKitApplicationInfo, webkit_application_info_unref> info(
            webkit_application_info_new());
        webkit_application_info_set_name(info.get(), impl->config.identity.product_name.c_str());
        unsigned major = 0, minor = 0, micro = 0;
        // Missing parts stay 0: "2.5" gives 2.5.0, and text that is not numeric gives 0.0.0.
        std::sscanf(impl->config.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
        webkit_application_info_set_version(info.get(), major, minor, micro);
        webkit_automation_session_set_application_info(session, info.get());
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                             auto* impl = static_cast<Impl*>(data);
                             // The session drives the first window not yet destroyed, or gets null
                             // if none is left.
                             for (auto& w : impl->windows)
                                 if (!w->destroyed()) return w->view();
                             return nullptr;
                         }),
                         impl);
    }

    // --- build and run --------------------------------------------------------------------
    Status create_runtime() {
        // Both folders are made private before WebKit gets subfolders in them; the first failure
        // returns before anything else is built.
        for (const auto* folder : {&paths.data, &paths.cache})
            if (auto made = make_private_folder(*folder); !made) return made;
        auto data_dir = (paths.data / "webview").string();
        auto cache_dir = (paths.cache / "webview").string();
        GObjectPtr<WebKitWebsiteDataManager> data(
            webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                            "base-cache-directory", cache_dir.c_str(), nullptr));
        context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
        if (!context) return fail("the web view runtime could not be created");
        // The table exists only once the context does, and on_message treats a null table as the
        // program ending.
        replies = PendingReplies<ScriptReply>::create(post);
        webkit_web_context_register_uri_scheme(context.get(), kScheme, serve, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
        // The extra certificate is accepted only for the two loopback host names.
        if (!config.trusted_server_cert_file.empty()) {
            GErrorPtr error;
            GObjectPtr<GTlsCertificate> cert(g_tls_certificate_new_from_file(
                config.trusted_server_cert_file.c_str(), out_arg(error)));
            if (cert) {
                for (const char* host : {"127.0.0.1", "localhost"})
                    webkit_web_context_allow_tls_certificate_for_host(context.get(), cert.get(),
                                                                      host);
            } else {
                std::fprintf(stderr, "test certificate not loaded: %s\n", error->message);
            }
        }
        if (automation) {
            webkit_web_context_set_automation_allowed(context.get(), TRUE);
            g_signal_connect(context.get(), "automation-started", G_CALLBACK(automation_started),
                             this);
        }
        return ok();
    }

    void create_windows() {
        set_window_icon(config.window_icon);
        for (const auto& settings : config.windows) {
            GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
            webkit_user_content_manager_register_script_message_handler_with_reply(
                content.get(), kHandlerName, nullptr);
            const char* allow[] = {"quorvane://localhost/*", nullptr};
            GLibPtr<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
                bridge_script(run_key, kHandlerName).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
            webkit_user_content_manager_add_script(content.get(), script.get());

            std::string start = std::string(kPageOrigin) + "/";
            // "index.html" maps to the bare origin plus "/", while any other value is appended,
            // e.g. "settings.html" gives the origin plus "/settings.html".
            if (settings.url != "index.html") start += settings.url;
            auto window = std::make_unique<WebWindow>(settings, context.get(), content.get(),
                                                      automation, start);
            // The signal connection owns the Sender and deletes it through the destroy notify when
            // the connection goes.
            auto* sender = new Sender{this, window.get()};
            g_signal_connect_data(
                content.get(), "script-message-with-reply-received::quorvane",
                G_CALLBACK(on_message), sender,
                [](gpointer p, GClosure*) { delete static_cast<Sender*>(p); }, GConnectFlags{});
            g_signal_connect(window->view(), "decide-policy", G_CALLBACK(decide_policy), this);
            window->on_destroyed([this] { window_closed(); });
            contents.push_back(std::move(content));
            windows.push_back(std::move(window));
        }
    }

    void window_closed() {
        // Returns while any window is alive. The last one to go starts shutdown with the code exit
        // asked for, or 0.
        for (auto& w : windows)
            if (!w->destroyed()) return;
        shutdown(requested_exit.value_or(0));
    }

    void shutdown(int code) {
        // Only the first call tears down. A later exit, or the window_closed that closing the
        // windows below triggers, returns here.
        if (ending.exchange(true)) return;
        requested_exit = code;
        for (auto& w : windows) w->close();
        contents.clear();
        // The contents go first, then replies is dropped before the context.
        replies.reset();  // calls still running will find no one to answer
        context.reset();
        // When the timeout fires, it quits g_main_loop_run in run, which then calls each plugin's
        // on_exit.
        g_timeout_add(
            kFlushMillis,
            +[](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop.get());
    }
};

Application::Application(AppConfig config, std::vector<std::string> argv)
    : impl_(std::make_unique<Impl>(*this, std::move(config), argv)) {
    // The window and event sets are built in, and find_set searches them before any added plugin.
    impl_->builtin.push_back(make_window_set(*this));
    impl_->builtin.push_back(make_event_set());
}

Application::~Application() {
    impl_->windows.clear();
    // Windows go first. FALSE, TRUE makes the pool process its queued tasks and waits for them
    // before it is freed.
    if (impl_->pool) g_thread_pool_free(impl_->pool, FALSE, TRUE);
}

void Application::add_plugin(std::unique_ptr<Plugin> plugin) {
    impl_->plugins.push_back(std::move(plugin));
}
void Application::set_command_handler(CommandHandler handler) {
    impl_->handler = std::move(handler);
}
void Application::set_setup_hook(std::function<Status(Application&)> hook) {
    impl_->hook = std::move(hook);
}

Result<int> Application::run() {
    auto& impl = *impl_;
    // With no display this returns an error instead of aborting.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    impl.loop.reset(g_main_loop_new(nullptr, FALSE));
    GErrorPtr error;
    // Up to 32 shared worker threads.
    impl.pool = g_thread_pool_new(run_task, nullptr, 32, FALSE, out_arg(error));
    if (!impl.pool) return fail(std::string("cannot start the worker pool: ") + error->message);
    for (auto& plugin : impl.plugins) {
        auto status = plugin->init(*this);
        if (!status) return fail("plugin " + std::string(plugin->name()) + ": " + status.error());
        // A plugin that calls exit during init stops the start here: later plugins are not
        // initialised and no windows are made.
        if (impl.requested_exit) return *impl.requested_exit;
    }
    if (auto status = impl.create_runtime(); !status) return Failure{status.error()};

    impl.running = true;
    // Windows and the hook wait for the first loop turn, at high priority. A failing hook is only
    // printed, and the program keeps running.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) {
            auto* app = static_cast<Application*>(data);
            app->impl_->create_windows();
            if (app->impl_->hook) {
                if (auto status = app->impl_->hook(*app); !status)
                    std::fprintf(stderr, "set-up failed: %s\n", status.error().c_str());
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(impl.loop.get());
    impl.running = false;
    // Only added plugins get on_exit, not the built-in sets.
    for (auto& plugin : impl.plugins) plugin->on_exit(*this);
    return impl.requested_exit.value_or(0);
}

Window* Application::window(std::string_view label) {
    // Destroyed windows stay listed but are skipped, so the label of a closed window gives null.
    for (auto& w : impl_->windows)
        if (!w->destroyed() && w->label() == label) return w.get();
    return nullptr;
}

const AppConfig& Application::config() const { return impl_->config; }
const AppPaths& Application::paths() const { return impl_->paths; }

void Application::spawn(std::function<void()> task) {
    // Before run has made the pool, a task runs at once on the calling thread.
    if (!impl_->pool) {
        run_task(new std::function<void()>(std::move(task)), nullptr);
        return;
    }
    g_thread_pool_push(impl_->pool, new std::function<void()>(std::move(task)), nullptr);
}

void Application::run_on_main(std::function<void()> fn) { impl_->post(std::move(fn)); }

Status Application::emit(std::string_view event, const nlohmann::json& payload) {
    // Once shutdown has begun, events are refused rather than queued.
    if (impl_->ending) return fail("the program is ending");
    // The event name is JSON-encoded as a string literal, and invalid UTF-8 in the payload is
    // replaced instead of throwing. The guard makes a page without the bridge ignore the call.
    std::string script =
        "window.__QUORVANE__&&window.__QUORVANE__.__deliver(" + nlohmann::json(event).dump() + "," +
        payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    run_on_main([this, script = std::move(script)] {
        for (auto& w : impl_->windows) {
            if (w->destroyed()) continue;
            // Only windows showing our origin get events, so a window on about:blank gets none.
            if (!is_our_page(webkit_web_view_get_uri(w->view()))) continue;
            webkit_web_view_evaluate_javascript(w->view(), script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
        }
    });
    return ok();
}

void Application::exit(int code) {
    // While the loop is not running, the code is only recorded, and run returns it.
    if (!impl_->running) {
        impl_->requested_exit = code;
        return;
    }
    run_on_main([this, code] { impl_->shutdown(code); });
}

}  // namespace quorvane::shell
