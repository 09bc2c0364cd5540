#pragma once
// Owning handles for the GLib objects the plugin sets hold.
#include <memory>

#include <glib-object.h>

namespace quorvane::plugins {

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
    void operator()(void* memory) const { g_free(memory); }
};
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};

using ErrorHandle = std::unique_ptr<GError, GErrorFree>;
using TextHandle = std::unique_ptr<gchar, GFree>;
template <typename T>
using ObjectHandle = std::unique_ptr<T, GObjectUnref>;

// Receives a GError out-parameter and owns what arrives.
class ErrorSlot {
  public:
    GError** out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }
    const char* message() const { return error_ ? error_->message : ""; }
    ~ErrorSlot() {
        if (error_) g_error_free(error_);
    }

  private:
    GError* error_ = nullptr;
};

}  // namespace quorvane::plugins
