/*
 * Checks the launcher's fixed settings: its identity and single main window, the icon images
 * decoded at each size, the shape of the permission table and how it resolves commands, the text
 * form of the accent colour, and the text a second instance hands over.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "accent_color.hpp"
#include "launcher_context.hpp"
#include "quorvane/shell/glib_ptr.hpp"
#include "quorvane/shell/single_instance.hpp"

using namespace quorvane;

TEST(LauncherContext, IdentityAndWindow) {
    const auto config = launcher::build_launcher_context();
    EXPECT_EQ(config.identity.product_name, "Quorvane-Launcher");
    EXPECT_EQ(config.identity.main_binary_name, "launcher");
    EXPECT_EQ(config.identity.version, "2.1.0");
    EXPECT_EQ(config.identity.identifier, "tarnivel.quorvane");
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.width, 800);
    EXPECT_EQ(main.height, 500);
    EXPECT_TRUE(main.center && main.transparent);
    EXPECT_FALSE(main.resizable || main.visible || main.decorations);
}

TEST(LauncherContext, WindowIconIsTheBlueEmblemFrom16To256Pixels) {
    std::vector<int> sizes;
    for (auto image : launcher::build_launcher_context().window_icon) {
        // A null destroy notify leaves the bytes owned by image, which outlives the stream within
        // this iteration.
        shell::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(
            image.data(), static_cast<gssize>(image.size()), nullptr));
        shell::GObjectPtr<GdkPixbuf> icon(
            gdk_pixbuf_new_from_stream(stream.get(), nullptr, nullptr));
        ASSERT_TRUE(icon);
        const int size = gdk_pixbuf_get_width(icon.get());
        ASSERT_EQ(gdk_pixbuf_get_height(icon.get()), size);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon.get()));
        sizes.push_back(size);
        // Round: the corners are clear, the disc near the left edge is opaque blue.
        const guchar* pixels = gdk_pixbuf_get_pixels(icon.get());
        const int stride = gdk_pixbuf_get_rowstride(icon.get());
        // With alpha, each pixel takes four bytes and the fourth is alpha, so pixels[3] is the
        // top-left corner's alpha.
        EXPECT_EQ(pixels[3], 0) << size;
        // The point is row size/2, column size/8. For 16 pixels that is row 8, column 2, inside
        // the disc near its left edge.
        const guchar* edge = pixels + (size / 2) * stride + (size / 8) * 4;
        EXPECT_EQ(edge[3], 255) << size;
        // Blue (byte 2) must exceed red (byte 0) by more than 100.
        EXPECT_GT(edge[2], edge[0] + 100) << size;
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

TEST(LauncherPermissions, TableShape) {
    auto table = launcher::launcher_permissions();
    std::size_t grants = 0;
    for (const auto& [key, list] : table.allow) grants += list.size();
    // 136 keys carry 165 grants, so some keys hold more than one grant.
    EXPECT_EQ(table.allow.size(), 136u);
    EXPECT_EQ(grants, 165u);
    EXPECT_TRUE(table.deny.empty());
    EXPECT_EQ(table.scopes.size(), 6u);
}

TEST(LauncherPermissions, Resolution) {
    auto table = launcher::launcher_permissions();
    shell::CallOrigin local{true, "quorvane://localhost/"};
    shell::CallOrigin remote{false, "https://example.com/"};
    EXPECT_EQ(table.resolve("plugin:window|show", "main", "main", local).size(), 1u);
    // Lookup is exact. An unlisted command, a change of case, a trailing space and an application
    // command without the plugin prefix all resolve to nothing.
    for (const char* refused : {"plugin:window|maximize", "plugin:shell|kill", "plugin:Window|show",
                                "plugin:window|show ", "download_file"})
        EXPECT_TRUE(table.resolve(refused, "main", "main", local).empty()) << refused;
    // A grant is tied both to the window label main and to a local origin.
    EXPECT_TRUE(table.resolve("plugin:window|show", "other", "other", local).empty());
    EXPECT_TRUE(table.resolve("plugin:window|show", "main", "main", remote).empty());

    auto read_dir = table.resolve("plugin:fs|read_dir", "main", "main", local);
    ASSERT_EQ(read_dir.size(), 2u);
    // The first grant has no scope record, and the second points at scope 2.
    EXPECT_FALSE(read_dir[0]->scope_id);
    EXPECT_EQ(read_dir[1]->scope_id, 2u);
    // The file-system commands see their own record and the set's global one.
    EXPECT_EQ(table.scopes_for("fs", read_dir).size(), 2u);
    auto execute = table.resolve("plugin:shell|execute", "main", "main", local);
    auto scopes = table.scopes_for("shell", execute);
    ASSERT_EQ(scopes.size(), 1u);
    EXPECT_EQ(scopes[0]->allow.at(0).at("name"), "bin/hpatch.exe");
}

TEST(AccentColor, PayloadText) {
    struct Case {
        int r, g, b;
        const char* text;
    } cases[] = {
        {0, 120, 215, "0.0|0.47058823529411764|0.8431372549019608"},
        {255, 255, 255, "1.0|1.0|1.0"},
        {0, 0, 0, "0.0|0.0|0.0"},
        {51, 51, 51, "0.2|0.2|0.2"},
    };
    // Each component is a fraction of 255, printed in shortest round-trip form and joined by '|'.
    // Whole numbers keep .0, and 51/255 prints as 0.2.
    for (const auto& c : cases)
        EXPECT_EQ(launcher::accent_payload({c.r / 255.0, c.g / 255.0, c.b / 255.0}), c.text);
}

TEST(SingleInstance, HandOverText) {
    EXPECT_EQ(shell::encode_hand_over("/home/p", {"launcher", "--x"}), "/home/p|launcher|--x");
    auto [cwd, args] = shell::decode_hand_over("/a|b/launcher|x|y");
    EXPECT_EQ(cwd, "/a");
    EXPECT_EQ(args, (std::vector<std::string>{"b/launcher", "x", "y"}));
    // A '|' inside a folder name splits differently on the receiving side, and that is harmless.
    auto [cwd2, args2] = shell::decode_hand_over(shell::encode_hand_over("/we|ird", {"l"}));
    // /we|ird with args {l} encodes to /we|ird|l. That decodes to folder /we with arguments ird
    // and l, hence two.
    EXPECT_EQ(cwd2, "/we");
    EXPECT_EQ(args2.size(), 2u);
    // A byte that can't be read as text in the folder doesn't make the decode fail. The test
    // expects the three bytes given in its place.
    auto [cwd3, args3] = shell::decode_hand_over("\xff|a");
    EXPECT_EQ(cwd3, "\xef\xbf\xbd");
}
