/*
 * Checks the generated help texts against the data they describe, by taking the text apart again.
 * The key table is compared with the control rows, the key names scripts use and the copy in the
 * README. The task recipes are scanned for three kinds of reference, a key with a label, a click
 * and a batch action, and each one found is looked up among the controls or given to the script
 * parser. Two of these scans also require a minimum number of matches, since a scan that finds
 * nothing would otherwise pass.
 */
#include "app/help_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "app/control_rows.h"
#include "app/script.h"

namespace quelmar {
namespace {

// The line of the key table that starts with the label.
std::string line_of(const std::string& table, const std::string& label) {
    // The newline in the pattern ties the label to the start of a line. The + 3 then skips the
    // newline and two spaces: with a match at 10 and the next newline at 40, the result is the 27
    // characters from 13 to 39. On the last line without a newline, substr stops at the end of the
    // text.
    const size_t at = table.find("\n  " + label);
    if (at == std::string::npos) return "";
    return table.substr(at + 3, table.find('\n', at + 1) - at - 3);
}

TEST(KeyTable, EveryControlWithTheKeyThatReachesIt) {
    const std::string table = key_table_text();
    for (const ControlRow& r : CONTROL_ROWS)
        EXPECT_NE(line_of(table, std::string(r.facts.label)), "") << r.facts.label;
    struct Case {
        const char* label;
        const char* keys;
    };
    // A key goes to the first control that has it; codes no keyboard sends
    // are left out.
    const Case cases[] = {
        {"zoom in   ", "F3, KP_Add"}, {"Rm unu ver", "Pause"}, {"NextM edit", "H"},
        {"do triang.", "T"},          {"Rm ins fac", "-"},     {"Lp segs cn", "I"},
        {"Lp quality", "-"},          {"Show chunk", "-"},     {"dr. model ", "Space"},
    };
    for (const Case& c : cases) {
        const std::string line = line_of(table, c.label);
        // The labels in the cases are padded to ten characters, so the keys start at column 11.
        // They end at the first double space, which leaves the single space inside "F3, KP_Add"
        // alone.
        EXPECT_EQ(line.substr(11, line.find("  ", 11) - 11), c.keys) << line;
    }
    EXPECT_NE(line_of(table, "set ap tol").find("1 2 3 4 5 6 7 8 9 10 11 12 "), std::string::npos);
    EXPECT_NE(table.find("  21  Fur rendering\n"), std::string::npos);
}

TEST(KeyTable, NamesAreTheOnesScriptsAccept) {
    for (const ControlRow& r : CONTROL_ROWS)
        for (uint16_t k : {r.facts.keys.first, r.facts.keys.second}) {
            const std::string name = key_name_for_code(k);
            // A code without a name is skipped; a name that exists has to lead back to the same
            // code.
            if (!name.empty()) {
                EXPECT_EQ(key_code_by_name(name), k) << name;
            }
        }
}

// The control a trimmed label names, or -1.
int control_index(const std::string& label) {
    // Labels are padded with spaces in the rows but not in the recipes, so "zoom in   " has to be
    // trimmed before it can equal "zoom in".
    for (int i = 0; i < CONTROL_COUNT; ++i) {
        std::string own(CONTROL_ROWS[size_t(i)].facts.label);
        while (!own.empty() && own.back() == ' ') own.pop_back();
        if (own == label) return i;
    }
    return -1;
}

TEST(TaskRecipes, EachTaskIsInTheKeyTable) {
    const std::string table = key_table_text();
    const std::string recipes = task_recipes_text();
    EXPECT_NE(table.find(recipes), std::string::npos);
    for (const char* task : {"  Join pieces: ", "  Remove inside faces: ", "  Close cracks: ",
                             "  Fix normals: ", "  Subdivide: ", "  Save the result: "})
        EXPECT_NE(recipes.find(task), std::string::npos) << task;
}

// "Q (Rm red ver)": the key reaches the control named beside it.
TEST(TaskRecipes, EveryKeyReachesTheControlItNames) {
    const std::string recipes = task_recipes_text();
    const std::regex key_and_label(R"(\b([A-Z][A-Za-z0-9]*) \(([^)]+)\))");
    int pairs = 0;
    // The iterator keeps positions in `recipes` and a pointer to the regex, so both are named
    // locals that outlive the loop.
    for (std::sregex_iterator it(recipes.begin(), recipes.end(), key_and_label), end; it != end;
         ++it, ++pairs) {
        const std::string key = (*it)[1], label = (*it)[2];
        const int index = control_index(label);
        ASSERT_GE(index, 0) << "no control " << label;
        const std::string keys = control_keys_text(index);
        // The key has to be the whole list or one of its entries. The comma in the second test
        // keeps F1 from matching a list that starts with F10.
        EXPECT_TRUE(keys == key || keys.rfind(key + ", ", 0) == 0 ||
                    keys.find(", " + key) != std::string::npos)
            << key << " does not reach " << label << " (" << keys << ")";
    }
    EXPECT_GE(pairs, 6);
}

// "click Rm ins fac": a control of that label, one a click names.
TEST(TaskRecipes, EveryClickNamesAControl) {
    const std::string recipes = task_recipes_text();
    size_t clicks = 0, named = 0;
    for (size_t at = recipes.find("click "); at != std::string::npos;
         at = recipes.find("click ", at + 1)) {
        ++clicks;
        for (const ControlRow& r : CONTROL_ROWS) {
            std::string label(r.facts.label);
            while (!label.empty() && label.back() == ' ') label.pop_back();
            // Takes one character more than the label, and it must not be alphanumeric, so a label
            // that is only the start of a longer word doesn't count.
            const std::string after = recipes.substr(at + 6, label.size() + 1);
            if (after.size() == label.size() + 1 && after.compare(0, label.size(), label) == 0 &&
                !std::isalnum(static_cast<unsigned char>(after.back()))) {
                ++named;
                // Stopping at the first match adds at most one per click, so equal totals mean
                // that every click named a control.
                break;
            }
        }
    }
    EXPECT_GE(clicks, 5u);
    EXPECT_EQ(named, clicks);
}

// The batch lines are actions a script accepts, with sample arguments.
TEST(TaskRecipes, EveryActionIsOneScriptsAccept) {
    const std::string recipes = task_recipes_text();
    const std::regex action(R"(--do (?:'([^']+)'|([a-z-]+)))");
    std::set<std::string> verbs;
    for (std::sregex_iterator it(recipes.begin(), recipes.end(), action), end; it != end; ++it) {
        // Group 1 is a quoted action with arguments, group 2 a bare word. A quoted 'weld TOL'
        // would be parsed as "weld 0.001" and recorded as the verb weld.
        std::string line = (*it)[1].matched ? std::string((*it)[1]) : std::string((*it)[2]);
        for (const auto& [word, sample] : {std::pair<std::string, std::string>{"TOL", "0.001"},
                                           {"DIR", "out"},
                                           {"FILE.obj", "out.obj"}}) {
            const size_t at = line.find(word);
            if (at != std::string::npos) line.replace(at, word.size(), sample);
        }
        Action parsed;
        std::string error;
        EXPECT_TRUE(parse_action(line, parsed, error)) << line << ": " << error;
        verbs.insert(line.substr(0, line.find(' ')));
    }
    for (const char* verb : {"weld", "remove-unused", "remove-degenerate", "orient", "remove-inside",
                             "close-cracks", "subdivide", "export", "save"})
        EXPECT_EQ(verbs.count(verb), 1u) << verb;
}

TEST(KeyTable, TheReadmeCarriesTheSameTable) {
    std::ifstream in(QUELMAR_SOURCE_DIR "/README.md");
    ASSERT_TRUE(in) << "README.md not found";
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    const size_t from = readme.find("```\nControls (");
    const size_t to = readme.find("```\n<!-- end of key table -->");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The + 4 skips the opening fence and its newline, and the text stops just before the closing
    // fence. The comparison is exact, spaces included.
    EXPECT_EQ(readme.substr(from + 4, to - from - 4), key_table_text())
        << "the README's key table is out of date; paste the table that `quelmar --help` prints";
}

}  // namespace
}  // namespace quelmar
