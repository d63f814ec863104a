// tests/tools/builtin_names_test.cpp: the list of built-in function names in docs/format.md is the
// list the player registers (the generated table the data-file tool checks descriptions with).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/builtin_names/builtin_name_table.h"

namespace {

TEST(BuiltinNames, TheDocumentedListIsTheRegisteredOne)
{
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/docs/format.md");
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    const size_t begin = text.find(BUILTIN_NAMES_DOC_BEGIN), end = text.find(BUILTIN_NAMES_DOC_END);
    ASSERT_TRUE(begin != std::string::npos && end != std::string::npos && begin < end)
        << "docs/format.md lost its list markers";
    const std::string documented = text.substr(begin + std::string(BUILTIN_NAMES_DOC_BEGIN).size() + 1,
                                               end - begin - std::string(BUILTIN_NAMES_DOC_BEGIN).size() - 1);
    const std::vector<BuiltinNameEntry> registered(BUILTIN_NAME_TABLE, BUILTIN_NAME_TABLE + BUILTIN_NAME_COUNT);
    EXPECT_EQ(documented, builtin_names_markdown(registered))
        << "run build/dev/tools/builtin_names/builtin_names --update-docs docs/format.md";
    // The names a new user looks for first are there.
    for (const char* name : {"debug_message", "draw_text", "keyboard_check", "game_end"})
        EXPECT_TRUE(builtin_name_known(name, true, false)) << name;
}

}  // namespace
