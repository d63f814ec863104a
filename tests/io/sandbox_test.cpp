// tests/io/sandbox_test.cpp: the file sandbox: resolving names into the game folder and the save folder, refusing escapes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "io/binary_stream.h"
#include "io/path_pattern_list.h"
#include "io/sandbox.h"
#include "io/save_folder.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text_buffer.h"
#include "tests/io/python_peer.h"

namespace fs = std::filesystem;

namespace {

// A game folder holding the data file, XDG base folders and an outside folder with a sentinel,
// all below one private root. The current folder starts at the game folder.
class Sandbox : public ::testing::Test {
protected:
    std::string root, game, data_home, config_home, outside, save;
    std::string saved_current;

    void SetUp() override
    {
        char* real = realpath(::testing::TempDir().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        root = std::string(real) + "/sandbox_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "_" + std::to_string(getpid());
        std::free(real);
        fs::remove_all(root);
        game = root + "/game";
        data_home = root + "/xdg-data";
        config_home = root + "/xdg-config";
        outside = root + "/outside";
        for (const std::string& d : {game, data_home, config_home, outside}) fs::create_directories(d);
        python_peer::write_file(game + "/game.dat", "FORM");
        python_peer::write_file(game + "/data.txt", "game data");
        python_peer::write_file(outside + "/sentinel.txt", "sentinel");
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        saved_current = fs::current_path().string();
        ASSERT_EQ(chdir(game.c_str()), 0);
        sandbox_reset();
        sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
        sandbox_set_game("My Game", false, false);
        save = data_home + "/My Game";
        ASSERT_EQ(save_directory_get(), save + "/");
    }
    void TearDown() override
    {
        sandbox_reset();
        if (chdir(saved_current.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_current;
        fs::remove_all(root);
    }
    // Fills the placeholders $G (game folder), $S (save folder), $O (outside folder) and $R (root).
    std::string expand(const std::string& pattern) const
    {
        std::string out;
        for (size_t i = 0; i < pattern.size(); ++i) {
            const char c = pattern[i];
            const char next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
            const std::string* folder = c != '$' ? nullptr
                                        : next == 'G' ? &game
                                        : next == 'S' ? &save
                                        : next == 'O' ? &outside
                                        : next == 'R' ? &root
                                                      : nullptr;
            if (folder) {
                out += *folder;
                ++i;
            } else {
                out += c;
            }
        }
        return out;
    }
};

}  // namespace

TEST_F(Sandbox, ResolvesNamesOnBothSides)
{
    struct Case { const char* name; const char* game_side; const char* save_side; };
    const Case cases[] = {
        {"data.txt", "$G/data.txt", "$S/data.txt"},
        {"sub\\a.txt", "$G/sub/a.txt", "$S/sub/a.txt"},
        {"./sub/../data.txt", "$G/data.txt", "$S/data.txt"},
        {"$G/data.txt", "$G/data.txt", "$S/data.txt"},       // absolute, under the game folder
        {"$S/x.txt", "", "$S/x.txt"},                        // already in the save folder
        {"$O/o.txt", "", ""},                               // elsewhere on disk
        {"$R", "", ""},                                     // the game folder's parent
        {"$R/gamex/y", "", ""},                             // shares the game folder's first bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_resolve_game(expand(c.name).c_str()), expand(c.game_side));
        EXPECT_EQ(path_resolve_save(expand(c.name).c_str()), expand(c.save_side));
    }
    // Prefixes compare case-sensitively: the game folder with another letter case is outside.
    std::string upper = game;
    upper.replace(upper.size() - 4, 4, "GAME");
    EXPECT_EQ(path_resolve_game((upper + "/data.txt").c_str()), "");

    // The C-style form: a null name gives -1 and an empty text.
    char out[64] = "junk";
    EXPECT_EQ(path_resolve_game(out, sizeof out, nullptr), -1);
    EXPECT_STREQ(out, "");
}

TEST_F(Sandbox, MapsNamesFromAnotherCurrentFolder)
{
    ASSERT_EQ(chdir(outside.c_str()), 0);
    // Relative names still land in the roots; absolute names under the data file's folder too.
    EXPECT_EQ(path_resolve_game("data.txt"), game + "/data.txt");
    EXPECT_EQ(path_resolve_save("data.txt"), save + "/data.txt");
    EXPECT_EQ(path_resolve_game((game + "/sub/f").c_str()), game + "/sub/f");
    EXPECT_EQ(path_resolve_save((game + "/sub/f").c_str()), save + "/sub/f");
}

// A save folder inside the current folder (and the data file's): paths already in it stay as they
// are, from the game folder and from elsewhere, instead of being mapped into it a second time.
TEST_F(Sandbox, PathsInASaveFolderUnderTheCurrentFolderStay)
{
    const std::string inner = game + "/save";
    setenv("XDG_DATA_HOME", inner.c_str(), 1);
    sandbox_reset();
    sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
    sandbox_set_game("My Game", false, false);
    save = inner + "/My Game";
    ASSERT_EQ(save_directory_get(), save + "/");
    for (const char* current : {"$G", "$O"}) {
        ASSERT_EQ(chdir(expand(current).c_str()), 0);
        SCOPED_TRACE(current);
        EXPECT_EQ(path_resolve_save(expand("$S/x.txt").c_str()), expand("$S/x.txt"));
        EXPECT_EQ(path_resolve_save(expand("$S/sub/../y.txt").c_str()), expand("$S/y.txt"));
        EXPECT_EQ(path_resolve_save("x.txt"), expand("$S/x.txt"));
        EXPECT_EQ(path_resolve_save(expand("$G/data.txt").c_str()), expand("$S/data.txt"));
    }
    // Written where it was named.
    ASSERT_TRUE(file_write_all_save((save + "/w.txt").c_str(), "w", 1));
    EXPECT_TRUE(fs::exists(save + "/w.txt"));
    EXPECT_FALSE(fs::exists(save + "/save"));
}

TEST_F(Sandbox, AllowListsAndTheOffSwitchAdmitOtherPaths)
{
    const std::string file = outside + "/o.txt";
    path_pattern_list_add(g_read_allow_list, file.c_str(), false);
    EXPECT_EQ(path_resolve_game(file.c_str()), file);
    EXPECT_EQ(path_resolve_save(file.c_str()), "") << "the read list does not admit writes";
    EXPECT_EQ(path_resolve_game((outside + "/other.txt").c_str()), "") << "an exact entry admits one path";

    path_pattern_list_add(g_write_allow_list, (outside + "/").c_str(), true);
    EXPECT_EQ(path_resolve_save((outside + "/deep/p.txt").c_str()), outside + "/deep/p.txt");
    EXPECT_TRUE(file_write_all_save((outside + "/deep/p.txt").c_str(), "p", 1));
    EXPECT_EQ(python_peer::read_file(outside + "/deep/p.txt"), "p");

    sandbox_reset();
    sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
    sandbox_set_game("My Game", false, true);
    EXPECT_TRUE(g_sandbox_off);
    EXPECT_EQ(path_resolve_game(file.c_str()), file);
    EXPECT_EQ(path_resolve_save(file.c_str()), file);
    EXPECT_EQ(path_resolve_save("data.txt"), save + "/data.txt") << "relative names still go to the save folder";
}

TEST_F(Sandbox, PathPatternListsMatchWholePathsAndPrefixesByCodePoint)
{
    PathPatternList list;
    path_pattern_list_add(list, "/d/\xC3\xA9t\xC3\xA9/", true);
    path_pattern_list_add(list, "/f/one.txt", false);
    struct Case { const char* path; bool any; bool prefix_only; };
    const Case cases[] = {
        {"/d/\xC3\xA9t\xC3\xA9/x/y", true, true},
        {"/d/\xC3\xA9t\xC3\xA9/", true, true},
        {"/d/\xC3\xA9t", false, false},
        {"/f/one.txt", true, false},
        {"/f/one.txt2", false, false},
        {"/f/one", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_pattern_list_match(list, c.path), c.any);
        EXPECT_EQ(path_prefix_list_match(list, c.path), c.prefix_only);
    }
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries()[0].text, "/f/one.txt") << "newest first";
}

TEST_F(Sandbox, WholeFileHelpersWorkOnEachSide)
{
    EXPECT_TRUE(file_exists_game("data.txt"));
    EXPECT_FALSE(file_exists_save("data.txt"));
    EXPECT_EQ(file_size_game("data.txt"), 9);
    EXPECT_EQ(file_size_save("data.txt"), -1);

    // Writing a name with a folder creates the folder in the save folder.
    ASSERT_TRUE(file_write_all_save("sub\\a.txt", "abc", 3));
    EXPECT_TRUE(fs::is_directory(save + "/sub"));
    EXPECT_EQ(python_peer::read_file(save + "/sub/a.txt"), "abc");
    EXPECT_FALSE(file_exists_game("sub/a.txt")) << "the game folder is never written";

    // A file written by the game shadows the shipped one for save-first readers.
    ASSERT_TRUE(file_write_all_save("data.txt", "saved", 5));
    size_t size = 0;
    uint8_t* bytes = file_read_all_save("data.txt", size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "saved");
    EXPECT_EQ(bytes[size], 0) << "a zero follows the data";
    mem_free(bytes);
    BinaryStream s;
    ASSERT_TRUE(stream_load_file(s, "data.txt", 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.data), size_t(s.size)), "saved");
    ASSERT_TRUE(stream_load_file(s, "game.dat", 1)) << "only in the game folder";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.data), size_t(s.size)), "ORM");
    EXPECT_FALSE(stream_load_file(s, "game.dat", 4)) << "nothing after the skipped bytes";
    EXPECT_EQ(s.size, 0);

    EXPECT_TRUE(file_delete_save("data.txt"));
    EXPECT_FALSE(file_delete_save("data.txt"));
    EXPECT_TRUE(file_exists_game("data.txt"));
    EXPECT_EQ(file_read_all_game("missing.txt", size), nullptr);
}

TEST_F(Sandbox, RefusesEscapesOnBothSides)
{
    // Links in both roots that lead outside, one of them to nothing.
    fs::create_directories(save);
    fs::create_symlink(outside, save + "/link");
    fs::create_symlink(outside + "/created-through-link.txt", save + "/dangling");
    fs::create_symlink(outside, game + "/link");
    fs::create_symlink(outside + "/missing.txt", game + "/dangling");
    const std::string long_name = std::string(3000, 'n') + ".txt";
    const std::string outside_file = outside + "/outside.txt";
    const char* names[] = {
        "../../outside.txt", "..\\..\\outside.txt", "sub/../../outside.txt", "../outside/sentinel.txt",
        outside_file.c_str(), "link/sentinel.txt", "link/new.txt", "dangling", long_name.c_str(),
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(path_resolve_game(name), "");
        EXPECT_EQ(path_resolve_save(name), "");
        EXPECT_FALSE(file_write_all_save(name, "x", 1));
        EXPECT_FALSE(file_delete_save(name));
        EXPECT_FALSE(file_exists_game(name));
    }
    // A name whose path does not fit the caller's area is refused, never cut.
    char small[16] = "junk";
    EXPECT_EQ(path_resolve_save(small, sizeof small, "data.txt"), 0);
    EXPECT_STREQ(small, "");

    // A game named "../x" keeps its save folder inside the data folder.
    sandbox_set_game("../x", false, false);
    const std::string climbing = save_directory_get();
    EXPECT_EQ(climbing, data_home + "/.._x/");
    ASSERT_TRUE(file_write_all_save("inside.txt", "ok", 2));
    EXPECT_EQ(python_peer::read_file(climbing + "inside.txt"), "ok");

    // Nothing was written anywhere but in the save folders; the sentinel is as it was.
    const std::string listing = python_peer::run(
        "import os, sys\n"
        "root = sys.stdin.read()\n"
        "for d, _, files in os.walk(root):\n"
        "    for f in files:\n"
        "        p = os.path.join(d, f)\n"
        "        if not os.path.islink(p):\n"
        "            print(os.path.relpath(p, root))\n",
        root);
    EXPECT_EQ(listing, "game/game.dat\ngame/data.txt\nxdg-data/.._x/inside.txt\noutside/sentinel.txt\n")
        << "order is os.walk's; every file outside the save folders is a fixture (links are not listed)";
    EXPECT_EQ(python_peer::read_file(outside + "/sentinel.txt"), "sentinel");
}

// The log line of a refused save name says what is wrong with the link: one that leads out of
// the save folder, one whose target does not exist, one that loops.
TEST_F(Sandbox, ARefusedLinkIsNamedForWhatIsWrongWithIt)
{
    fs::create_directories(save);
    fs::create_symlink(outside, save + "/out");
    fs::create_symlink(save + "/missing-folder/missing.txt", save + "/dangling");
    fs::create_symlink(save + "/loop", save + "/loop");
    const struct {
        const char* name;
        const char* said;
    } cases[] = {
        {"out/new.txt", "File name refused: a link leads out of the save folder: "},
        {"dangling", "File name refused: a link leads nowhere: "},
        {"loop/new.txt", "File name refused: a link cannot be followed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextBufferChannel channel;
        text_builder_init(channel);
        OutputChannel* saved = g_log_debug;
        g_log_debug = &channel;
        const std::string resolved = path_resolve_save(c.name);
        g_log_debug = saved;
        EXPECT_EQ(resolved, "");
        EXPECT_EQ(std::string(channel.text, channel.length), std::string(c.said) + save + "/" + c.name + "\n");
    }
}

TEST_F(Sandbox, LinksInsideTheirRootAreFollowed)
{
    fs::create_directories(save + "/real");
    fs::create_symlink(save + "/real", save + "/inner");
    EXPECT_EQ(path_resolve_save("inner/f.txt"), save + "/inner/f.txt");
    ASSERT_TRUE(file_write_all_save("inner/f.txt", "f", 1));
    EXPECT_EQ(python_peer::read_file(save + "/real/f.txt"), "f");
}

TEST_F(Sandbox, SaveFolderFollowsTheOptionBitAndTheXdgVariables)
{
    struct Case { bool data_set, config_set; bool roaming; const char* want; };
    const Case cases[] = {
        {true, true, false, "$R/xdg-data/My Game/"},
        {true, true, true, "$R/xdg-config/My Game/"},
        {false, false, false, "$R/home/.local/share/My Game/"},
        {false, false, true, "$R/home/.config/My Game/"},
    };
    const std::string home = root + "/home";
    setenv("HOME", home.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        if (c.data_set) setenv("XDG_DATA_HOME", data_home.c_str(), 1); else unsetenv("XDG_DATA_HOME");
        if (c.config_set) setenv("XDG_CONFIG_HOME", config_home.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(save_folder_path(c.roaming, "My Game") + "/", expand(c.want));
        sandbox_set_game("Other", false, false);  // a different name forces the next computation
        sandbox_set_game("My Game", c.roaming, false);
        EXPECT_EQ(save_directory_get(), expand(c.want));
    }
    // A relative or empty value is not a base folder: the fallback is used.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    EXPECT_EQ(save_folder_path(false, "g"), home + "/.local/share/g");
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(save_folder_path(false, "g"), home + "/.local/share/g");
    EXPECT_EQ(save_folder_path(false, ""), home + "/.local/share") << "the root alone, for the data-file lookup";

    struct Name { const char* name; const char* component; };
    const Name names[] = {
        {"a/b\\c", "a_b_c"}, {".", "_"}, {"..", "__"}, {"...", "..."}, {"", ""}, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Name& n : names) EXPECT_EQ(save_folder_component(n.name), n.component) << n.name;
    EXPECT_EQ(save_folder_component(std::string(256, 'a')), "") << "longer than a folder name";
    EXPECT_EQ(save_folder_path(false, std::string(256, 'a')), "");

    // Without a save folder a relative name must not land in the current folder.
    sandbox_set_game("", false, false);
    EXPECT_EQ(save_directory_get(), "");
    EXPECT_EQ(path_resolve_save("data.txt"), "");
    EXPECT_FALSE(file_write_all_save("new.txt", "x", 1));
    EXPECT_FALSE(fs::exists(game + "/new.txt"));
}

TEST_F(Sandbox, RootsAreKeptWithTheirSeparator)
{
    EXPECT_EQ(game_file_directory_get(), game + "/");
    // The last '/' wins over a later backslash: on this platform the backslash is in the name.
    sandbox_set_game_file((game + "/games\\x.dat").c_str(), nullptr);
    EXPECT_EQ(game_file_directory_get(), game + "/");
    sandbox_set_game_file("x.dat", nullptr);
    EXPECT_EQ(game_file_directory_get(), game + "/") << "a bare name lies in the current folder";
    sandbox_set_alt_save_root((root + "/earlier").c_str());
    EXPECT_EQ(alt_save_root_get(), root + "/earlier/");
    EXPECT_EQ(path_resolve_save((root + "/earlier/f").c_str()), root + "/earlier/f");
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(executable_path_get(), std::string(self, size_t(n)));
}
