// tests/io/path_text_test.cpp: the lexical path normaliser (checked against GNU realpath) and the parts of a path.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "io/path_text.h"
#include "tests/io/python_peer.h"

// Holds the path functions to tables of input and expected text, and the normaliser also to what
// GNU realpath prints for generated names. Normalising joins a relative name to the given current
// folder and resolves dots and both separators without needing the path to exist. The splitting
// tests work on the text as it stands, with no normalising first. The tests share no state.
TEST(PathNormalize, ResolvesBothSeparatorsDotsAndRoots)
{
    struct Case { const char* name; const char* want; };
    const Case cases[] = {
        {"data.txt", "/cur/dir/data.txt"},
        {"sub\\a.txt", "/cur/dir/sub/a.txt"},
        {"sub/./b//c/", "/cur/dir/sub/b/c"},
        {"../x", "/cur/x"},
        {"..\\..\\..\\..\\x", "/x"},
        {"a/b/../../..", "/cur"},
        {"", "/cur/dir"},
        {".", "/cur/dir"},
        {"/abs/./b\\\\c", "/abs/b/c"},
        {"\\lead", "/lead"},
        {"/..", "/"},
        {"/", "/"},
        {"sub/../../dir2/f", "/cur/dir2/f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_normalize(c.name, "/cur/dir"), c.want);
    }
    // The join gives one separator whether or not the current folder already ends in one, as the
    // root does.
    EXPECT_EQ(path_normalize("x", "/"), "/x");
    EXPECT_EQ(path_normalize("x", "/cur/dir/"), "/cur/dir/x");
}

// On paths that cross no symbolic link, GNU realpath -m is a judge from outside the team.
TEST(PathNormalize, AgreesWithGnuRealpathOnPathsWithoutLinks)
{
    char* real = realpath(::testing::TempDir().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    // The base is resolved first because realpath follows links while the normaliser sees only
    // text, so a linked temporary folder would make the two disagree.
    const std::string current = std::string(real) + "/path_text_" + std::to_string(getpid());
    std::free(real);
    ASSERT_EQ(std::system(("mkdir -p '" + current + "'").c_str()), 0);

    // Components that name nothing on disk, so no link is crossed.
    const std::vector<std::string> parts = {"qq", "zz9", ".", "..", "", "c d", "\xC3\xA9t\xC3\xA9", "x.y"};
    const unsigned seed = 20231;
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        std::string name = rng() % 3 == 0 ? "/" : "";
        const int count = 1 + int(rng() % 6);
        for (int k = 0; k < count; ++k) name += parts[rng() % parts.size()] + (k + 1 < count ? "/" : "");
        // A relative name made of the single empty part is empty, and realpath rejects an empty
        // operand; the table above covers that case.
        if (name.empty() || name[0] == '-') name = "qq";
        names.push_back(name);
    }
    std::string list;
    for (const std::string& n : names) list += n + '\n';
    const std::string list_path = python_peer::scratch_folder() + "/names.txt";
    python_peer::write_file(list_path, list);
    const std::string out_path = python_peer::scratch_folder() + "/realpath.txt";
    // The cd gives realpath the same current folder that path_normalize is handed. Splitting only
    // at newlines keeps "c d" one argument, and -m accepts components that do not exist.
    const std::string command = "cd '" + current + "' && xargs -d '\\n' realpath -m -- < '" + list_path + "' > '" + out_path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string got = python_peer::read_file(out_path);
    size_t at = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        size_t end = got.find('\n', at);
        // Output line i belongs to names[i]. Stopping here matters: npos + 1 wraps to 0, so the
        // search would start again at the first line.
        ASSERT_NE(end, std::string::npos) << "realpath gave fewer lines than names (seed " << seed << ")";
        EXPECT_EQ(path_normalize(names[i], current), got.substr(at, end - at)) << names[i] << " (seed " << seed << ")";
        at = end + 1;
    }
    std::system(("rm -rf '" + current + "'").c_str());
}

// A plain prefix test would put "/ab" inside "/a". A root counts as within itself, with or without
// its trailing separator, and case matters.
TEST(PathNormalize, WithinComparesWholeComponents)
{
    struct Case { const char* path; const char* root; bool within; };
    const Case cases[] = {
        {"/a/b", "/a", true},  {"/a/b", "/a/", true},   {"/a", "/a/", true},   {"/ab", "/a", false},
        {"/A/b", "/a", false}, {"/a", "/a/b", false},   {"/x", "/", true},     {"/", "/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.root);
        EXPECT_EQ(path_is_within(c.path, c.root), c.within);
    }
}

// The extension runs from the last dot of the whole text, not of the file name, so "dir.v2/file"
// gives ".v2/file". A path ending in a separator has an empty file name.
TEST(PathParts, SplitOnEitherSeparator)
{
    struct Case { const char* path; const char* folder; const char* file; const char* extension; };
    const Case cases[] = {
        {"a\\b\\c.txt", "a\\b", "c.txt", ".txt"},
        {"a/b/c.txt", "a/b", "c.txt", ".txt"},
        {"a/b\\c", "a/b", "c", ""},
        {"c.txt", "", "c.txt", ".txt"},
        {"/x", "", "x", ""},
        {"dir.v2\\file", "dir.v2", "file", ".v2\\file"},
        {"dir.v2/file", "dir.v2", "file", ".v2/file"},
        {"file", "", "file", ""},
        {"a.tar.gz", "", "a.tar.gz", ".gz"},
        {"d/", "d", "", ""},
        {"", "", "", ""},
        {"\xC3\xA9/\xC3\xA8.t", "\xC3\xA9", "\xC3\xA8.t", ".t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_directory_part(c.path), c.folder);
        EXPECT_EQ(path_file_name(c.path), c.file);
        EXPECT_EQ(path_extension(c.path), c.extension);
        EXPECT_EQ(path_drive_part(c.path), "");
    }
}

TEST(PathParts, StripsOneTrailingSeparatorFromTextsOfTwoOrMore)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {{"a\\", "a"}, {"a/", "a"}, {"a//", "a/"}, {"/", "/"}, {"\\", "\\"}, {"ab", "ab"}, {"", ""}};
    for (const Case& c : cases) {
        // The function edits its argument in place, so each case gets its own copy.
        std::string s = c.in;
        path_strip_trailing_separator(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}
