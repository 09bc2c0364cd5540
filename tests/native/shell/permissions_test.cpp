/*
 * Checks glob_match on literal, `*`, `**` and `?` patterns: matching is exact and case-sensitive,
 * `*` does not cross `/`, and `**` crosses it and matches empty text.
 */
#include <gtest/gtest.h>

#include "quorvane/shell/permissions.hpp"

using namespace quorvane::shell;

TEST(GlobMatch, StarsAndLiterals) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"main", "main", true},       {"main", "Main", false},
        {"main", "main ", false},     {"**", "", true},
        {"**", "/a/b/c", true},       {"*", "a/b", false},
        {"/home/*", "/home/x", true}, {"/home/**", "/home/x/y", true},
        {"ma?n", "main", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}
