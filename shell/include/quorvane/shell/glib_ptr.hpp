#pragma once
// Owning handles for what GLib, GIO, GTK and WebKit hand out: one family, one per release function.
#include <memory>

#include <glib-object.h>

namespace quorvane::shell {

template <auto Release>
struct GLibRelease {
    template <typename T>
    void operator()(T* owned) const {
        if (owned) Release(owned);
    }
};

// Owns one reference (or the memory) that `Release` gives back.
template <typename T, auto Release>
using GLibPtr = std::unique_ptr<T, GLibRelease<Release>>;

template <typename T>
using GObjectPtr = GLibPtr<T, g_object_unref>;
using GCharPtr = GLibPtr<char, g_free>;
using GErrorPtr = GLibPtr<GError, g_error_free>;
using GVariantPtr = GLibPtr<GVariant, g_variant_unref>;
using GBytesPtr = GLibPtr<GBytes, g_bytes_unref>;
using GSourcePtr = GLibPtr<GSource, g_source_unref>;
using GMainLoopPtr = GLibPtr<GMainLoop, g_main_loop_unref>;

// Lends a GError** out-parameter to a call; at the end of the call's full expression `owner`
// holds that call's error, or nothing: g_file_get_contents(path, &text, &size, out_arg(error)).
class GErrorOut {
  public:
    explicit GErrorOut(GErrorPtr& owner) : owner_(owner) {}
    GErrorOut(const GErrorOut&) = delete;
    GErrorOut& operator=(const GErrorOut&) = delete;
    ~GErrorOut() { owner_.reset(error_); }
    operator GError**() { return &error_; }

  private:
    GErrorPtr& owner_;
    GError* error_ = nullptr;
};

inline GErrorOut out_arg(GErrorPtr& owner) { return GErrorOut(owner); }

}  // namespace quorvane::shell
