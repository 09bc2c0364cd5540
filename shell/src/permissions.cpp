/*
 * Decides which grants let a caller run a command. resolve first checks the deny list: any grant
 * there whose caller context matches refuses the call outright, whatever the labels. It then
 * returns each allow grant that matches both the context and a window or webview label. scopes_for
 * collects the scopes those grants name, then the set's global scope.
 */
#include "quorvane/shell/permissions.hpp"

#include <algorithm>

namespace quorvane::shell {

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one back-tracking point per star kind: '**' crosses '/', '*' does not.
    if (pattern.empty()) return text.empty();
    if (pattern.starts_with("**")) {
        auto rest = pattern.substr(2);
        // '**' tries every suffix, the empty one included, so it can span '/': "**.js" matches
        // "a/b.js".
        for (std::size_t i = 0; i <= text.size(); ++i)
            if (glob_match(rest, text.substr(i))) return true;
        return false;
    }
    if (pattern.front() == '*') {
        auto rest = pattern.substr(1);
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (glob_match(rest, text.substr(i))) return true;
            // '*' may consume characters only up to the first '/', so "*.js" fails on "a/b.js".
            if (i < text.size() && text[i] == '/') break;
        }
        return false;
    }
    if (text.empty()) return false;
    if (pattern.front() != '?' && pattern.front() != text.front()) return false;
    // '?' matches any one character except '/'.
    if (pattern.front() == '?' && text.front() == '/') return false;
    return glob_match(pattern.substr(1), text.substr(1));
}

namespace {

bool context_matches(const CommandGrant& grant, const CallOrigin& origin) {
    // A local grant applies only to local callers, and a remote one only to remote callers whose
    // URL matches its pattern.
    if (grant.local) return origin.local;
    return !origin.local && glob_match(grant.remote_url_pattern, origin.url);
}

bool label_matches(const CommandGrant& grant, std::string_view window, std::string_view webview) {
    auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return glob_match(p, label); });
    };
    // A match in either list is enough; an empty list matches nothing.
    return matches(grant.webviews, webview) || matches(grant.windows, window);
}

}  // namespace

std::vector<const CommandGrant*> PermissionTable::resolve(std::string_view key,
                                                          std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const CallOrigin& origin) const {
    if (auto denied = deny.find(key); denied != deny.end()) {
        for (const auto& grant : denied->second)
            if (context_matches(grant, origin)) return {};
    }
    std::vector<const CommandGrant*> found;
    auto allowed = allow.find(key);
    if (allowed == allow.end()) return found;
    for (const auto& grant : allowed->second)
        if (context_matches(grant, origin) && label_matches(grant, window_label, webview_label))
            found.push_back(&grant);
    return found;
}

std::vector<const CommandScope*> PermissionTable::scopes_for(
    std::string_view set, const std::vector<const CommandGrant*>& grants) const {
    std::vector<const CommandScope*> result;
    for (const auto* grant : grants) {
        // Grants without a scope id are skipped, and ids missing from scopes are dropped silently.
        if (!grant->scope_id) continue;
        if (auto it = scopes.find(*grant->scope_id); it != scopes.end())
            result.push_back(&it->second);
    }
    if (auto it = global_scopes.find(set); it != global_scopes.end()) result.push_back(&it->second);
    return result;
}

}  // namespace quorvane::shell
