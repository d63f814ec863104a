// tests/io/file_system_test.cpp: folders, recursive delete, the temporary folder and starting other programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "io/file_open.h"
#include "io/file_system.h"
#include "io/process.h"
#include "io/temp_directory.h"
#include "runtime/memory.h"
#include "runtime/run_state.h"
#include "tests/io/python_peer.h"

namespace fs = std::filesystem;

namespace {

class FileSystem : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override
    {
        root = ::testing::TempDir() + "file_system_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // An executable shell script at `path`.
    static void write_script(const std::string& path, const std::string& body)
    {
        python_peer::write_file(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }
};

}  // namespace

TEST_F(FileSystem, CreatesFoldersWithTheirParents)
{
    EXPECT_TRUE(directory_create_recursive((root + "/a/b/").c_str()));
    EXPECT_TRUE(directory_exists_plain((root + "/a/b").c_str()));
    EXPECT_TRUE(directory_create_recursive((root + "/a/b").c_str())) << "an existing folder";
    EXPECT_TRUE(directory_create_recursive("/"));
    EXPECT_FALSE(directory_create_recursive(""));
    EXPECT_FALSE(directory_create_recursive(nullptr));
    EXPECT_FALSE(directory_create_plain((root + "/x/y").c_str())) << "the parent is missing";

    // A file in the way stops the creation.
    python_peer::write_file(root + "/file", "f");
    EXPECT_FALSE(directory_create_recursive((root + "/file/sub").c_str()));
    EXPECT_TRUE(file_exists_plain((root + "/file").c_str()));
    EXPECT_FALSE(file_exists_plain((root + "/a").c_str()));
    EXPECT_FALSE(file_exists_plain("/dev/null")) << "devices are not files";

    // Either separator ends the folder part.
    EXPECT_TRUE(path_create_parent_directories((root + "/p/q\\r.txt").c_str()));
    EXPECT_TRUE(fs::is_directory(root + "/p/q"));
    EXPECT_FALSE(fs::exists(root + "/p/q/r.txt"));

    // A relative name of one folder is created in the current folder.
    const std::string saved = fs::current_path().string();
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_TRUE(directory_create_recursive("single"));
    EXPECT_EQ(directory_current(), fs::current_path().string());
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root + "/single"));
}

TEST_F(FileSystem, RecursiveDeleteRemovesLinksWithoutEnteringThem)
{
    const std::string outside = root + "/outside", tree = root + "/tree";
    fs::create_directories(outside + "/deep");
    python_peer::write_file(outside + "/keep.txt", "keep");
    python_peer::write_file(outside + "/deep/keep2.txt", "keep");
    fs::create_directories(tree + "/sub/subsub");
    python_peer::write_file(tree + "/a.txt", "a");
    python_peer::write_file(tree + "/sub/subsub/b.txt", "b");
    chmod((tree + "/a.txt").c_str(), 0444);  // read-only files go too
    fs::create_directory_symlink(outside, tree + "/sub/to-outside");
    fs::create_symlink(outside + "/keep.txt", tree + "/file-link");

    EXPECT_TRUE(directory_delete_recursive(tree.c_str()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(python_peer::read_file(outside + "/keep.txt"), "keep");
    EXPECT_EQ(python_peer::read_file(outside + "/deep/keep2.txt"), "keep");

    // A folder path that is itself a link: the link goes, the folder it names stays.
    fs::create_directory_symlink(outside, root + "/link");
    EXPECT_TRUE(directory_delete_recursive((root + "/link").c_str()));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
    EXPECT_FALSE(directory_delete_recursive((root + "/missing").c_str()));
    EXPECT_FALSE(directory_delete_recursive(nullptr));
}

TEST_F(FileSystem, PlainFileHelpersReadWholeFiles)
{
    python_peer::write_file(root + "/f.bin", std::string("a\0b", 3));
    size_t size = 0;
    uint8_t* bytes = file_read_all((root + "/f.bin").c_str(), size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), std::string("a\0b", 3));
    EXPECT_EQ(bytes[3], 0);
    mem_free(bytes);
    EXPECT_EQ(file_size_at((root + "/f.bin").c_str()), 3);
    EXPECT_EQ(file_size_at(root.c_str()), -1) << "a folder is not a file";
    EXPECT_FALSE(file_exists_at(root.c_str()));
    EXPECT_EQ(file_read_all((root + "/none").c_str(), size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(file_open_utf8("", "rb"), nullptr);
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FileSystem, ReplacementKeepsTheOldFileUntilItIsCommitted)
{
    const std::string path = root + "/saved.bin";
    python_peer::write_file(path, "old contents");
    chmod(path.c_str(), 0640);
    {
        FileReplacement r(path.c_str());
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(r.write("new", 3));
        // Until the commit the old file is whole and nothing else is in the folder.
        EXPECT_EQ(python_peer::read_file(path), "old contents");
        EXPECT_EQ(names_in(root), std::vector<std::string>{"saved.bin"});
        ASSERT_TRUE(r.write(" contents!", 10));
        ASSERT_TRUE(r.commit());
    }
    EXPECT_EQ(python_peer::read_file(path), "new contents!");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the permission bits of the old file are kept";
    // Abandoned (or dropped without a commit): the old file stays and nothing is left.
    {
        FileReplacement r(path.c_str());
        r.write("partial", 7);
    }
    EXPECT_EQ(python_peer::read_file(path), "new contents!");
    EXPECT_EQ(names_in(root), std::vector<std::string>{"saved.bin"});
    // A link is kept; its target is replaced.
    ASSERT_EQ(symlink("saved.bin", (root + "/link").c_str()), 0);
    EXPECT_TRUE(file_replace_all((root + "/link").c_str(), "through the link", 16));
    EXPECT_TRUE(fs::is_symlink(root + "/link"));
    EXPECT_EQ(python_peer::read_file(path), "through the link");
    // A new file, an empty one, and places that cannot take one.
    EXPECT_TRUE(file_replace_all((root + "/fresh").c_str(), nullptr, 0));
    EXPECT_EQ(fs::file_size(root + "/fresh"), 0u);
    EXPECT_FALSE(file_replace_all((root + "/missing/x").c_str(), "x", 1));
    fs::create_directories(root + "/folder");
    EXPECT_FALSE(file_replace_all((root + "/folder").c_str(), "x", 1));
    EXPECT_TRUE(fs::is_directory(root + "/folder"));
    EXPECT_FALSE(file_replace_all(nullptr, "x", 1));
    // Only regular files are replaced: a named pipe (whose open would wait for a reader) and a
    // device are refused at once and left as they are.
    ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
    EXPECT_FALSE(file_replace_all((root + "/pipe").c_str(), "x", 1));
    EXPECT_TRUE(fs::is_fifo(root + "/pipe"));
    EXPECT_FALSE(file_replace_all("/dev/null", "x", 1));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"folder", "fresh", "link", "pipe", "saved.bin"}));
}


// Where the system refuses to link the unnamed new file (no privilege for a link by descriptor,
// no /proc), the replacement copies it into a named one: that copy keeps the replaced file's
// permission bits too. A child process is denied linkat by a seccomp filter (which needs no
// privilege) and replaces a 0640 file.
TEST_F(FileSystem, ReplacementWithoutLinkingKeepsThePermissionBits)
{
    const std::string path = root + "/kept-mode.bin";
    python_peer::write_file(path, "old");
    chmod(path.c_str(), 0640);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(2);
        _exit(file_replace_all(path.c_str(), "new contents", 12) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter can be installed here";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the replacement failed without linkat";
    EXPECT_EQ(python_peer::read_file(path), "new contents");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(root), std::vector<std::string>{"kept-mode.bin"});
}

// A player stopped for good between naming its new file and renaming it over the target (as one
// killed there is) leaves the new file under its hidden name. A child process replaces the file
// and is held at the rename: a seccomp filter turns the rename into SIGSYS, whose handler tells
// the parent and waits for ever. While it runs, a replacement of the same file by the parent
// leaves its companion alone; once it is killed, the next one removes it. Names that only look
// alike (a game author's own file, another file's companion) stay. Each way the new file gets
// its name: an unnamed file linked, one copied into a named file (no linkat), and a named file
// from the start (no unnamed files).
TEST_F(FileSystem, ReplacementRemovesTheCompanionOfAKilledReplacementOnly)
{
    struct Case {
        const char* way;
        bool deny_link;
        bool deny_unnamed;
    };
    const Case cases[] = {{"linked", false, false}, {"copied", true, false}, {"named", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        fs::remove_all(root);
        fs::create_directories(root);
        const std::string path = root + "/saved.bin";
        python_peer::write_file(path, "old");
        const std::vector<std::string> kept = {".saved.bin.0123456789abcdef.tmp.keep", ".saved.bin.notes.tmp",
                                               ".other.bin.0123456789abcdef.tmp"};
        for (const std::string& name : kept) python_peer::write_file(root + "/" + name, "a game author's");
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            static int tell;
            tell = ready[1];
            struct sigaction held = {};
            held.sa_handler = [](int) {
                const char byte = 1;
                if (write(tell, &byte, 1) == 1)
                    for (;;) pause();
                _exit(3);
            };
            sigaction(SIGSYS, &held, nullptr);
            std::vector<sock_filter> f = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
            std::vector<int> renames = {__NR_renameat, __NR_renameat2};
#ifdef __NR_rename
            renames.push_back(__NR_rename);
#endif
            for (const int nr : renames) {
                f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, 1));
                f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
            }
            if (c.deny_link) {
                f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1));
                f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
            }
            if (c.deny_unnamed) {
                // openat's flags (the low word of its third argument) holding O_TMPFILE.
                f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4));
                f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 2 * sizeof(uint64_t)));
                f.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, O_TMPFILE));
                f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, O_TMPFILE, 0, 1));
                f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP));
            }
            f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
            sock_fprog program = {static_cast<unsigned short>(f.size()), f.data()};
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                _exit(2);
            file_replace_all(path.c_str(), "child", 5);
            _exit(4);  // it never stopped at a rename
        }
        close(ready[1]);
        char byte = 0;
        const ssize_t got = read(ready[0], &byte, 1);  // at the child's rename, or 0 when it ended
        close(ready[0]);
        if (got != 1) {
            int status = 0;
            waitpid(child, &status, 0);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp filter can be installed here";
            FAIL() << "the child did not reach the rename; status " << status;
        }
        std::vector<std::string> companions;
        for (const std::string& name : names_in(root))
            if (name != "saved.bin" && std::find(kept.begin(), kept.end(), name) == kept.end()) companions.push_back(name);
        ASSERT_EQ(companions.size(), 1u) << "the child's new file under its hidden name";
        const std::string companion = companions[0];
        EXPECT_EQ(python_peer::read_file(root + "/" + companion), "child");
        // The child still runs: its new file stays.
        EXPECT_TRUE(file_replace_all(path.c_str(), "parent", 6));
        EXPECT_TRUE(fs::exists(root + "/" + companion));
        EXPECT_EQ(python_peer::read_file(path), "parent");
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Its maker is gone: the next replacement removes it, and only it.
        EXPECT_TRUE(file_replace_all(path.c_str(), "again", 5));
        EXPECT_EQ(python_peer::read_file(path), "again");
        std::vector<std::string> want = kept;
        want.push_back("saved.bin");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names_in(root), want);
    }
}

TEST_F(FileSystem, TemporaryFolderAndNames)
{
    const char* outer = std::getenv("TMPDIR");
    const std::string saved = outer ? outer : "";
    setenv("TMPDIR", root.c_str(), 1);
    temp_directory_init();
    EXPECT_EQ(temp_directory_get(), root + "/");
    const std::string first = temp_file_name_new(7);
    ASSERT_EQ(first.rfind(root + "/", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 6), "_7.tmp");
    const std::string drawn = first.substr(root.size() + 1, first.size() - root.size() - 7);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.find_first_not_of("0123456789"), std::string::npos) << drawn;
    EXPECT_LT(std::stol(drawn), 100000);
    // Taken names are drawn again.
    python_peer::write_file(first, "taken");
    for (int i = 0; i < 50; ++i) EXPECT_NE(temp_file_name_new(7), first);
    temp_directory_set("/var/tmp");
    EXPECT_EQ(temp_directory_get(), "/var/tmp/");
    unsetenv("TMPDIR");
    temp_directory_init();
    EXPECT_EQ(temp_directory_get(), "/tmp/");
    // A folder whose names would pass 1024 bytes gives no name.
    temp_directory_set(("/" + std::string(1030, 'd')).c_str());
    EXPECT_EQ(temp_file_name_new(1), "");
    if (outer) setenv("TMPDIR", saved.c_str(), 1);
    temp_directory_init();
}

TEST_F(FileSystem, ProcessRunPassesEachArgumentWhole)
{
    const std::string helper = root + "/print-args", out = root + "/args.txt";
    // The child waits for the file the first pump makes, so it cannot end before the wait pumps,
    // however the two are scheduled.
    write_script(helper, "while [ ! -e go ]; do sleep 0.01; done\n"
                         "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > args.txt\npwd >> args.txt\n");
    static int pumps;
    static std::string go;
    pumps = 0;  // a second run of the case (--gtest_repeat) counts from the start again
    go = root + "/go";
    void (*const saved_pump)() = g_run_state_hooks.pump_messages;
    g_run_state_hooks.pump_messages = [] {
        if (++pumps == 1) python_peer::write_file(go, "");
    };
    // Quotes group; a shell would expand $HOME, split at ';' and run `echo`: nothing here does.
    ASSERT_TRUE(process_run(helper.c_str(), "one \"two words\" \"it's; echo $HOME\" \"\" last", root.c_str(), true));
    EXPECT_EQ(python_peer::read_file(out), "[one]\n[two words]\n[it's; echo $HOME]\n[]\n[last]\n" + root + "\n");
    EXPECT_GE(pumps, 1) << "the window is pumped while the child runs";
    g_run_state_hooks.pump_messages = saved_pump;

    EXPECT_FALSE(process_run((root + "/no-such-program").c_str(), "", nullptr, true));
    EXPECT_FALSE(process_run("", "x", nullptr, true));
    // A single argument longer than the system passes is refused, not cut.
    EXPECT_FALSE(process_run(helper.c_str(), std::string(200000, 'a').c_str(), root.c_str(), true));
    // Without waiting the call returns at once; the child still runs to its end.
    write_script(root + "/touch-later", "sleep 0.2; : > done.txt\n");
    ASSERT_TRUE(process_run((root + "/touch-later").c_str(), nullptr, root.c_str(), false));
    for (int i = 0; i < 600 && !fs::exists(root + "/done.txt"); ++i) usleep(50000);  // a guard only
    EXPECT_TRUE(fs::exists(root + "/done.txt"));
}

TEST_F(FileSystem, ShellExecuteOpensWithXdgOpenFromPath)
{
    const std::string bin = root + "/bin";
    fs::create_directories(bin);
    write_script(bin + "/xdg-open", "printf '%s\\n' \"$#\" \"$@\" > \"" + root + "/opened.txt\"\nexit \"${XDG_OPEN_TEST_STATUS:-0}\"\n");
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + saved_path).c_str(), 1);

    EXPECT_TRUE(shell_execute("https://example.com/a b?c=\"d\"", "--ignored parameters", root.c_str()));
    EXPECT_EQ(python_peer::read_file(root + "/opened.txt"), "1\nhttps://example.com/a b?c=\"d\"\n");
    setenv("XDG_OPEN_TEST_STATUS", "3", 1);
    EXPECT_FALSE(shell_execute("file.txt", nullptr, root.c_str())) << "a failing opener reports failure";
    unsetenv("XDG_OPEN_TEST_STATUS");
    fs::remove(root + "/opened.txt");
    EXPECT_FALSE(shell_execute("--version", nullptr, root.c_str())) << "an option is not a file";
    EXPECT_FALSE(fs::exists(root + "/opened.txt"));
    EXPECT_FALSE(shell_execute("", nullptr, nullptr));
    setenv("PATH", saved_path.c_str(), 1);
}
