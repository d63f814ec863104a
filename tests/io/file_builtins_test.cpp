// tests/io/file_builtins_test.cpp: the file family as scripts call it, in a private game folder
// and save folder: slots and their errors, text reading and writing, the single-file interface,
// directory listings against a python model, file digests against hashlib, text files left open
// at shut-down, and names outside the sandbox refused by every built-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "io/digest_builtins.h"
#include "io/file_builtins.h"
#include "runtime/log.h"
#include "tests/io/buffer_folders.h"
#include "tests/io/builtin_call.h"
#include "tests/io/python_peer.h"

namespace {

using builtin_call::call;

// Fixture for every test below. The built-in table and the slots outlive a single test, while the
// folders come from BufferFolders, so SetUp registers names only when they are absent and TearDown
// hands back whatever slots a test left open.
class FileBuiltins : public BufferFolders {
protected:
    // A member rather than a local, so it is in place before SetUp runs and is destroyed only
    // after TearDown, covering the release of the slots too.
    builtin_call::TrapErrors trap;
    void SetUp() override
    {
        BufferFolders::SetUp();
        // Finding file_bin_open stands for the whole family being registered. The first test in
        // the process registers it and later ones find the name and skip the call.
        if (builtin_find("file_bin_open") < 0) file_builtins_register();
    }
    void TearDown() override
    {
        // This must come before the base's TearDown: freeing the slots writes files that are still
        // open, and those writes belong in this test's folders.
        file_slots_free();
        BufferFolders::TearDown();
    }
    // Calls the digest functions directly instead of going through call(). Any builtin name other
    // than "md5" selects SHA-1, so a misspelt name is not reported. The result is the hex text, or
    // empty when the file is missing or its name is refused.
    static std::string digest(const char* builtin, const char* name)
    {
        ScriptValue arg, result;
        value_set_released(&arg);
        value_set_released(&result);
        value_set_string(&arg, name);
        if (std::string(builtin) == "md5") builtin_md5_file(&result, nullptr, nullptr, 1, &arg);
        else builtin_sha1_file(&result, nullptr, nullptr, 1, &arg);
        // The text is copied into a std::string here because the pointer belongs to result, which
        // is cleared two lines further on.
        std::string text = value_get_text(&result)->text;
        value_clear(&arg);
        value_clear(&result);
        return text;
    }
};

TEST_F(FileBuiltins, BinarySlots)
{
    // 31 slots open; the 32nd is an error.
    std::vector<double> slots;
    // Mode 1 creates the file and also its missing folder "many". Slots are handed out from 1
    // upwards, so the 31 opens answer 1 to 31 and 0 stays an invalid slot.
    for (int i = 0; i < 31; ++i) {
        auto r = call("file_bin_open", {"many/" + std::to_string(i) + ".bin", 1});
        EXPECT_FALSE(r.error);
        slots.push_back(r.real());
    }
    EXPECT_EQ(slots.front(), 1);
    EXPECT_EQ(slots.back(), 31);
    auto full = call("file_bin_open", {"one_more.bin", 1});
    EXPECT_TRUE(full.error);
    EXPECT_EQ(full.real(), -1);
    for (double s : slots) call("file_bin_close", {s});
    // Nothing was written to any of these slots, so opening in mode 1 and closing is enough to
    // leave an empty file.
    EXPECT_TRUE(std::filesystem::exists(save + "/many/30.bin"));

    const int w = int(call("file_bin_open", {"data.bin", 1}).real());
    // Only the low byte of a value is stored: 300 - 256 = 44, which is the 0x2c expected in the
    // saved file. Three writes make three bytes, so size and position are both 3 while the slot is
    // still open.
    for (int v : {1, 2, 300}) call("file_bin_write_byte", {w, v});
    EXPECT_EQ(call("file_bin_size", {w}).real(), 3);
    EXPECT_EQ(call("file_bin_position", {w}).real(), 3);
    EXPECT_TRUE(call("file_bin_read_byte", {w}).error);  // mode 1 cannot read
    call("file_bin_close", {w});
    EXPECT_EQ(saved("data.bin"), std::string("\x01\x02\x2c", 3));

    // Mode 2 updates in place from position 0; mode 0 ignores writes.
    const int u = int(call("file_bin_open", {"data.bin", 2}).real());
    // Reading and writing share one position. The read moves it from 0 to 1, so the 9 replaces the
    // 2. Seeking to 3, the end of the file, makes the 7 extend the file to four bytes.
    EXPECT_EQ(call("file_bin_read_byte", {u}).real(), 1);
    call("file_bin_write_byte", {u, 9});
    call("file_bin_seek", {u, 3});
    call("file_bin_write_byte", {u, 7});
    call("file_bin_close", {u});
    EXPECT_EQ(saved("data.bin"), std::string("\x01\x09\x2c\x07", 4));
    const int r = int(call("file_bin_open", {"data.bin", 0}).real());
    call("file_bin_write_byte", {r, 5});
    call("file_bin_seek", {r, 3});
    EXPECT_EQ(call("file_bin_read_byte", {r}).real(), 7);
    // The read at position 3 took the last of the four bytes, so this one starts at the end: it
    // raises an error and also answers 0.
    auto past = call("file_bin_read_byte", {r});
    EXPECT_TRUE(past.error);
    EXPECT_EQ(past.real(), 0);
    // Rewriting empties the file and makes the slot writable although it was opened in mode 0. The
    // 65 that follows is therefore the whole file, the single letter A.
    call("file_bin_rewrite", {r});
    call("file_bin_write_byte", {r, 65});
    call("file_bin_close", {r});
    EXPECT_EQ(saved("data.bin"), "A");

    // Slot errors do not end the game.
    for (const char* b : {"file_bin_close", "file_bin_position", "file_bin_size", "file_bin_rewrite"})
        for (double bad : {0.0, 5.0, 32.0}) EXPECT_TRUE(call(b, {bad}).error) << b << " " << bad;
    // Mode 0 does not create a file, so a missing one answers -1 instead of a slot.
    EXPECT_EQ(call("file_bin_open", {"missing/none.bin", 0}).real(), -1);
}

TEST_F(FileBuiltins, TextSlotsAndNames)
{
    // read_string stops in front of a line break and leaves it unread, so readln then returns just
    // "\r\n". The last line has no break and comes back as "b". Past the end both calls answer
    // empty text.
    const int s = int(call("file_text_open_from_string", {"a\r\nb"}).real());
    EXPECT_EQ(call("file_text_read_string", {s}).text(), "a");
    EXPECT_EQ(call("file_text_eoln", {s}).real(), 1);
    EXPECT_EQ(call("file_text_readln", {s}).text(), "\r\n");
    EXPECT_EQ(call("file_text_readln", {s}).text(), "b");
    EXPECT_EQ(call("file_text_readln", {s}).text(), "");
    EXPECT_EQ(call("file_text_read_string", {s}).text(), "");
    EXPECT_EQ(call("file_text_eof", {s}).real(), 1);
    EXPECT_TRUE(call("file_text_write_string", {s, "x"}).error);  // a reading slot
    call("file_text_close", {s});
    // Closing frees the number, so using it again is an error, as is 32 below, which lies beyond
    // the last slot.
    EXPECT_TRUE(call("file_text_read_string", {s}).error);
    EXPECT_TRUE(call("file_text_close", {32}).error);
    // A number in place of text is refused with -1 rather than converted to "5".
    EXPECT_EQ(call("file_text_open_from_string", {5}).real(), -1);

    const int w = int(call("file_text_open_write", {"notes/t.txt"}).real());
    call("file_text_write_string", {w, "x 1.5"});
    call("file_text_writeln", {w});
    call("file_text_write_real", {w, 0.1});
    EXPECT_TRUE(call("file_text_read_real", {w}).error);
    call("file_text_close", {w});
    EXPECT_EQ(saved("notes/t.txt"), "x 1.5\r\n0.1");
    const int r = int(call("file_text_open_read", {"notes/t.txt"}).real());
    EXPECT_EQ(call("file_text_read_string", {r}).text(), "x 1.5");
    call("file_text_readln", {r});
    EXPECT_DOUBLE_EQ(call("file_text_read_real", {r}).real(), 0.1);
    call("file_text_close", {r});

    // Appending to a file shipped with the game copies it to the save folder first.
    python_peer::write_file(game + "/log.txt", "shipped\r\n");
    // The append slot starts from the game's text and saves the combined result. The checks below
    // look at both sides: the save copy has both lines and the game's file keeps its single one.
    const int a = int(call("file_text_open_append", {"log.txt"}).real());
    call("file_text_write_string", {a, "added"});
    call("file_text_close", {a});
    EXPECT_EQ(saved("log.txt"), "shipped\r\nadded");
    EXPECT_EQ(python_peer::read_file(game + "/log.txt"), "shipped\r\n");
    // Reading prefers the save folder: the second line "added" exists only in that copy.
    const int again = int(call("file_text_open_read", {"log.txt"}).real());
    call("file_text_readln", {again});
    EXPECT_EQ(call("file_text_readln", {again}).text(), "added");
    EXPECT_EQ(call("file_text_open_read", {"nowhere.txt"}).real(), -1);

    // Files and folders.
    EXPECT_EQ(call("file_delete", {"log.txt"}).real(), 1);
    EXPECT_EQ(call("file_delete", {"log.txt"}).real(), 0);  // only the game's copy is left
    // With the save copy deleted, the game's file becomes visible again, so the name still exists
    // for reading.
    EXPECT_EQ(call("file_exists", {"log.txt"}).real(), 1);
    // Return values differ within the family: file_copy answers 0 for success and -1 for a missing
    // source, while file_delete and file_rename answer 1 for success and 0 for failure. The copy
    // is written to the save folder even when the source is the game's.
    EXPECT_EQ(call("file_copy", {"log.txt", "copies/c.txt"}).real(), 0);
    EXPECT_EQ(saved("copies/c.txt"), "shipped\r\n");
    EXPECT_EQ(call("file_rename", {"copies/c.txt", "copies/d.txt"}).real(), 1);
    // Only the game folder still holds log.txt, and a rename does not touch files there, so it
    // fails.
    EXPECT_EQ(call("file_rename", {"log.txt", "e.txt"}).real(), 0);
    EXPECT_EQ(call("file_copy", {"nowhere.txt", "x.txt"}).real(), -1);
    // One call creates both levels, and deleting d1 below removes it although it still contains
    // d2.
    EXPECT_EQ(call("directory_create", {"d1/d2"}).real(), 1);
    EXPECT_EQ(call("directory_exists", {"d1/d2"}).real(), 1);
    call("directory_delete", {"d1"});
    EXPECT_EQ(call("directory_exists", {"d1"}).real(), 0);
    // 0x10 marks a folder. The mask keeps the check to that bit, whatever other attributes the
    // folder reports.
    EXPECT_EQ(int(call("file_attributes", {"copies", 0}).real()) & 0x10, 0x10);
    EXPECT_EQ(call("file_attributes", {"nowhere", 0}).real(), 0);

    // A null b marks a built-in that takes one argument; the loop below picks the call by it.
    struct NameCase {
        const char* builtin;
        const char* a;
        const char* b;
        const char* want;
    };
    // The new extension may come with or without its dot, and an empty one adds no dot. Both
    // slashes count as separators, only the last suffix is the extension, and filename_path keeps
    // the trailing separator that filename_dir drops.
    const NameCase names[] = {
        {"filename_change_ext", "a\\b.txt", ".png", "a\\b.png"}, {"filename_change_ext", "a\\b", "png", "a\\b.png"},
        {"filename_change_ext", "a\\b", ".png", "a\\b.png"},     {"filename_change_ext", "a/b", "", "a/b"},
        {"filename_name", "a\\b/c.txt", nullptr, "c.txt"},        {"filename_ext", "a/b.tar.gz", nullptr, ".gz"},
        {"filename_path", "a\\b.txt", nullptr, "a\\"},            {"filename_dir", "a/b/c.txt", nullptr, "a/b"},
        {"filename_dir", "nothing.txt", nullptr, ""},             {"filename_path", "nothing.txt", nullptr, ""},
        {"filename_drive", "c:\\x", nullptr, ""},
    };
    for (const NameCase& c : names) {
        auto r = c.b ? call(c.builtin, {c.a, c.b}) : call(c.builtin, {c.a});
        EXPECT_EQ(r.text(), c.want) << c.builtin << " " << c.a;
    }
    // A bare name that exists is answered with the folder it was found in, here the game's,
    // whereas "nothing.txt" above gave empty text. A name that carries its own folder is only cut.
    EXPECT_EQ(call("filename_path", {"log.txt"}).text(), game + "/");
    EXPECT_EQ(call("filename_dir", {"copies/d.txt"}).text(), "copies");
    // The ".." is folded in the text itself: no folder x exists, and neither does y.txt, yet the
    // answer is a path in the game folder.
    EXPECT_EQ(call("file_full_path", {"x/../y.txt"}).text(), game + "/y.txt");
}

// A writing text slot answers the bytes each text added (a line feed written as CR LF counts
// two) and, on closing, whether its file was written; a file whose folder is taken by a plain file
// is not, and the error channel names it.
TEST_F(FileBuiltins, TextSlotsAnswerWhatTheyWrote)
{
    TextBufferChannel errors;
    OutputChannel* kept = g_log_error;
    g_log_error = &errors;
    // A plain file now stands where the folder "taken" would be needed. Opening still yields a
    // slot and the writes still count their bytes, because the file is only written on closing.
    python_peer::write_file(save + "/taken", "a file");
    for (const std::string folder : {"notes/", "taken/"}) {
        SCOPED_TRACE(folder);
        const double w = call("file_text_open_write", {folder + "t.txt"}).real();
        ASSERT_GE(w, 1);
        // Seven characters with one line feed that becomes CR LF make 8 bytes. In the third write
        // the line feed already follows a carriage return, so it is not expanded again and the
        // count stays 3.
        EXPECT_EQ(call("file_text_write_string", {w, "one\ntwo"}).real(), 8);
        EXPECT_EQ(call("file_text_write_string", {w, ""}).real(), 0);
        EXPECT_EQ(call("file_text_write_string", {w, "\r\n3"}).real(), 3);
        const bool good = folder == "notes/";
        EXPECT_EQ(call("file_text_close", {w}).real(), good ? 1 : 0);
        if (good) {
            EXPECT_EQ(saved("notes/t.txt"), "one\r\ntwo\r\n3");
        }
    }
    const std::string text = errors.text ? errors.text : "";
    EXPECT_NE(text.find("Cannot write the file " + save + "/taken/t.txt back on closing it: Not a directory"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("notes"), std::string::npos) << text;
    // A reading slot closes without writing: true.
    const double r = call("file_text_open_read", {"notes/t.txt"}).real();
    EXPECT_EQ(call("file_text_close", {r}).real(), 1);
    // errors is a local of this test, so the global pointer must not still refer to it once the
    // test has returned.
    g_log_error = kept;
}

TEST_F(FileBuiltins, SingleFileInterface)
{
    // These calls take no slot and act on one current file, so reading before anything is open is
    // an error.
    EXPECT_TRUE(call("file_read_string", {}).error);
    call("file_open_write", {"single/s.txt"});
    call("file_write_string", {"one"});
    call("file_writeln", {});
    call("file_write_real", {2.5});
    call("file_writeln", {});
    EXPECT_TRUE(call("file_readln", {}).error);
    call("file_close", {});
    call("file_open_append", {"single/s.txt"});
    call("file_write_string", {"three\nfour"});
    call("file_close", {});
    // Here a line feed inside a string is written as it is, unlike in the text slots; only
    // file_writeln produces CR LF.
    EXPECT_EQ(saved("single/s.txt"), "one\r\n2.5\r\nthree\nfour");
    call("file_open_read", {"single/s.txt"});
    EXPECT_EQ(call("file_read_string", {}).text(), "one");
    // No file_readln is needed after "one": reading a number skips the line break left there. It
    // stops right behind 2.5, so the next readln returns only that line's "\r\n".
    EXPECT_EQ(call("file_read_real", {}).real(), 2.5);
    EXPECT_EQ(call("file_readln", {}).text(), "\r\n");
    EXPECT_EQ(call("file_readln", {}).text(), "three\n");
    EXPECT_EQ(call("file_eof", {}).real(), 0);
    EXPECT_EQ(call("file_read_string", {}).text(), "four");
    EXPECT_EQ(call("file_eof", {}).real(), 1);
    // A failed open leaves no current file, not even the one open before it, so file_eof reports
    // an error.
    call("file_open_read", {"single/none.txt"});
    EXPECT_TRUE(call("file_eof", {}).error);
}

TEST_F(FileBuiltins, DigestsMatchHashlib)
{
    // The fixed seed gives the same file contents on each run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    std::string listing;
    const size_t sizes[] = {0, 1, 2047, 2048, 2049, 70001};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string bytes(sizes[i], '\0');
        for (char& c : bytes) c = char(rng());
        const std::string name = "d" + std::to_string(i) + ".bin";
        // Even files in the save folder, odd ones only in the game folder.
        python_peer::write_file((i % 2 ? game : save) + "/" + name, bytes);
        // The listing carries full paths in the order the digests are taken below, since the two
        // outputs are compared as whole texts. Python splits it on white space, so the folder
        // paths must contain none.
        listing += (i % 2 ? game : save) + "/" + name + "\n";
    }
    python_peer::write_file(game + "/both.bin", "game copy");
    python_peer::write_file(save + "/both.bin", "save copy");
    // Only the save copy is listed for hashlib, which makes the comparison prove that the save
    // folder wins when both hold the name.
    listing += save + "/both.bin\n";
    const std::string want = python_peer::run(
        "import hashlib, sys\n"
        "for p in sys.stdin.read().split():\n"
        "    b = open(p, 'rb').read()\n"
        "    print(hashlib.md5(b).hexdigest(), hashlib.sha1(b).hexdigest())\n",
        listing);
    std::string got;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "d" + std::to_string(i) + ".bin";
        got += digest("md5", name.c_str()) + " " + digest("sha1", name.c_str()) + "\n";
    }
    got += digest("md5", "both.bin") + " " + digest("sha1", "both.bin") + "\n";
    EXPECT_EQ(got, want);
    EXPECT_EQ(digest("md5", "nowhere.bin"), "");
    EXPECT_EQ(digest("sha1", "../outside.bin"), "");
}

TEST_F(FileBuiltins, ListingsMatchAScandirModel)
{
    // The same tree in both folders, partly overlapping, made by python.
    const std::string maker = R"PY(
import os, sys
for base, extra in zip(sys.argv[1:3], ['g', 's']):
    for d in ['sub', '.hidden_dir', 'dir.v2', extra + 'only_dir']:
        os.makedirs(os.path.join(base, d), exist_ok=True)
    for f in ['a.txt', 'b.TXT', '.secret', '.cfg.ini', 'noext', extra + 'file.txt', 'sub/inner.txt']:
        open(os.path.join(base, f), 'w').write(f)
    ro = os.path.join(base, extra + 'readonly.txt')
    open(ro, 'w').write('r')
    os.chmod(ro, 0o444)
)PY";
    std::string out;
    ASSERT_TRUE(python_run_code(maker, {save, game}, out));
    // The model scans the save folder first and skips names already listed. Folders need 0x10 in
    // the mask. Files pass when the rest of the mask is 0 or shares a bit with theirs, 1 for
    // read-only and 2 for a leading dot: mask 2 lists .secret but not a.txt, mask 0x10 lists
    // folders and all files. Names stay in scandir order, unsorted, so the built-in must return
    // the same order.
    const std::string model = R"PY(
import fnmatch, os, sys
save, game = sys.argv[1], sys.argv[2]
lines = sys.stdin.read().split('\n')
for line in lines:
    if not line:
        continue
    pattern, mask = line.rsplit(' ', 1)
    mask = int(mask)
    names = []
    for base in (save, game):
        folder, glob = os.path.split(os.path.join(base, pattern))
        if glob == '*.*':
            glob = '*'
        if not os.path.isdir(folder):
            continue
        for e in os.scandir(folder):
            if not fnmatch.fnmatchcase(e.name, glob) or e.name in names:
                continue
            bits = (1 if not os.access(e.path, os.W_OK) else 0) | (2 if e.name.startswith('.') else 0)
            if e.is_dir():
                ok = mask & 0x10
            else:
                ok = (mask & ~0x10) == 0 or (bits & mask & 0x37)
            if ok:
                names.append(e.name)
    print('|'.join(names))
)PY";
    const char* patterns[] = {"*", "*.txt", "*.*", ".*", "sub/*", "*.TXT", "[ab]*", "nowhere/*"};
    std::string queries, got;
    for (const char* p : patterns)
        for (int mask : {0, 0x10, 2, 0x12, 1}) {
            queries += std::string(p) + " " + std::to_string(mask) + "\n";
            std::string line;
            // file_find_next takes no argument and continues the latest file_find_first, so one
            // search has to be finished before the next begins. Empty text ends it.
            for (std::string name = call("file_find_first", {p, mask}).text(); !name.empty();
                 name = call("file_find_next", {}).text())
                line += (line.empty() ? "" : "|") + name;
            got += line + "\n";
        }
    // Standard input carries the queries, so the folders are passed by setting sys.argv in front
    // of the model. They are pasted between single quotes, so a path containing one would break
    // the script.
    const std::string want = python_peer::run("import sys\nsys.argv = ['m', '" + save + "', '" + game + "']\n" + model, queries);
    EXPECT_EQ(got, want);
    call("file_find_close", {});
    EXPECT_EQ(call("file_find_next", {}).text(), "");
    EXPECT_EQ(call("file_attributes", {".secret", 0}).real(), 2);
    EXPECT_EQ(call("file_attributes", {".hidden_dir", 0}).real(), 0x12);
}

TEST_F(FileBuiltins, ProgramsParametersAndPlaceholders)
{
    const std::vector<std::string> tokens = {"player", "-game", "my game.dat"};
    // The built-ins read the tokens through this global pointer. It is set back to null before the
    // vector goes out of scope, and null means no command line, so the count is 0.
    g_command_line_tokens = &tokens;
    EXPECT_EQ(call("parameter_count", {}).real(), 3);
    // Indexes start at 0 with the program itself, so 2 is the last of three tokens. An index past
    // the end or below zero gives empty text.
    EXPECT_EQ(call("parameter_string", {2}).text(), "my game.dat");
    EXPECT_EQ(call("parameter_string", {3}).text(), "");
    EXPECT_EQ(call("parameter_string", {-1}).text(), "");
    g_command_line_tokens = nullptr;
    EXPECT_EQ(call("parameter_count", {}).real(), 0);

    // Arguments reach the program whole, with no shell between.
    EXPECT_EQ(call("execute_program", {"/usr/bin/touch", "\"made by touch\" second;rm", 1}).real(), 0);
    // The quotes join three words into one argument and are themselves dropped, while the
    // semicolon stays part of a file name. Finding both files here also shows that the program ran
    // in the game folder.
    EXPECT_TRUE(std::filesystem::exists(game + "/made by touch"));
    EXPECT_TRUE(std::filesystem::exists(game + "/second;rm"));
    EXPECT_EQ(call("execute_program", {"/nonexistent/program", "", 1}).real(), -1);
    EXPECT_EQ(call("execute_shell", {"-x", ""}).real(), -1);

    for (const char* http : {"http_get", "http_post_string", "http_get_file"}) {
        auto r = http == std::string("http_get") ? call(http, {"https://example.com"})
                                                 : call(http, {"https://example.com", "x"});
        EXPECT_EQ(r.real(), -1) << http;
    }
    EXPECT_EQ(call("http_empty_text", {}).text(), "");
    EXPECT_FALSE(call("file_nothing", {1}).error);
}

TEST_F(FileBuiltins, TextFilesLeftOpenAreWrittenAtShutDown)
{
    const int w = int(call("file_text_open_write", {"open/left.txt"}).real());
    call("file_text_write_string", {w, "kept\nlines"});
    const int b = int(call("file_bin_open", {"open/left.bin", 1}).real());
    call("file_bin_write_byte", {b, 0x42});
    call("file_open_write", {"open/single.txt"});
    call("file_write_string", {"single"});
    // Nothing has been closed, so this call alone must write out a text slot, a binary slot and
    // the single file. TearDown calls it again, so it must also cope with having nothing left to
    // free.
    file_slots_free();
    EXPECT_EQ(python_peer::run("import sys\nfor p in sys.stdin.read().split('\\n'):\n"
                               "    print(repr(open(p, 'rb').read()))\n",
                               save + "/open/left.txt\n" + save + "/open/left.bin\n" + save + "/open/single.txt"),
              "b'kept\\r\\nlines'\nb'B'\nb'single'\n");
}

TEST_F(FileBuiltins, NamesOutsideTheSandboxAreRefusedEverywhere)
{
    const std::string outside = root + "/outside";
    std::filesystem::create_directories(outside);
    python_peer::write_file(outside + "/x", "sentinel");
    // From the game folder "../x" leads to this file, while the link names lead to the one in
    // outside. Both hold known text so that any change shows in the walk at the end.
    python_peer::write_file(root + "/x", "sentinel");
    python_peer::write_file(save + "/mine.txt", "mine");
    python_peer::write_file(game + "/game.txt", "game");
    std::filesystem::create_directory_symlink(outside, save + "/link");
    std::filesystem::create_directory_symlink(outside, game + "/glink");
    const std::string absolute = outside + "/abs";
    for (const std::string& name : {std::string("../x"), absolute, std::string("link/x"), std::string("glink/x"),
                                    std::string("/etc/passwd"), std::string("link/../../x")}) {
        SCOPED_TRACE(name);
        // The game side's link only hides a name the save side may still create.
        const bool writable = name != "/etc/passwd" && name != "glink/x";
        // Reading.
        EXPECT_EQ(call("file_bin_open", {name, 0}).real(), -1);
        EXPECT_EQ(call("file_text_open_read", {name}).real(), -1);
        EXPECT_EQ(call("file_exists", {name}).real(), 0);
        EXPECT_EQ(call("file_attributes", {name, 0}).real(), 0);
        EXPECT_EQ(call("file_copy", {name, "copied.txt"}).real(), -1);
        EXPECT_EQ(call("file_find_first", {name, 0}).text(), "");
        EXPECT_EQ(digest("md5", name.c_str()), "");
        call("file_open_read", {name});
        // file_open_read's own answer is not looked at; the refusal shows in there being no
        // current file to read from.
        EXPECT_TRUE(call("file_read_string", {}).error);
        EXPECT_EQ(call("file_delete", {name}).real(), 0);
        EXPECT_EQ(call("directory_exists", {name}).real(), 0);
        // Skipping here also means that none of the writing calls below is aimed at the machine's
        // own /etc/passwd.
        if (!writable) continue;
        // Writing.
        for (int mode : {1, 2}) {
            auto slot = call("file_bin_open", {name, mode});
            EXPECT_EQ(slot.real(), -1);
        }
        EXPECT_EQ(call("file_text_open_write", {name}).real(), -1);
        EXPECT_EQ(call("file_text_open_append", {name}).real(), -1);
        call("file_open_write", {name});
        EXPECT_TRUE(call("file_write_string", {"bad"}).error);
        call("file_open_append", {name});
        EXPECT_TRUE(call("file_write_string", {"bad"}).error);
        EXPECT_EQ(call("file_copy", {"mine.txt", name}).real(), -1);
        EXPECT_EQ(call("file_rename", {"mine.txt", name}).real(), 0);
        // The returned 0 is the check that matters here: the walk at the end prints files only, so
        // a stray empty folder would not appear in it.
        EXPECT_EQ(call("directory_create", {name + "_dir"}).real(), 0);
        call("directory_delete", {name});
        // The ini calls and the folder deletion before them are not checked one by one. A written
        // file, or a sentinel lost with its folder, would show in the walk.
        call("ini_open", {name});
        call("ini_write_string", {"s", "k", "bad"});
        call("ini_close", {});
    }
    // Nothing outside the two folders changed.
    const std::string walk = python_peer::run(
        "import os, sys\nroot = sys.stdin.read()\n"
        "for d, dirs, files in sorted(os.walk(root)):\n"
        "    if d.startswith(os.path.join(root, 'game')) or d.startswith(os.path.join(root, 'xdg-data')):\n"
        "        continue\n"
        "    for f in sorted(files):\n"
        "        print(os.path.relpath(os.path.join(d, f), root), open(os.path.join(d, f)).read())\n",
        root);
    // os.walk does not follow links to folders, and the game and save trees are skipped, so
    // exactly the two sentinels remain, with their first text. An extra file or a changed one
    // alters this output.
    EXPECT_EQ(walk, "x sentinel\noutside/x sentinel\n");
    // The refused renames must also have left their source in place and unchanged.
    EXPECT_EQ(saved("mine.txt"), "mine");
}

}  // namespace
