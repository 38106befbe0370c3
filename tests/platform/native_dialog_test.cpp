/*
 * Runs the open and save dialogs against small shell scripts placed in a scratch directory. A test
 * writes the scripts, passes a search path made of their directories, and then checks the returned
 * name, the available flag and the arguments the script saved. Since the path is passed in, dialog
 * programs installed on the machine play no part.
 */
#include "platform/native_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace quelmar {
namespace {

namespace fs = std::filesystem;

// Stand-ins for the dialog programs: each records the arguments it was given
// (NUL-separated) and answers with a fixed output and exit status.
class NativeDialog : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no script is written without a
    // scratch directory.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    std::string bin(const std::string& name) const { return dir.file(name); }

    // The answer is pasted between single quotes in the script, so it must not contain one itself.
    // A newline in it is printed as it stands.
    void fake_program(const std::string& subdir, const std::string& name, const std::string& answer,
                      int status, bool executable = true) {
        fs::create_directories(dir.path() / subdir);
        fs::path script = dir.path() / subdir / name;
        std::ofstream out(script);
        // "$@" keeps an argument with spaces whole, and NUL is the one byte an argument cannot
        // contain; the kdialog filter has a newline in it. The .args file is created beside the
        // script on each run, so its absence shows that the script never ran.
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args\"\n"
            << "printf '%s' '" << answer << "'\n"
            << "exit " << status << "\n";
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        out.close();
        fs::permissions(script, executable ? fs::perms::owner_all : fs::perms::owner_read);
    }

    // Each NUL ends one argument, so an empty argument is kept as an empty string. A missing file
    // gives an empty list.
    std::vector<std::string> recorded_args(const std::string& subdir, const std::string& name) {
        std::ifstream in(dir.path() / subdir / (name + ".args"), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\0') {
                args.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        }
        return args;
    }

    // Joins the directories with ':' as in PATH. They need not exist, which the tests use for
    // "none".
    std::string search(std::initializer_list<const char*> subdirs) const {
        std::string path;
        for (const char* s : subdirs) {
            if (!path.empty()) path += ':';
            path += dir.file(s);
        }
        return path;
    }

    // The second filter has two patterns, so the tests see ';' turned into the space both programs
    // are given.
    const std::vector<FileFilter> filters = {{"3ds objects (*.3ds)", "*.3ds"},
                                             {"Images", "*.bmp;*.pcx"}};
    ScratchDir dir;
};

TEST_F(NativeDialog, ZenityGetsOneArgumentPerItemAndNoShell) {
    fake_program("a", "zenity", "/models/chosen file.3ds\n", 0);
    fake_program("a", "kdialog", "/never\n", 0);
    // Only a shell reading this name would run the touch, so the absence of the file shows that it
    // was passed as plain text.
    const std::string initial = "$(touch " + dir.file("pwned") + "); x.3ds";
    bool available = false;
    auto chosen = native_open_dialog(filters, initial, available, search({"a"}));
    EXPECT_TRUE(available);
    ASSERT_TRUE(chosen.has_value());
    // The newline that ends the program's output is not part of the name.
    EXPECT_EQ(*chosen, "/models/chosen file.3ds");
    EXPECT_EQ(
        recorded_args("a", "zenity"),
        (std::vector<std::string>{"--file-selection", "--file-filter=3ds objects (*.3ds) | *.3ds",
                                  "--file-filter=Images | *.bmp *.pcx", "--filename=" + initial}));
    EXPECT_FALSE(fs::exists(dir.file("pwned")));
    EXPECT_FALSE(fs::exists(dir.file("a/kdialog.args")));
}

TEST_F(NativeDialog, NonZeroExitIsACancel) {
    // The script prints a name and still exits with 1, so the status decides and the output is
    // dropped. available stays true, which tells a cancel from having no dialog program.
    fake_program("a", "zenity", "/models/half typed", 1);
    bool available = false;
    EXPECT_FALSE(native_open_dialog(filters, "", available, search({"a"})).has_value());
    EXPECT_TRUE(available);
    EXPECT_EQ(recorded_args("a", "zenity").size(), 3u);  // no --filename when nothing was chosen
}

TEST_F(NativeDialog, KdialogIsTheFallback) {
    // The first directory's zenity is not executable and so is not a program.
    fake_program("a", "zenity", "/wrong\n", 0, false);
    fake_program("b", "kdialog", "/models/k.asc\n", 0);
    bool available = false;
    auto chosen = native_open_dialog(filters, "/models/last.3ds", available, search({"a", "b"}));
    EXPECT_TRUE(available);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, "/models/k.asc");
    // kdialog takes all filters in one argument, a line for each with the patterns before the
    // label, where zenity gets an option per filter with the label first.
    EXPECT_EQ(recorded_args("b", "kdialog"),
              (std::vector<std::string>{"--getopenfilename", "/models/last.3ds",
                                        "*.3ds|3ds objects (*.3ds)\n*.bmp *.pcx|Images"}));
}

TEST_F(NativeDialog, KdialogStartsInTheCurrentDirectoryWithoutAName) {
    fake_program("b", "kdialog", "/models/k.asc\n", 0);
    bool available = false;
    native_open_dialog(filters, "", available, search({"b"}));
    auto args = recorded_args("b", "kdialog");
    // The start directory is a positional argument, so it is filled in and not left out. The size
    // is asserted first because args[1] is read next.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(fs::path(args[1]), fs::current_path());
}

TEST_F(NativeDialog, SaveDialogsAskForANameAndConfirmAReplace) {
    fake_program("a", "zenity", "/models/new name.obj\n", 0);
    fake_program("b", "kdialog", "/models/k.stl\n", 0);
    bool available = false;
    auto named = native_save_dialog(filters, "/models/fels.3ds", available, search({"a"}));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(*named, "/models/new name.obj");
    EXPECT_EQ(recorded_args("a", "zenity"),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                        "--file-filter=3ds objects (*.3ds) | *.3ds",
                                        "--file-filter=Images | *.bmp *.pcx",
                                        "--filename=/models/fels.3ds"}));
    named = native_save_dialog(filters, "/models/fels.3ds", available, search({"b"}));
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(*named, "/models/k.stl");
    EXPECT_EQ(recorded_args("b", "kdialog").at(0), "--getsavefilename");
}

TEST_F(NativeDialog, NoProgramMeansUnavailable) {
    // Starts as true so that the false seen afterwards must come from the call.
    bool available = true;
    EXPECT_FALSE(native_open_dialog(filters, "", available, search({"none"})).has_value());
    EXPECT_FALSE(available);
    available = true;
    EXPECT_FALSE(native_open_dialog(filters, "", available, "").has_value());
    EXPECT_FALSE(available);
}

TEST_F(NativeDialog, FindInPathSkipsDirectoriesAndTakesTheFirstProgram) {
    // Directories usually carry execute permission too, so a test of that permission alone would
    // accept this one.
    fs::create_directories(dir.path() / "d" / "zenity");  // a directory, not a program
    fake_program("e", "zenity", "", 0);
    fake_program("f", "zenity", "", 0);
    auto found = find_in_path("zenity", search({"none", "d", "e", "f"}));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, dir.file("e/zenity"));
    // d/../e/zenity does exist and can be executed, so the empty result comes from refusing a name
    // with a path in it, not from a failed lookup.
    EXPECT_FALSE(find_in_path("../e/zenity", search({"d"})).has_value());
}

}  // namespace
}  // namespace quelmar
