// tests/games/bookkeeping_ledger_game_test.cpp: a shop's ledger as a game author keeps one, played
// by the player: the shop's dates and the spans between them, its sales held in containers and
// written into a buffer, saved whole and in regions, loaded back at an offset and in parts, carried
// through base64, digested from the files, a receipt laid out and measured, a stamp read from a
// surface into a buffer, and the whole game saved into a buffer and loaded back. Python judges: it
// works the dates out with its calendar, reads the saved files with struct, hashlib and base64, and
// builds the bytes the surface read must leave.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

const char* const OPEN_SHOP = R"(
    global.phase = 0;
    global.stamped = 0;
    global.cash = 1250;
    global.save = buffer_create(256, buffer_grow, 1);
    global.tiny = buffer_create(64, buffer_fixed, 1);
    global.tries = 0;
    debug_message('V name ' + game_name());
    debug_message('V os ' + os_language() + ' ' + os_locale_language() + ' ' + string(os_events_ready()));

    // The shop's dates, in UTC; spans are never negative and do not care for the order.
    date_timezone_set(timezone_utc);
    var opened = date_create_datetime(2023, 1, 31, 9, 15, 0);
    var closed = date_create_datetime(2024, 3, 1, 18, 45, 30);
    var sold = date_create_datetime(2023, 7, 4, 12, 0, 45);
    debug_message('D spans ' + string(date_year_span(opened, closed)) + ' ' + string(date_month_span(closed, opened))
                  + ' ' + string(date_week_span(opened, sold)) + ' ' + string(date_hour_span(sold, opened)) + ' '
                  + string(date_minute_span(closed, sold)) + ' ' + string(date_minute_span(sold, date_inc_minute(sold, 90))));
    debug_message('V symmetric ' + string(date_hour_span(opened, closed) == date_hour_span(closed, opened))
                  + string(date_week_span(sold, opened) == date_week_span(opened, sold)) + ' '
                  + string(date_year_span(sold, sold)));

    // Three sales, a map each in a list, written into a growing buffer after a header: the text
    // LDGR and the count. A record is its date, its cents and its item.
    var sales = ds_list_create();
    var items = @['tea', 'cake', 'jam'];
    var cents = @[250, 375, 1200];
    for (var i = 0; i < 3; i++) {
        var m = ds_map_create();
        ds_map_add(m, 'item', items[i]);
        ds_map_add(m, 'cents', cents[i]);
        ds_map_add(m, 'when', date_inc_day(sold, i));
        ds_list_add(sales, m);
    }
    var b = buffer_create(16, buffer_grow, 1);
    buffer_write(b, buffer_text, 'LDGR');
    buffer_write(b, buffer_u16, ds_list_size(sales));
    var starts = @[0, 0, 0, 0];
    for (var k = 0; k < 3; k++) {
        starts[k] = buffer_tell(b);
        var sale = ds_list_find_value(sales, k);
        buffer_write(b, buffer_f64, ds_map_find_value(sale, 'when'));
        buffer_write(b, buffer_s32, ds_map_find_value(sale, 'cents'));
        buffer_write(b, buffer_string, ds_map_find_value(sale, 'item'));
    }
    starts[3] = buffer_tell(b);
    buffer_save(b, 'ledger.bin');
    buffer_save_region(b, 'sales.bin', starts[0], starts[3] - starts[0]);
    buffer_save_region(b, 'books/second.bin', starts[1], starts[2] - starts[1]);
    debug_message('V layout ' + string(starts[0]) + ' ' + string(starts[1]) + ' ' + string(starts[2]) + ' ' + string(starts[3]));

    // The sales file loaded whole behind a four-byte mark of a growing buffer, which grows to hold it;
    // a file that is not there changes nothing.
    var copy = buffer_create(8, buffer_grow, 1);
    buffer_write(copy, buffer_text, 'COPY');
    buffer_load_at(copy, 'sales.bin', 4);
    var digest = buffer_sha1(copy, 4, starts[3] - starts[0]);
    buffer_load_at(copy, 'nowhere.bin', 0);
    buffer_seek(copy, buffer_seek_start, 4 + starts[1] - starts[0]);
    var when = buffer_read(copy, buffer_f64);
    var amount = buffer_read(copy, buffer_s32);
    var item = buffer_read(copy, buffer_string);
    debug_message('V load_at ' + string(buffer_get_size(copy)) + ' ' + string(when == date_inc_day(sold, 1)) + ' '
                  + string(amount) + ' ' + item + ' ' + string(digest == sha1_file('sales.bin')) + ' '
                  + string(buffer_sha1(copy, 4, starts[3] - starts[0]) == digest) + ' '
                  + string_from_byte(buffer_peek(copy, 0, buffer_u8)) + string_from_byte(buffer_peek(copy, 3, buffer_u8)));

    // The jam sale alone, from the middle of the ledger file into a fixed buffer at offset 2; and
    // ten bytes asked into the last two bytes of a fixed buffer of four, which takes only those two.
    var part = buffer_create(20, buffer_fixed, 1);
    buffer_fill(part, 0, buffer_u8, 0xEE, 20);
    buffer_load_part(part, 'ledger.bin', starts[2], starts[3] - starts[2], 2);
    buffer_seek(part, buffer_seek_start, 10);
    debug_message('V load_part ' + string(buffer_read(part, buffer_s32)) + ' ' + buffer_read(part, buffer_string));
    buffer_save(part, 'part.bin');
    var tail = buffer_create(4, buffer_fixed, 1);
    buffer_load_part(tail, 'ledger.bin', 0, 10, 2);
    buffer_save(tail, 'tail.bin');
    // A file the game came with, read from its folder; and the sales file loaded into a ring of
    // seven bytes from its fourth, going round it as often as it takes.
    var head = buffer_create(8, buffer_grow, 1);
    buffer_load_part(head, 'prices.txt', 0, 6, 0);
    var ring = buffer_create(7, buffer_wrap, 1);
    buffer_load_at(ring, 'sales.bin', 3);
    buffer_save(ring, 'ring.bin');
    debug_message('V head ' + buffer_read(head, buffer_text) + ' ' + string(buffer_get_size(head)));

    // The tea sale carried as base64 into a buffer behind two bytes of its own.
    var text = buffer_base64_encode(b, starts[0], starts[1] - starts[0]);
    var into = buffer_create(2, buffer_grow, 1);
    buffer_write(into, buffer_u16, 0xBEEF);
    buffer_base64_decode_into(into, text, 2);
    buffer_base64_decode_into(into, '', 0);
    debug_message('D base64 ' + text + ' ' + buffer_base64_encode(into, 0, -1) + ' ' + string(buffer_get_size(into)));

    // Digests of the files: ones the game saved (one of them longer than the pieces the digest
    // reads, one empty), ones it came with (a long one, an empty one), one that does not exist.
    var roll = buffer_create(5000, buffer_fixed, 1);
    buffer_fill(roll, 0, buffer_u32, 0x01020304, 5000);
    buffer_save(roll, 'till_roll.bin');
    buffer_save(buffer_create(10, buffer_fixed, 1), 'empty.bin');
    debug_message('D sha1 ' + sha1_file('ledger.bin') + ' ' + sha1_file('till_roll.bin') + ' ' + sha1_file('empty.bin') + ' '
                  + sha1_file('prices.txt') + ' ' + sha1_file('blank.txt') + ' [' + sha1_file('missing.bin') + ']');

    // Scripts by name and text: a script of byte code has no source text to give.
    debug_message('V scripts ' + script_get_name(cents_script) + ' [' + script_get_name(99) + '] ['
                  + script_get_text(cents_script) + '] [' + script_get_text(-1) + '] ' + cents_text(1205));

    // A receipt: '#' breaks a line unless a backslash comes before it; an invoice number mended a
    // byte at a time; a shop sign spelled from bytes (only their low eight bits count).
    var receipt = string_expand_line_breaks('tea 2.50#cake 3.75#\\#1');
    debug_message('V receipt ' + string_replace_all(string_replace_all(receipt, '\u000d', '<CR>'), '\u000a', '<LF>')
                  + ' ' + string_expand_line_breaks(12.5) + ' ' + string_expand_line_breaks(''));
    var invoice = string_set_byte('INV-0001', 8, 55);
    var cut = string_set_byte('INV-0001', 4, 0);
    var sign = string_from_byte(76) + string_from_byte(0x144) + string_from_byte(-185) + string_from_byte(82 + 256)
               + string_from_byte(0);
    debug_message('V bytes ' + invoice + ' ' + cut + ' ' + sign + ' ' + string(string_byte_length(string_from_byte(200)))
                  + ' ' + string(string_byte_at(string_set_byte('\u00e9', 1, 65), 1)) + string(string_byte_length(string_set_byte('\u00e9', 1, 65))));

    // The receipt laid out in the default font: wrapped lines, the widest line's width and the
    // height of them all.
    var line = 'tea 2.50 cake 3.75';
    var w1 = string_width('tea 2.50');
    var w2 = string_width('cake 3.75');
    var wrap = max(w1, w2) + 2;
    var wr = string_width('r') + 1;
    debug_message('M ' + string(w1) + ' ' + string(w2) + ' ' + string(string_height('tea')) + ' ' + string(string_width(line))
                  + ' ' + string(string_width('receipt')) + ' ' + string(string_width_ext(line, -1, wrap)) + ' '
                  + string(string_height_ext(line, 20, wrap)) + ' ' + string(string_height_ext(line, -1, wrap)) + ' '
                  + string(string_width_ext(line, 20, -1)) + ' ' + string(string_height_ext(line, 7, -1)) + ' '
                  + string(string_width_ext(line, -1, 0)) + ' ' + string(string_height_ext(line, -1, 0)) + ' '
                  + string(string_width_ext('receipt', -1, wr)) + ' ' + string(string_width_ext('tea\ncake 3.75', -1, -1))
                  + ' ' + string(string_height_ext('tea\ncake 3.75', 9, -1)) + ' '
                  + string(string_height_ext('cake 3.75 tea', -1, w2)) + ' ' + string(string_width_ext('cake 3.75 tea', -1, w2))
                  + ' ' + string(string_width_ext('tea 2.50  cake 3.75', -1, wrap)) + ' ' + string(string_width(' '))
                  + ' ' + string(string_width('c')) + ' ' + string(string_width(' cake 3.75')));
)";

// Step 1 saves the whole game into a buffer and spoils what it saved; step 2 asks for the load of
// a save cut short, which step 3 finds refused; step 3 asks for the whole save's load, which comes
// at the start of step 4: the saved phase and cash come back.
const char* const LEDGER_STEP = R"(
    if (global.phase == 0) {
        global.phase = 1;
        game_save_buffer(global.save);
        debug_message('V saved ' + string(buffer_peek(global.save, 0, buffer_s32)) + ' ' + string(buffer_tell(global.save) > 100));
        // A save into a buffer too small for it, and into a buffer that does not exist.
        game_save_buffer(global.tiny);
        game_save_buffer(-1);
        global.phase = 2;
        global.cash = 0;
    } else if (global.phase == 2) {
        // The cut-short save is refused when its load comes, and the game goes on unchanged; then
        // the whole save is loaded.
        if (global.tries == 0) {
            game_load_buffer(global.tiny);
        } else {
            debug_message('V after_tiny ' + string(global.phase) + ' ' + string(global.cash));
            game_load_buffer(global.save);
        }
        global.tries += 1;
        global.cash = -5;
    } else {
        debug_message('V restored ' + string(global.phase) + ' ' + string(global.cash));
        game_end();
    }
)";

// In the first draw (once, and not again after the load): a 4 x 2 surface cleared to one colour, then given two pixels of its own
// through a buffer, is read into a buffer filled with 0xAB at offset 2, its rows 3 bytes apart;
// a buffer too small for the surface is left as it was.
const char* const STAMP = R"(
    if (global.phase == 2 && global.stamped == 0) {
        var s = surface_create(4, 2);
        surface_set_target(s);
        draw_clear_alpha(make_colour_rgb(10, 20, 30), 1);
        surface_reset_target();
        var px = buffer_create(32, buffer_fixed, 1);
        buffer_get_surface(px, s, 0, 0, 0);
        buffer_poke(px, 4, buffer_u32, 0xFF332211);
        buffer_poke(px, 28, buffer_u32, 0x80665544);
        buffer_set_surface(px, s, 0, 0, 0);
        var out = buffer_create(2 + 16 + 3 + 16, buffer_fixed, 1);
        buffer_fill(out, 0, buffer_u8, 0xAB, buffer_get_size(out));
        buffer_get_surface(out, s, 0, 2, 3);
        buffer_save(out, 'stamp.bin');
        var small = buffer_create(16, buffer_fixed, 1);
        buffer_fill(small, 0, buffer_u8, 7, 16);
        buffer_get_surface(small, s, 0, 0, 0);
        debug_message('D small ' + buffer_md5(small, 0, 16));
        surface_free(s);
        global.stamped = 1;
    }
)";

const char* const LEDGER_JUDGE = R"(
import base64, calendar, hashlib, os, struct, sys
save, game = sys.argv[1], sys.argv[2]
def read(name):
    return open(os.path.join(save, name), 'rb').read()
def js(v):
    return str(int(v)) if v == int(v) else repr(v)
def date(*fields):
    return (calendar.timegm(fields) + 0.5) / 86400 + 25569
opened, closed, sold = date(2023, 1, 31, 9, 15, 0), date(2024, 3, 1, 18, 45, 30), date(2023, 7, 4, 12, 0, 45)
print('D spans', js(abs((opened - closed) * (1 / 365.2425))), js(abs((closed - opened) * (1 / (365.2425 / 12)))),
      js(abs((opened - sold) * (1 / 7))), js(abs((sold - opened) * 24)), js(abs((closed - sold) * 1440)),
      js(abs((sold - date(2023, 7, 4, 13, 30, 45)) * 1440)))
ledger = read('ledger.bin')
at = 6
records = []
while at < len(ledger):
    when, cents = struct.unpack_from('<di', ledger, at)
    end = ledger.index(b'\0', at + 12)
    records.append((at, when, cents, ledger[at + 12:end].decode()))
    at = end + 1
print('ledger', ledger[:6] == b'LDGR\x03\x00', [(r[2], r[3]) for r in records],
      [r[1] for r in records] == [date(2023, 7, 4 + d, 12, 0, 45) for d in (0, 1, 2)])
print('regions', read('sales.bin') == ledger[6:], read('books/second.bin') == ledger[records[1][0]:records[2][0]])
ring = bytearray(7)
for k, byte in enumerate(ledger[6:]):
    ring[(3 + k) % 7] = byte
print('part', read('part.bin') == b'\xee\xee' + ledger[records[2][0]:] + b'\xee\xee', read('tail.bin') == b'\0\0LD',
      read('ring.bin') == bytes(ring))
tea = ledger[6:records[1][0]]
print('D base64', base64.b64encode(tea).decode(), base64.b64encode(b'\xef\xbe' + tea).decode(), 2 + len(tea))
prices = open(os.path.join(game, 'prices.txt'), 'rb').read()
digest = lambda b: hashlib.sha1(b).hexdigest()
print('D sha1', digest(ledger), digest(read('till_roll.bin')), digest(read('empty.bin')), digest(prices), digest(b''), '[]')
print('roll', read('till_roll.bin') == bytes([4, 3, 2, 1]) * 1250, read('empty.bin') == b'')
# The stamp: rows of RGBA bytes, 3 bytes of the fill between them, 2 before.
plain = bytes([10, 20, 30, 255])
row0 = plain + bytes([0x11, 0x22, 0x33, 0xFF]) + plain * 2
row1 = plain * 3 + bytes([0x44, 0x55, 0x66, 0x80])
print('stamp', read('stamp.bin') == b'\xab\xab' + row0 + b'\xab' * 3 + row1, read('stamp.bin').hex())
print('D small', hashlib.md5(bytes([7] * 16)).hexdigest())
)";

std::vector<std::string> ledger_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<int> ledger_numbers(const std::string& text)
{
    std::vector<int> out;
    std::istringstream in(text);
    for (int n; in >> n;) out.push_back(n);
    return out;
}

// The player's named constants the ledger's code uses, as the authoring tool's compiler puts them in.
GameText& ledger_constants(GameText& game)
{
    return game.constant("buffer_fixed", 0)
        .constant("buffer_grow", 1)
        .constant("buffer_u8", 1)
        .constant("buffer_u16", 3)
        .constant("buffer_u32", 5)
        .constant("buffer_s32", 6)
        .constant("buffer_f64", 9)
        .constant("buffer_string", 11)
        .constant("buffer_wrap", 2)
        .constant("buffer_text", 13)
        .constant("buffer_seek_start", 0)
        .constant("timezone_utc", 1);
}

GameText ledger_game()
{
    GameText game("name=ledger systems=1");
    ledger_constants(game);
    // The script's index, as the authoring tool's compiler gives it for the script's name.
    game.constant("cents_script", 0);
    game.script("cents_text", 1, "return string(argument0 div 100) + '.' + string(argument0 % 100);");
    game.code("create", OPEN_SHOP);
    game.code("step", LEDGER_STEP);
    game.code("draw", STAMP);
    game.lines("object till\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
               "room shop speed=60\ninstance 0 0 till");
    return game;
}

TEST(BookkeepingLedgerGame, TheLedgerKeepsItsDatesFilesDigestsAndSavedGame)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    std::string prices;
    for (int i = 0; i < 400; ++i) prices += "item " + std::to_string(i) + " " + std::to_string(i * 7 % 1000) + "\n";
    options.files["prices.txt"] = prices;
    options.files["blank.txt"] = "";
    // The language comes from the first of LC_ALL, LC_MESSAGES and LANG that is set.
    options.env = {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "pt_BR.UTF-8"}};
    const GameResult r = game_play("bookkeeping_ledger", ledger_game().text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("V "),
              (std::vector<std::string>{
                  "name ledger",
                  "os pt pt 0",
                  "symmetric 11 0",
                  "layout 6 22 39 55",
                  "load_at 53 1 375 cake 1 1 CY",
                  "load_part 1200 jam",
                  "head item 0 8",
                  "scripts cents_text [] [] [] 12.5",
                  "receipt tea 2.50<CR><LF>cake 3.75<CR><LF>\\#1 12.5 ",
                  "bytes INV-0007 INV LDGR 1 652",
                  "saved 852 1",
                  "after_tiny 2 -5",
                  "restored 1 1250",
              }))
        << r.describe();

    // The receipt's measures: widths of its lines, the line height, and what the measured forms
    // answered (widest line; first line's height plus the separation per further line).
    ASSERT_EQ(r.lines_after("M ").size(), 1u) << r.describe();
    const std::vector<int> m = ledger_numbers(r.lines_after("M ").at(0));
    ASSERT_EQ(m.size(), 21u) << r.lines_after("M ").at(0);
    const int w1 = m[0], w2 = m[1], h = m[2], whole = m[3], receipt = m[4];
    EXPECT_GT(h, 0);
    EXPECT_EQ(m[5], std::max(w1, w2)) << "the widest wrapped line";
    EXPECT_EQ(m[6], h + 20) << "two lines 20 apart";
    EXPECT_EQ(m[7], 2 * h) << "two lines a line height apart";
    EXPECT_EQ(m[8], whole) << "no wrapping: one line";
    EXPECT_EQ(m[9], h) << "one line whatever the separation";
    EXPECT_EQ(m[10], 0) << "a wrap width of 0 measures nothing";
    EXPECT_EQ(m[11], 0);
    EXPECT_EQ(m[12], receipt) << "a word wider than the wrap width stays whole";
    EXPECT_EQ(m[13], w2) << "an explicit line break";
    EXPECT_EQ(m[14], h + 9);
    EXPECT_EQ(m[15], 2 * h) << "a line exactly as wide as the wrap width fits";
    EXPECT_EQ(m[16], w2);
    // Two spaces between the words, the second followed by a 'c' that does not fit: the break goes
    // back to the run of spaces and is placed on its first space, which the first line loses; the
    // next line starts one character later, with the run's other space, which is part of its text.
    const int space = m[18], c = m[19], indented = m[20];
    ASSERT_LT(w1 + 2 * space, std::max(w1, w2) + 2);
    ASSERT_GT(w1 + 2 * space + c, std::max(w1, w2) + 2);
    EXPECT_EQ(m[17], std::max(w1, indented)) << "a run of spaces at a break";

    std::string judged;
    ASSERT_TRUE(python_run_code(LEDGER_JUDGE, {r.save_folder + "/ledger", r.folder}, judged)) << judged << r.describe();
    const std::vector<std::string> j = ledger_lines(judged);
    ASSERT_EQ(j.size(), 9u) << judged;
    EXPECT_NE(r.output.find("Loading a saved game failed"), std::string::npos) << r.describe();
    EXPECT_EQ(r.lines_after("D spans "), std::vector<std::string>{j[0].substr(8)}) << judged;
    EXPECT_EQ(j[1], "ledger True [(250, 'tea'), (375, 'cake'), (1200, 'jam')] True");
    EXPECT_EQ(j[2], "regions True True");
    EXPECT_EQ(j[3], "part True True True");
    EXPECT_EQ(r.lines_after("D base64 "), std::vector<std::string>{j[4].substr(9)}) << judged;
    EXPECT_EQ(r.lines_after("D sha1 "), std::vector<std::string>{j[5].substr(7)}) << judged;
    EXPECT_EQ(j[6], "roll True True");
    EXPECT_EQ(j[7].substr(0, 10), "stamp True") << j[7];
    EXPECT_EQ(r.lines_after("D small "), std::vector<std::string>{j[8].substr(8)}) << judged;
}

// Plausible wrong calls in the middle of the books: a buffer used after it was deleted, a surface
// read after it was freed and a byte set outside its text. The first two stop the game with an
// error that names what was missing; the last is reported and the game goes on with the text as it
// was. Either way the book saved before the call is whole.
TEST(BookkeepingLedgerGame, WrongCallsReportAClearErrorAndKeepTheSavedBook)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const struct {
        const char* name;
        const char* call;
        const char* says;
        bool goes_on;
    } cases[] = {
        {"deleted_buffer", "buffer_delete(b); buffer_load_part(b, 'book.bin', 0, 4, 0);", "Illegal buffer index", false},
        {"decode_into_nothing", "buffer_base64_decode_into(b + 7, 'AAAA', 0);", "Illegal buffer index", false},
        {"freed_surface", "var s = surface_create(2, 2); surface_free(s); buffer_get_surface(b, s, 0, 0, 0);",
         "buffer_get_surface: surface", false},
        {"byte_outside", "debug_message('after ' + string_set_byte('INV-7', 9, 55) + ' ' + string_set_byte('INV-7', 0, 55));",
         "byte position outside the text", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameText game("name=wrong_calls");
        ledger_constants(game);
        game.code("create", std::string(R"(
            var b = buffer_create(8, buffer_fixed, 1);
            buffer_write(b, buffer_text, 'BOOK1234');
            buffer_save(b, 'book.bin');
        )") + c.call + "\ndebug_message('went on');\ngame_end();\n");
        game.lines("object till\nevent create 0 create\nroom shop speed=60\ninstance 0 0 till");
        const GameResult r = game_play(std::string("bookkeeping_wrong_") + c.name, game.text());
        EXPECT_EQ(r.exit_code, 1) << r.describe();
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.describe();
        EXPECT_EQ(r.lines_after("went on").size(), c.goes_on ? 1u : 0u) << r.describe();
        if (c.goes_on) {
            EXPECT_EQ(r.lines_after("after "), std::vector<std::string>{"INV-7 INV-7"}) << r.describe();
        }
        const std::vector<unsigned char> book = read_file_bytes(r.save_folder + "/wrong_calls/book.bin");
        EXPECT_EQ(std::string(book.begin(), book.end()), "BOOK1234");
    }
}

}  // namespace
