#include "app/help_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/control_rows.h"
#include "app/script.h"

namespace quelmar {
namespace {

// The line of the key table that starts with the label.
std::string line_of(const std::string& table, const std::string& label) {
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
        EXPECT_EQ(line.substr(11, line.find("  ", 11) - 11), c.keys) << line;
    }
    EXPECT_NE(line_of(table, "set ap tol").find("1 2 3 4 5 6 7 8 9 10 11 12 "), std::string::npos);
    EXPECT_NE(table.find("  21  Fur rendering\n"), std::string::npos);
}

TEST(KeyTable, NamesAreTheOnesScriptsAccept) {
    for (const ControlRow& r : CONTROL_ROWS)
        for (uint16_t k : {r.facts.keys.first, r.facts.keys.second}) {
            const std::string name = key_name_for_code(k);
            if (!name.empty()) {
                EXPECT_EQ(key_code_by_name(name), k) << name;
            }
        }
}

TEST(KeyTable, TheReadmeCarriesTheSameTable) {
    std::ifstream in(QUELMAR_SOURCE_DIR "/README.md");
    ASSERT_TRUE(in) << "README.md not found";
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    const size_t from = readme.find("```\nControls (");
    const size_t to = readme.find("```\n<!-- end of key table -->");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(readme.substr(from + 4, to - from - 4), key_table_text())
        << "the README's key table is out of date; paste the table that `quelmar --help` prints";
}

}  // namespace
}  // namespace quelmar
