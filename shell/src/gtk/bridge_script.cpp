/*
 * Builds the page-side bridge script: a fixed JavaScript body with this run's key and
 * message-handler name placed in front of it. On the page, `invoke` posts each call as JSON text
 * through the WebKit message handler and turns the reply text into a resolved value or a
 * rejection. `listen` keeps handlers in a page-side map keyed by numeric ids and registers each id
 * with the native event set. `__deliver` hands a payload to every listener of that event.
 */
#include "bridge_script.hpp"

#include <nlohmann/json.hpp>

namespace quorvane::shell {

// The body is one constant raw string; only the two-line prefix differs between calls. Byte
// arguments (an ArrayBuffer or any view) travel as an array of numbers under `bytes`, and
// everything else travels under `args`.
std::string bridge_script(const std::string& key, const std::string& handler) {
    // A call and its answer cross as JSON text (the native side reads nothing else). The answer
    // is {ok, value} or {ok: false, error}; the page gets the value, or a rejection carrying the
    // bare error string.
    static constexpr const char* body = R"JS(
  const channel = window.webkit.messageHandlers[HANDLER];
  const listeners = new Map();
  let nextListener = 1;
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  const invoke = (name, args = {}) => {
    const message = { key: KEY, name: String(name) };
    if (isBytes(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message.bytes = Array.from(view);
    } else {
      message.args = args === undefined ? {} : args;
    }
    let sent;
    try {
      sent = channel.postMessage(JSON.stringify(message));
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return Promise.resolve(sent).then((text) => {
      const reply = typeof text === "string" ? JSON.parse(text) : undefined;
      if (reply && reply.ok === true) return reply.value;
      throw reply && typeof reply.error === "string" ? reply.error : "the command ended without an answer";
    });
  };
  const listen = async (event, handler) => {
    const id = nextListener++;
    // In place before the native side confirms: an event sent while the confirmation travels
    // (such as the first reading of a watcher started right after) must not be lost.
    listeners.set(id, { event, handler });
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (e) {
      listeners.delete(id);
      throw e;
    }
    return () => {
      listeners.delete(id);
      return invoke("plugin:event|unlisten", { event, eventId: id });
    };
  };
  const deliver = (event, payload) => {
    for (const [id, entry] of listeners) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };
  Object.defineProperty(window, "__QUORVANE__", {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
)JS";
    // JSON string text is also a JavaScript string literal, so quotes or backslashes in either
    // value stay inside it; a key `a"b` becomes `"a\"b"`. The immediately invoked arrow function
    // keeps channel, listeners and the helpers out of reach, leaving only the frozen,
    // non-configurable `__QUORVANE__`.
    std::string script = "(() => {\n  const KEY = " + nlohmann::json(key).dump() +
                         ";\n  const HANDLER = " + nlohmann::json(handler).dump() + ";" + body +
                         "})();\n";
    return script;
}

}  // namespace quorvane::shell
