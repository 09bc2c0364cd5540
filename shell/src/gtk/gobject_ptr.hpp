/*
 * Deleters that let unique_ptr own GLib memory: GObjectPtr drops one reference on reset or
 * destruction and skips null, and GCharPtr releases strings with g_free.
 */
#pragma once
#include <memory>

#include <glib-object.h>

namespace quorvane::shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

// Owns one reference of a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

}  // namespace quorvane::shell
