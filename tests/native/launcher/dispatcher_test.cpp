/*
 * Exercises the launcher's command dispatch: names outside its table, argument checks that name
 * the first failing key, a digest command that ignores extra keys, and two calls of one command in
 * flight at once. Each test goes through call. call builds a CommandCall whose reply records into
 * a log and dispatches it on a FakeApp. For names that are refused, call answers with the
 * not-found text itself, as the bridge would.
 */
#include <gtest/gtest.h>

#include "dispatcher.hpp"
#include "fake_app.hpp"

using namespace quorvane;
using nlohmann::json;

namespace {

std::pair<bool, json> call(const std::string& name, std::variant<json, shell::RawBytes> args,
                           shell::AppPaths paths = {}) {
    // The app lives only in the inner block, so the answer is counted after the app has been
    // destroyed.
    test::ReplyLog answer;
    {
        test::FakeApp app(std::move(paths));
        shell::CommandCall c;
        c.name = name;
        c.args = std::move(args);
        c.reply = answer.reply();
        // A false return means the name isn't handled. The reply must then be untouched, so the
        // caller can still answer it with the not-found text.
        if (!launcher::dispatch_launcher_command(app, c)) {
            EXPECT_TRUE(c.reply.pending()) << "a refused call must stay unanswered for the bridge";
            c.reply.reject(shell::not_found_text(c.name));
        }
    }
    // Exactly one answer per call, whether it comes from the command or from the rejection above.
    EXPECT_EQ(answer.count(), 1) << name;
    return answer.wait();
}

}  // namespace

TEST(Dispatcher, NamesOutsideTheTableAreNotFound) {
    // Lookup is exact. A change of case, a trailing space, a prefix, an extension, the empty name
    // and a plugin-style name all miss.
    for (const char* name :
         {"Get_file_md5", "get_file_md5 ", "download_files", "download_fil", "check_processes_",
          "unpack", "plugin:fs|exists", "", "download_archive2"}) {
        auto [ok, value] = call(name, json::object());
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(value, "Command " + std::string(name) + " not found");
    }
}

// The text is "invalid args `key` for command `name`: " followed by the reason. download_file with
// no keys names url, and once url is given it names tempPath, so keys are checked in a fixed
// order.
TEST(Dispatcher, ArgumentErrorsNameTheFirstFailingKey) {
    struct Case {
        const char* name;
        std::variant<json, shell::RawBytes> args;
        const char* expected;
    } cases[] = {
        {"download_file", json::object(),
         "invalid args `url` for command `download_file`: command download_file missing required "
         "key url"},
        {"download_file", json{{"url", "https://x/"}},
         "invalid args `tempPath` for command `download_file`: command download_file missing "
         "required key tempPath"},
        {"get_file_md5", json{{"filePath", 5}},
         "invalid args `filePath` for command `get_file_md5`: invalid type: integer `5`, expected "
         "a string"},
        {"get_file_md5", json{{"filePath", nullptr}},
         "invalid args `filePath` for command `get_file_md5`: invalid type: null, expected a "
         "string"},
        {"check_processes", json{{"process", json::array()}},
         "invalid args `process` for command `check_processes`: invalid type: sequence, expected a "
         "string"},
        {"check_processes", json{{"process", 1.5}},
         "invalid args `process` for command `check_processes`: invalid type: floating point "
         "`1.5`, expected a string"},
        {"unpack_archive", json{{"archivePath", true}},
         "invalid args `archivePath` for command `unpack_archive`: invalid type: boolean `true`, "
         "expected a string"},
        {"download_archive", json{{"url", "u"}, {"tempPath", "t"}, {"files", json::object()}},
         "invalid args `files` for command `download_archive`: invalid type: map, expected a "
         "string"},
        {"unpack_archive", shell::RawBytes{1, 2, 3},
         "invalid args `archivePath` for command `unpack_archive`: command unpack_archive expected "
         "a value for key archivePath but the IPC call used a bytes payload"},
        {"get_files_md5", json{{"filePaths", "a"}},
         "invalid args `filePaths` for command `get_files_md5`: invalid type: string \"a\", "
         "expected a sequence"},
        {"get_files_md5", json{{"filePaths", json::array({"a", 5})}},
         "invalid args `filePaths` for command `get_files_md5`: invalid type: integer `5`, "
         "expected a string"},
        {"get_file_md5", json::array({"x"}),
         "invalid args `filePath` for command `get_file_md5`: command get_file_md5 missing "
         "required key filePath"},
    };
    for (auto& c : cases) {
        auto [ok, value] = call(c.name, c.args);
        EXPECT_FALSE(ok);
        EXPECT_EQ(value, c.expected);
    }
}

TEST(Dispatcher, RunsTheCommandAndIgnoresExtraKeys) {
    test::ScratchFolder folder;
    test::write_file(folder / "abc.txt", "abc");
    shell::AppPaths paths;
    paths.resource = folder.path();  // the digest reads the game folder only
    auto [ok, value] = call("get_file_md5",
                            json{{"filePath", (folder / "abc.txt").string()}, {"extra", 1}}, paths);
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, "900150983cd24fb0d6963f7d28e17f72");
    // The list form returns one digest per path, the same digest as the single-file answer.
    auto [many_ok, many] = call(
        "get_files_md5", json{{"filePaths", json::array({(folder / "abc.txt").string()})}}, paths);
    EXPECT_TRUE(many_ok);
    EXPECT_EQ(many, json::array({"900150983cd24fb0d6963f7d28e17f72"}));
}

TEST(Dispatcher, CallsOfTheSameCommandRunSideBySide) {
    test::ReplyLog first, second;
    {
        test::FakeApp app;
        // Both calls are dispatched before either is answered, so the second can't depend on the
        // first having finished.
        for (auto* answer : {&first, &second}) {
            shell::CommandCall c;
            c.name = "check_processes";
            c.args = json{{"process", "no-such-process-name"}};
            c.reply = answer->reply();
            ASSERT_TRUE(launcher::dispatch_launcher_command(app, c));
        }
    }
    EXPECT_EQ(first.wait().second, "No process with that name was found");
    EXPECT_EQ(second.wait().second, "No process with that name was found");
}
