// tests/games/files_game_test.cpp: files as a game author uses them, played by the player: a text
// file written and read back, an INI document, a binary buffer of typed values saved, compressed,
// digested and loaded again, text digests and base64, file copies, renames and deletes, and the
// sandbox that keeps every name inside the save folder. Python judges the files the game leaves in
// its save folder (struct, zlib, hashlib, base64, configparser) and checks that nothing was written
// outside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

const char* const CREATE = R"(
    // A text file: lines end in CR LF, a line feed inside a written text too.
    var f = file_text_open_write('scores.txt');
    file_text_write_string(f, 'alpha');
    file_text_writeln(f);
    file_text_write_real(f, 3.5);
    file_text_writeln(f);
    file_text_write_string(f, 'beta\ngamma');
    file_text_close(f);
    f = file_text_open_read('scores.txt');
    var first = file_text_read_string(f);
    file_text_readln(f);
    var number = file_text_read_real(f);
    file_text_readln(f);
    var third = file_text_readln(f);
    debug_message('V text ' + first + ' ' + string(number) + ' ' + string(string_length(third)) + ' ' + string(file_text_eof(f))
                  + ' ' + file_text_readln(f) + string(file_text_eof(f)));
    file_text_close(f);

    // An INI document, written, closed (its text comes back) and read again.
    ini_open('settings.ini');
    ini_write_string('player', 'name', 'Ann Lee');
    ini_write_real('player', 'level', 7);
    ini_write_real('audio', 'volume', 0.25);
    ini_close();
    ini_open('settings.ini');
    debug_message('V ini ' + ini_read_string('player', 'name', '?') + ' ' + string(ini_read_real('player', 'level', -1))
                  + ' ' + string(ini_read_real('audio', 'volume', -1)) + ' ' + ini_read_string('audio', 'missing', 'dflt')
                  + ' ' + string(ini_section_exists('audio')) + string(ini_key_exists('player', 'gone')));
    ini_close();

    // A buffer of typed values: saved, compressed, digested, loaded back.
    var b = buffer_create(8, 1, 1);
    buffer_write(b, 1, 255);
    buffer_write(b, 4, -2);
    buffer_write(b, 5, 123456);
    buffer_write(b, 6, -7);
    buffer_write(b, 8, 1.5);
    buffer_write(b, 9, 2.25);
    buffer_write(b, 10, 1);
    buffer_write(b, 11, 'hi');
    buffer_write(b, 13, 'yo');
    var size = buffer_tell(b);
    buffer_save(b, 'sub/data.bin');
    debug_message('D buffer ' + string(size) + ' ' + buffer_md5(b, 0, size) + ' ' + buffer_sha1(b, 0, size) + ' '
                  + buffer_base64_encode(b, 0, size));
    var packed = buffer_compress(b, 0, size);
    buffer_save(packed, 'packed.bin');
    var loaded = buffer_load('sub/data.bin');
    buffer_seek(loaded, 0, 0);
    var back = '';
    back += string(buffer_read(loaded, 1)) + ' ';
    back += string(buffer_read(loaded, 4)) + ' ';
    back += string(buffer_read(loaded, 5)) + ' ';
    back += string(buffer_read(loaded, 6)) + ' ';
    back += string(buffer_read(loaded, 8)) + ' ';
    back += string(buffer_read(loaded, 9)) + ' ';
    back += string(buffer_read(loaded, 10)) + ' ';
    back += buffer_read(loaded, 11) + ' ';
    back += buffer_read(loaded, 13);
    debug_message('V buffer ' + back);
    var unpacked = buffer_decompress(packed);
    debug_message('V unpacked ' + string(buffer_get_size(unpacked)) + ' ' + buffer_md5(unpacked, 0, size));

    // Text digests and base64.
    debug_message('D text ' + md5_string_utf8('h\u00e9llo') + ' ' + sha1_string_utf8('h\u00e9llo') + ' '
                  + base64_encode('h\u00e9llo'));
    debug_message('V base64 ' + base64_decode('aMOpbGxv'));

    // Copies, renames and deletes inside the save folder.
    file_copy('scores.txt', 'copy.txt');
    file_rename('copy.txt', 'renamed.txt');
    f = file_text_open_write('doomed.txt');
    file_text_close(f);
    file_delete('doomed.txt');
    debug_message('V files ' + string(file_exists('scores.txt')) + string(file_exists('copy.txt'))
                  + string(file_exists('renamed.txt')) + string(file_exists('doomed.txt')));

    // The sandbox: a name above the game folder is refused; the game folder's own path leads into
    // the save folder.
    debug_message('V outside ' + string(file_text_open_write('../outside.txt')) + ' ' + string(file_exists('../outside.txt')));
    f = file_text_open_write(data_directory + 'mapped.txt');
    file_text_write_string(f, 'mapped');
    file_text_close(f);
    game_end();
)";

// Takes the save folder and the game folder as arguments and prints ten lines, which the test
// picks by index, so a new print belongs at the end or the indices must move. The fields of
// data.bin are packed without gaps: byte at 0, 16-bit at 1, 32-bit at 3 and 7, float at 11, double
// at 15, flag at 23, and text from 24 to the end at 29. The little-endian formats fix the byte
// order the game must write on every platform.
const char* const JUDGE = R"(
import base64, configparser, hashlib, os, struct, sys, zlib
save, game = sys.argv[1], sys.argv[2]
def read(name):
    return open(os.path.join(save, name), 'rb').read()
print('text', read('scores.txt') == b'alpha\r\n3.5\r\nbeta\r\ngamma')
ini = read('settings.ini')
print('ini_text', ini == b'[player]\r\nname="Ann Lee"\r\nlevel="7"\r\n[audio]\r\nvolume="0.25"\r\n')
parser = configparser.ConfigParser()
parser.read_string(ini.decode())
print('ini_values', parser['player']['name'], parser['player']['level'], parser['audio']['volume'])
data = read('sub/data.bin')
at = 1 + 2 + 4 + 4
# f32 and f64 follow at their own alignment (the buffer's alignment is 1)
f32, = struct.unpack_from('<f', data, at); at += 4
f64, = struct.unpack_from('<d', data, at); at += 8
flag = data[at]; at += 1
text = data[at:]
print('data', struct.unpack_from('<B', data, 0)[0], struct.unpack_from('<h', data, 1)[0],
      struct.unpack_from('<I', data, 3)[0], struct.unpack_from('<i', data, 7)[0], f32, f64, flag, text)
print('buffer', len(data), hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest(),
      base64.b64encode(data).decode())
print('packed', zlib.decompress(read('packed.bin')) == data)
word = 'h\u00e9llo'.encode()
print('text_digests', hashlib.md5(word).hexdigest(), hashlib.sha1(word).hexdigest(), base64.b64encode(word).decode())
print('renamed', read('renamed.txt') == read('scores.txt'), os.path.exists(os.path.join(save, 'doomed.txt')))
print('mapped', read('mapped.txt'), os.path.exists(os.path.join(game, 'mapped.txt')))
print('outside', os.path.exists(os.path.join(game, '..', 'outside.txt')))
)";

// Splits at line feeds. The line feed that ends the last line adds no empty entry, so ten Python
// prints give exactly ten entries, and an empty text gives none.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The check has two halves: the game reports what it read back itself, then Python reads the same
// files independently. A writing mistake that the matching reader would undo still shows in the
// second half.
TEST(FilesGame, TextIniBufferAndDigestFilesHoldWhatTheGameWroteInsideTheSaveFolder)
{
    // The skip returns from the test body, so on a machine without the player nothing below runs
    // and the test does not count as failed.
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=files systems=1");
    // The script builds the path of mapped.txt from this built-in variable, the only one it uses.
    game.builtins("data_directory");
    game.code("create", CREATE);
    // The script hangs on the create event of a single instance, so it runs once, on room entry,
    // and its own game_end closes the player.
    game.lines("object obj_files\nevent create 0 create\nroom files_room speed=60\ninstance 0 0 obj_files");
    const GameResult r = game_play("files", game.text());
    // Checked before the output, because a game that stopped early would otherwise show up as a
    // confusing list of missing lines.
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // "D buffer SIZE MD5 SHA1 BASE64": the decompressed copy has the size and digest of the original.
    ASSERT_EQ(r.lines_after("D buffer ").size(), 1u) << r.describe();
    // Extraction stops at blanks, so the first two words are the size and the MD5 digest; the
    // SHA-1 digest and base64 text stay unread here and are compared later as part of the full
    // line.
    std::istringstream buffer_line(r.lines_after("D buffer ").at(0));
    std::string size_text, md5_text;
    buffer_line >> size_text >> md5_text;
    // Joined with one blank, just as the script prints its "V unpacked" line, so the pair can be
    // dropped into the expected text below.
    const std::string digest_of_buffer = size_text + " " + md5_text;
    EXPECT_EQ(size_text, "29");  // 1 + 2 + 4 + 4 + 4 + 8 + 1 + 3 ("hi" and its zero) + 2 ("yo")
    // The flags are printed without blanks between them. "10" in the ini line means the section
    // exists and the key does not; "1010" in the files line means scores.txt is there, copy.txt
    // was renamed away, renamed.txt is there and doomed.txt is deleted. In the text line, end of
    // file is 0 before the last line is read and 1 after it, which relies on the expression being
    // evaluated from left to right. The refused open gives -1.
    EXPECT_EQ(r.lines_after("V "),
              (std::vector<std::string>{
                  // readln keeps the line's CR LF: "beta" and two more characters.
                  "text alpha 3.5 6 0 gamma1",
                  "ini Ann Lee 7 0.25 dflt 10",
                  "buffer 255 -2 123456 -7 1.5 2.25 1 hi yo",
                  "unpacked " + digest_of_buffer,
                  "base64 h\xC3\xA9llo",
                  "files 1010",
                  "outside -1 0",
              }))
        << r.describe();

    // The game's own save folder lies in the harness's save folder under the game's name.
    const std::string save = r.save_folder + "/files";
    std::string judged;
    // The judge needs both folders: the save folder to read the results, and the game folder to
    // prove that mapped.txt and outside.txt did not land in or above it.
    ASSERT_TRUE(python_run_code(JUDGE, {save, r.folder}, judged)) << judged << r.describe();
    const std::vector<std::string> j = split_lines(judged);
    // Must be an assertion that stops the test, since the fixed indices below would read past the
    // end of a shorter vector.
    ASSERT_EQ(j.size(), 10u) << judged;
    EXPECT_EQ(j[0], "text True");
    EXPECT_EQ(j[1], "ini_text True");
    // The game writes INI values in double quotes and Python's configparser does not strip them,
    // so the quotes are part of the expected values.
    EXPECT_EQ(j[2], "ini_values \"Ann Lee\" \"7\" \"0.25\"");
    // The zero byte after "hi" comes from the text written with type 11; "yo", written with type
    // 13, has none, so the file ends at its last letter. The doubled backslash is needed to match
    // Python's printed form of the bytes.
    EXPECT_EQ(j[3], "data 255 -2 123456 -7 1.5 2.25 1 b'hi\\x00yo'");
    // The game's own digests of its buffer and texts, as python computes them from the file.
    EXPECT_EQ("buffer " + r.lines_after("D buffer ").at(0), j[4]);
    // Python's zlib.decompress accepts only a zlib stream with its header and checksum, so this
    // also fixes the format that buffer_compress must produce, beyond the game being able to
    // unpack it again.
    EXPECT_EQ(j[5], "packed True");
    // Python digests the six UTF-8 bytes of the five-letter word, so a game that hashed its text
    // in another encoding would differ here.
    EXPECT_EQ("text_digests " + r.lines_after("D text ").at(0), j[6]);
    // The first answer says the renamed copy still equals its source; the second says the deleted
    // file is gone.
    EXPECT_EQ(j[7], "renamed True False");
    // The text must be in the save folder, and the final False says no file of that name appeared
    // in the game folder, although the script named that folder's path.
    EXPECT_EQ(j[8], "mapped b'mapped' False");
    EXPECT_EQ(j[9], "outside False");
}

// An INI value read as a real is converted as the C library's text-to-double conversion does it,
// hexadecimal reals included; the C library itself judges.
TEST(FilesGame, IniRealsReadAsTheCLibraryReadsThem)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // The expected values are 16, 31, -0.5, 3, 0, 0, 125 and 7. "0x" and "0xg" have no hexadecimal
    // digit after the prefix, so strtod takes only the leading zero; "7 apples" stops at the
    // blank. The texts are pasted between single quotes in the script, so an entry must not
    // contain one.
    const std::vector<std::string> texts = {"0x10", "0X1F", "-0x.8", "0x1.8p1", "0x", "0xg", "12.5e1", "7 apples"};
    std::string create = "ini_open('reals.ini');\n";
    // The keys are k0, k1 and so on, by index, which lets the reading loop below ask for the same
    // texts in the same order. Writes and reads share one open document, as ini_close comes only
    // after both loops.
    for (size_t i = 0; i < texts.size(); ++i)
        create += "ini_write_string('r', 'k" + std::to_string(i) + "', '" + texts[i] + "');\n";
    // The default of -99 differs from what strtod gives for every text in the list, so a key that
    // was not found cannot pass as a correct conversion.
    for (size_t i = 0; i < texts.size(); ++i)
        create += "debug_message('R " + std::to_string(i) + " ' + string(ini_read_real('r', 'k" + std::to_string(i) +
                  "', -99)));\n";
    create += "ini_close();\ngame_end();\n";
    GameText game("name=ini_reals");
    game.code("create", create);
    game.lines("object reader\nevent create 0 create\nroom reals_room speed=60\ninstance 0 0 reader");
    const GameResult r = game_play("files_ini_reals", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> got = r.lines_after("R ");
    // Stops the test on a missing line, because the loop indexes both vectors with the same
    // counter.
    ASSERT_EQ(got.size(), texts.size()) << r.describe();
    for (size_t i = 0; i < texts.size(); ++i) {
        std::istringstream line(got[i]);
        size_t index = 0;
        std::string shown;
        // A line holds the index and then the number as the game prints it; the index proves that
        // the line belongs to the text it is compared with.
        line >> index >> shown;
        EXPECT_EQ(index, i);
        // Both sides go through strtod, so the printed form does not matter, only its value:
        // "0x1.8p1" and a printed "3" both give 3. Exact comparison works because these values
        // have short decimal forms that lose nothing in printing; a text such as a third would
        // need a tolerance.
        EXPECT_EQ(std::strtod(shown.c_str(), nullptr), std::strtod(texts[i].c_str(), nullptr))
            << "'" << texts[i] << "' read as " << shown;
    }
}

// With the options' sandbox-off flag (28) the game may write where its names lead; without it
// the same name is refused (above).
TEST(FilesGame, TheOptionsSandboxOffFlagLetsNamesOutsideThrough)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=open_files systems=1");
    // Does not close with a fixed handle number: the comparison prints 1 for a handle of 0 or
    // more, while a refused open would give -1 and print 0.
    game.code("create", R"(
        var f = file_text_open_write('../outside_open.txt');
        file_text_write_string(f, 'free');
        file_text_close(f);
        debug_message('V ' + string(f >= 0));
        game_end();
    )");
    // 0x10000000 is bit 28 alone, the only difference in options from a game with the sandbox on.
    game.lines("options flags=0x10000000\nobject obj_files\nevent create 0 create\nroom files_room speed=60\ninstance 0 0 obj_files");
    const GameResult r = game_play("files_open", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The name in the script starts with "../", so the file is looked for beside the game's
    // folder. The folder's path must not end in a slash, or parent_path would give the folder
    // itself.
    const std::string outside = std::filesystem::path(r.folder).parent_path() / "outside_open.txt";
    const bool written = std::filesystem::exists(outside);
    // Removed after its presence is noted and before the expectations, so a file from this run
    // cannot make a later run pass. Removing a file that does not exist is no error.
    std::filesystem::remove(outside);
    EXPECT_EQ(r.lines_after("V "), std::vector<std::string>{"1"}) << r.describe();
    EXPECT_TRUE(written) << outside;
}

// The single-file interface read line by line as authors write it, `while (!file_eof())`: the end
// shows once the last line has been read, whether or not the file ends in a line break, and at
// once for an empty file, so the loop reads no empty line past the end.
TEST(FilesGame, AnEndOfFileLoopReadsEveryLineAndNoMore)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=eof_lines");
    // The brackets make an empty line visible as [], which a plain join would hide. The loop has
    // no call to skip the line break, so file_read_string must pass it by itself. The limit stops
    // the loop after ten reads if the end never shows, turning a hang into a readable failure.
    game.script("read_lines", 1, R"(
        file_open_read(argument0);
        var lines = 0;
        var read = '';
        while (!file_eof()) {
            read += '[' + file_read_string() + ']';
            lines += 1;
            if (lines > 9) break;
        }
        file_close();
        debug_message('E ' + argument0 + ' ' + string(lines) + ' ' + read);
    )");
    game.code("create", "read_lines('lf.txt'); read_lines('crlf.txt'); read_lines('no_break.txt'); "
                        "read_lines('empty.txt'); game_end();");
    game.lines("object reader\nevent create 0 create\nroom eof_room speed=60\ninstance 0 0 reader");
    GameOptions options;
    // The four files cover a line feed ending, a CR LF ending, a last line without a break, and no
    // content.
    options.files["lf.txt"] = "alpha\nbeta\n";
    options.files["crlf.txt"] = "alpha\r\nbeta\r\n";
    options.files["no_break.txt"] = "alpha\nbeta";
    options.files["empty.txt"] = "";
    const GameResult r = game_play("files_eof", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The first three files must read alike: no empty third line after a final break, and no
    // carriage return left in the text. For the empty file the loop body never runs, so the line
    // ends in the blank that precedes the empty list.
    EXPECT_EQ(r.lines_after("E "), (std::vector<std::string>{
                                       "lf.txt 2 [alpha][beta]",
                                       "crlf.txt 2 [alpha][beta]",
                                       "no_break.txt 2 [alpha][beta]",
                                       "empty.txt 0 ",
                                   }))
        << r.describe();
}

// Binary files, appending, folders and their listing, INI deletions and the three kinds of buffer
// (wrapping, fixed, growing with an alignment) with peeks, pokes, fills and copies; python judges
// the bytes the game leaves in its save folder.
const char* const MORE = R"(
    // Binary files: bytes written (only their low 8 bits), measured, sought and read back; a
    // rewrite starts the file afresh.
    var fb = file_bin_open('bytes.bin', 1);
    for (var i = 0; i < 5; i++) file_bin_write_byte(fb, i * 60 + 1);
    file_bin_write_byte(fb, 300);
    file_bin_close(fb);
    fb = file_bin_open('bytes.bin', 0);
    var first = file_bin_read_byte(fb);
    file_bin_seek(fb, 3);
    var fourth = file_bin_read_byte(fb);
    debug_message('V bin ' + string(file_bin_size(fb)) + ' ' + string(first) + ' ' + string(fourth) + ' '
                  + string(file_bin_position(fb)));
    file_bin_close(fb);
    fb = file_bin_open('rewritten.bin', 1);
    file_bin_write_byte(fb, 9);
    file_bin_rewrite(fb);
    file_bin_write_byte(fb, 7);
    file_bin_write_byte(fb, 8);
    file_bin_close(fb);

    // Appending to a text file.
    var f = file_text_open_write('log.txt');
    file_text_write_string(f, 'one');
    file_text_close(f);
    f = file_text_open_append('log.txt');
    file_text_write_string(f, 'two');
    file_text_writeln(f);
    file_text_close(f);

    // A folder made on the way down, and the listing of the names a mask matches in it.
    var made = directory_create('saves/slot1');
    f = file_text_open_write('saves/slot1/a.txt');
    file_text_close(f);
    f = file_text_open_write('saves/slot1/b.dat');
    file_text_close(f);
    var found = file_find_first('saves/slot1/*.txt', 0);
    var after = file_find_next();
    file_find_close();
    debug_message('V folders ' + string(made) + string(directory_exists('saves/slot1')) + string(directory_exists('saves/none'))
                  + ' [' + found + '] [' + after + ']');

    // INI deletions: a key, then a whole section.
    ini_open('prefs.ini');
    ini_write_real('a', 'x', 1);
    ini_write_real('a', 'y', 2);
    ini_write_real('b', 'z', 3);
    ini_key_delete('a', 'x');
    ini_section_delete('b');
    debug_message('V ini ' + string(ini_key_exists('a', 'x')) + string(ini_key_exists('a', 'y')) + string(ini_section_exists('b')));
    ini_close();

    // A wrapping buffer of 4 bytes: six bytes written, the last two over the first two.
    var w = buffer_create(4, 2, 1);
    for (var k = 1; k <= 6; k++) buffer_write(w, 1, k);
    debug_message('V wrap ' + string(buffer_tell(w)));
    buffer_save(w, 'wrap.bin');
    // A fixed buffer of 4 bytes: a 32-bit value fills it, a further byte is refused.
    var fx = buffer_create(4, 0, 1);
    var ok = buffer_write(fx, 5, 0x01020304);
    var refused = buffer_write(fx, 1, 5);
    debug_message('V fixed ' + string(ok) + ' ' + string(refused) + ' ' + string(buffer_get_size(fx)));
    buffer_save(fx, 'fixed.bin');
    // A growing buffer of 1 byte aligned to 4: a byte, a 32-bit value at offset 4, a 16-bit value
    // at offset 8; the size doubles as it must. A poke and peeks at absolute offsets.
    var g = buffer_create(1, 1, 4);
    buffer_write(g, 1, 7);
    buffer_write(g, 5, 9);
    buffer_write(g, 3, 3);
    buffer_poke(g, 1, 1, 0xAA);
    debug_message('V grow ' + string(buffer_get_size(g)) + ' ' + string(buffer_tell(g)) + ' ' + string(buffer_peek(g, 4, 5))
                  + ' ' + string(buffer_peek(g, 1, 1)));
    buffer_save(g, 'grow.bin');
    // A fill of bytes in a fixed buffer aligned to 2: one byte at each aligned offset, zeros between.
    var fl = buffer_create(8, 0, 2);
    buffer_fill(fl, 0, 1, 0x11, 8);
    buffer_save(fl, 'fill.bin');
    // A copy into a growing buffer of 1 byte at offset 2: it grows to take the copy.
    var to = buffer_create(1, 1, 1);
    buffer_copy(fx, 0, 4, to, 2);
    debug_message('V copy ' + string(buffer_get_size(to)));
    buffer_save(to, 'copy.bin');
    game_end();
)";

// Prints nine lines that are compared as a whole. Buffers are shown in hexadecimal so that a
// failure shows which byte differs. The last byte of bytes.bin is 300 & 255, which is 44. The
// folder listing is sorted because os.listdir promises no order.
const char* const MORE_JUDGE = R"(
import configparser, os, sys
save = sys.argv[1]
def read(name):
    return open(os.path.join(save, name), 'rb').read()
print('bytes', read('bytes.bin') == bytes([1, 61, 121, 181, 241, 300 & 255]), read('rewritten.bin') == bytes([7, 8]))
print('log', read('log.txt') == b'onetwo\r\n')
print('folder', os.path.isdir(os.path.join(save, 'saves', 'slot1')), sorted(os.listdir(os.path.join(save, 'saves', 'slot1'))))
ini = configparser.ConfigParser()
ini.read_string(read('prefs.ini').decode())
print('ini', ini.sections(), dict(ini['a']))
print('wrap', read('wrap.bin').hex())
print('fixed', read('fixed.bin').hex())
print('grow', read('grow.bin').hex())
print('fill', read('fill.bin').hex())
print('copy', read('copy.bin').hex())
)";

TEST(FilesGame, BinaryFilesFoldersIniDeletionsAndTheKindsOfBufferLeaveTheBytesTheyShould)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=more_files systems=1");
    game.code("create", MORE);
    game.lines("object obj_files\nevent create 0 create\nroom files_room speed=60\ninstance 0 0 obj_files");
    const GameResult r = game_play("more_files", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The byte at offset 3 is 3 * 60 + 1 = 181, and reading it moves the position to 4. Six bytes
    // into a wrapping buffer of 4 leave the position at 2. A successful write gives 0 and the
    // refused one -2, with the size still 4. The growing buffer holds a byte at 0, four bytes from
    // 4 and two from 8, so the position is 10 and doubling from 1 reaches 16; the poked 0xAA reads
    // as 170. The copy needs 2 + 4 = 6 bytes and grows to exactly that.
    EXPECT_EQ(r.lines_after("V "), (std::vector<std::string>{
                                        "bin 6 1 181 4",
                                        "folders 110 [a.txt] []",
                                        "ini 010",
                                        "wrap 2",
                                        "fixed 0 -2 4",
                                        "grow 16 10 9 170",
                                        "copy 6",
                                    }))
        << r.describe();
    std::string judged;
    ASSERT_TRUE(python_run_code(MORE_JUDGE, {r.save_folder + "/more_files"}, judged)) << judged << r.describe();
    // In wrap, bytes 5 and 6 have replaced 1 and 2. In fixed, 0x01020304 appears with its low byte
    // first. The grow file has the ten bytes in use, not the buffer's 16, with zeros in the
    // alignment gaps except for the poked aa. The fill puts 11 at offsets 0, 2, 4 and 6, and the
    // copy starts after two zero bytes. Section b was deleted, so only a is listed, its value
    // still in the game's quotes.
    EXPECT_EQ(split_lines(judged), (std::vector<std::string>{
                                       "bytes True True",
                                       "log True",
                                       "folder True ['a.txt', 'b.dat']",
                                       "ini ['a'] {'y': '\"2\"'}",
                                       "wrap 05060304",
                                       "fixed 04030201",
                                       "grow 07aa000009000000" "0300",
                                       "fill 1100110011001100",
                                       "copy 000004030201",
                                   }))
        << judged;
}

}  // namespace
