// tests/io/ini_file_test.cpp: INI documents: the grammar's cases, file order through load and
// save, values that cannot read back, python's configparser as the judge of random documents,
// and the INI built-ins' document life cycle in a sandboxed save folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "io/ini_builtins.h"
#include "io/ini_file.h"
#include "tests/io/buffer_folders.h"
#include "tests/io/builtin_call.h"
#include "tests/io/python_peer.h"

namespace {

using Mapping = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

// Copies the parsed sections and keys into nested vectors rather than a map, so comparing two
// mappings also compares their order and counts repeated sections or keys.
Mapping mapping_of(const IniFile* ini)
{
    Mapping m;
    for (const IniSection& s : ini->sections) {
        m.push_back({s.name, {}});
        for (const IniKey& k : s.keys) m.back().second.push_back({k.key, k.value});
    }
    return m;
}

// Writes two lowercase digits for each byte, high half first, so any text passes through a pipe as
// one word without spaces or line ends. The two bytes of é, C3 and A9, become "c3a9".
std::string hex(const std::string& s)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned because a signed char of 0xC3 would be negative and index
    // before the start of the digit table.
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The inverse of hex: each pair of digits gives one byte, so "c3a9" gives two. An empty text gives
// an empty result, a single digit left at the end is ignored, and std::stoi throws on a pair that
// starts with no hex digit.
std::string unhex(const std::string& h)
{
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// Reads "DOC hex" / "S hex" / "K hex hex" / "END" lines into documents and their mappings.
std::vector<std::pair<std::string, Mapping>> read_documents(const std::string& output)
{
    std::vector<std::pair<std::string, Mapping>> docs;
    std::istringstream in(output);
    std::string tag;
    // Words are read one at a time, whatever the line breaks. END matches no branch and is passed
    // over, as the next DOC already starts a new document.
    while (in >> tag) {
        if (tag == "DOC") {
            std::string h;
            in >> h;
            // An empty text is sent as "-", since >> skips white space and would take the next tag
            // for a missing field.
            docs.push_back({unhex(h == "-" ? "" : h), {}});
        } else if (tag == "S") {
            std::string h;
            in >> h;
            docs.back().second.push_back({unhex(h == "-" ? "" : h), {}});
        } else if (tag == "K") {
            std::string k, v;
            in >> k >> v;
            // A key goes to the last section of the last document, so the output must have a DOC
            // and an S before its first K; back() on an empty vector is undefined.
            docs.back().second.back().second.push_back({unhex(k == "-" ? "" : k), unhex(v == "-" ? "" : v)});
        }
    }
    return docs;
}

TEST(IniDocument, GrammarCases)
{
    struct Case {
        const char* text;
        const char* section;
        const char* key;
        const char* value;  // null: no such key
    };
    // Each row parses its text afresh and makes one lookup. Rows sharing a text show both sides of
    // a rule: after "[s] k=1 [s] j=2" the lookup finds j but not k, because only the later section
    // of that name is searched. A null section means that the text must give no sections at all.
    const Case cases[] = {
        // Keys before the first section are ignored.
        {"a=1\n[s]\nb=2\n", "s", "b", "2"},
        {"a=1\n[s]\nb=2\n", "s", "a", nullptr},
        {"k = \"x y\" ;c\n", nullptr, nullptr, nullptr},
        {"[s]\nk = \"x y\" ;c\n", "s", "k", "x y"},
        {"[s]\nk = x y ;c\n", "s", "k", "x y"},
        {"[s]\nk = x y\t \n", "s", "k", "x y"},
        {"[s]\nk =\nj=2\n", "s", "k", nullptr},
        {"[s]\nk =\nj=2\n", "s", "j", "2"},
        {"[s]\nk = ;only a comment\n", "s", "k", nullptr},
        {"[s]\nk =", "s", "k", nullptr},
        {"[s]\nk='it is \"quoted\"' trailing\n", "s", "k", "it is \"quoted\""},
        {"[s]\nk=\"open to the end\n", "s", "k", "open to the end"},
        {"[s]\n=empty key\n", "s", "", "empty key"},
        {"[s]\nk#x=1\n", "s", "k#x", "1"},
        {"[s]\n# k=1\n; j=2\nm=3\n", "s", "k", nullptr},
        {"[s]\n# k=1\n; j=2\nm=3\n", "s", "m", "3"},
        {"[s]\nk=1\nk=2\n", "s", "k", "2"},
        {"[A]\nk=upper\n[a]\nk=lower\n", "A", "k", "upper"},
        {"[A]\nk=upper\n[a]\nk=lower\n", "a", "k", "lower"},
        {"[A]\nk=upper\n", "A", "K", nullptr},
        {"[ spaced ]\nk=1\n", " spaced ", "k", "1"},
        {"[s]\nk=1\n[s]\nj=2\n", "s", "j", "2"},
        {"[s]\nk=1\n[s]\nj=2\n", "s", "k", nullptr},
        {"\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "1"},
        {"[s]\r\nk=v\r\nj=w\r\n", "s", "j", "w"},
        {"[unclosed\nk=1\n", "unclosed", "k", nullptr},
        {"[s]\nno equals sign", "s", "no equals sign", nullptr},
        {"", "s", "k", nullptr},
    };
    for (const Case& c : cases) {
        IniFile* ini = ini_open_text(c.text);
        const std::string* v = c.section ? ini_find_key(ini, c.section, c.key) : nullptr;
        if (!c.section) {
            EXPECT_TRUE(ini->sections.empty()) << c.text;
        } else if (c.value) {
            ASSERT_NE(v, nullptr) << c.text;
            EXPECT_EQ(*v, c.value) << c.text;
        } else {
            EXPECT_EQ(v, nullptr) << c.text;
        }
        // Closing comes last because the checks above still read the document and the string found
        // in it.
        ini_close(ini);
    }
}

TEST(IniDocument, KeepsFileOrderThroughSave)
{
    // The name s stands twice, and k twice inside the first s, so a save that merged or dropped
    // repeats would show in the text below.
    IniFile* ini = ini_open_text("[s]\nk=1\nk=2\n[t]\nx=a\n[s]\ny=b\n");
    EXPECT_EQ(ini_read_string(ini, "s", "y", "-"), "b");
    EXPECT_EQ(ini_to_text(ini), "[s]\r\nk=\"1\"\r\nk=\"2\"\r\n[t]\r\nx=\"a\"\r\n[s]\r\ny=\"b\"\r\n");
    // A write changes the key a read finds; new keys and sections go at the end.
    EXPECT_TRUE(ini_write_string(ini, "s", "y", "c"));
    // A null value is accepted and saved as z="", unlike a null section or key, which is refused
    // at the end of this test.
    EXPECT_TRUE(ini_write_string(ini, "t", "z", nullptr));
    EXPECT_TRUE(ini_write_string(ini, "u", "w", "1"));
    EXPECT_EQ(ini_to_text(ini),
              "[s]\r\nk=\"1\"\r\nk=\"2\"\r\n[t]\r\nx=\"a\"\r\nz=\"\"\r\n[s]\r\ny=\"c\"\r\n[u]\r\nw=\"1\"\r\n");
    // Deleting y empties the second [s] but keeps its header in the saved text. The repeated call
    // answers false because the key is already gone.
    EXPECT_TRUE(ini_key_delete(ini, "s", "y"));
    EXPECT_FALSE(ini_key_delete(ini, "s", "y"));
    EXPECT_TRUE(ini_section_delete(ini, "t"));
    EXPECT_FALSE(ini_section_delete(ini, "t"));
    EXPECT_EQ(ini_to_text(ini), "[s]\r\nk=\"1\"\r\nk=\"2\"\r\n[s]\r\n[u]\r\nw=\"1\"\r\n");
    // The later, now empty, section of the same name hides the earlier one's keys.
    EXPECT_EQ(ini_read_int(ini, "s", "k", 9), 9);
    EXPECT_FLOAT_EQ(ini_read_float(ini, "u", "w", 9.f), 1.f);
    EXPECT_FLOAT_EQ(ini_read_float(ini, "s", "k", 9.5f), 9.5f);
    EXPECT_EQ(ini_read_int(ini, "s", "missing", 9), 9);
    EXPECT_FALSE(ini_write_string(ini, nullptr, "k", "v"));
    EXPECT_FALSE(ini_write_string(ini, "s", nullptr, "v"));
    ini_close(ini);
}

TEST(IniDocument, NumberConversionsFollowTheCRuntime)
{
    // Conversion takes the longest numeric prefix after leading blanks and ignores the rest: "
    // 1.5e3xyz" gives 1500, "abc" gives 0, and an overflow gives HUGE_VAL.
    const std::pair<const char*, double> reals[] = {{"  1.5e3xyz", 1500}, {"-0.25", -0.25}, {"+7", 7},
                                                    {"abc", 0},           {".5", 0.5},     {"1e999", HUGE_VAL}};
    for (const auto& [text, want] : reals) EXPECT_EQ(ini_text_to_double(text), want) << text;
    // The C library's own conversion judges the rest: hexadecimal reals with and without a binary
    // exponent, prefixes that start none, overflow and underflow, infinities and NaN.
    for (const char* text : {"0x10", "0X1F", "-0x10", "+0x1p4", "0x1.8", "0x.8", "0x", "0xg", "0x.", "0x1p-2",
                             "  0x10zz", "0x1P+3", "0x1e5", "0x1p99999", "-0x1p-99999", "00x10", "1e5", "inf",
                             "-Infinity", "nan", "0x1.fffffffffffff8p1023"}) {
        // In a hexadecimal text e is a digit, not an exponent: "0x1e5" is 256 + 14 * 16 + 5 = 485,
        // while "1e5" is 100000. A binary exponent needs p, so "0x1p-2" is 0.25.
        const double c = std::strtod(text, nullptr);
        const double ours = ini_text_to_double(text);
        // NaN is unequal to itself, so it needs its own check. EXPECT_EQ takes 0 and -0 as equal,
        // so the sign of an underflow such as "-0x1p-99999" is not compared.
        if (std::isnan(c)) EXPECT_TRUE(std::isnan(ours)) << text;
        else EXPECT_EQ(ours, c) << text;
    }
    // Integers also read a prefix, and one too large stops at 2147483647. The default serves only
    // a missing key: c exists with the text x, so it reads as 0 and not as 5.
    IniFile* ini = ini_open_text("[n]\na=  -42abc\nb=99999999999\nc=x\n");
    EXPECT_EQ(ini_read_int(ini, "n", "a", 0), -42);
    EXPECT_EQ(ini_read_int(ini, "n", "b", 0), 2147483647);
    EXPECT_EQ(ini_read_int(ini, "n", "c", 5), 0);
    ini_close(ini);
}

TEST(IniDocument, ValuesThatCannotReadBackAreRefused)
{
    std::mt19937 rng(48);
    // Quotes, comment signs, brackets and line ends are mixed with ordinary text to reach both
    // outcomes. The multi-byte characters are whole pieces, so no text holds half of one.
    const std::vector<std::string> pieces = {"a", "Z", "0", " ", "\t", "\"", "'", "#", ";", "=", "[", "]",
                                             "\xC3\xA9", "\xE2\x82\xAC", "\r", "\n", "x y"};
    auto random_text = [&](size_t max) {
        std::string s;
        // The limit counts pieces, not bytes, and zero is possible: a value of up to 8 pieces can
        // be empty or as long as 24 bytes.
        for (size_t n = rng() % (max + 1); n > 0; --n) s += pieces[rng() % pieces.size()];
        return s;
    };
    int written = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        IniFile* ini = ini_open_text("");
        const std::string section = random_text(4), key = random_text(4), value = random_text(8);
        // The answer of the write decides what must hold. If true, the saved text must parse back
        // to the same value and the same whole mapping, which also catches a value that spills
        // into extra keys or sections.
        if (ini_write_string(ini, section.c_str(), key.c_str(), value.c_str())) {
            ++written;
            IniFile* back = ini_open_text(ini_to_text(ini));
            const std::string* v = ini_find_key(back, section.c_str(), key.c_str());
            ASSERT_NE(v, nullptr) << hex(section) << " " << hex(key) << " " << hex(value);
            EXPECT_EQ(*v, value);
            EXPECT_EQ(mapping_of(back), mapping_of(ini));
            ini_close(back);
        } else {
            ++refused;
            // A refused write must leave no trace, not even the new section it would have needed,
            // and must not mark the document as modified.
            EXPECT_TRUE(ini->sections.empty());
            EXPECT_FALSE(ini->modified);
        }
        ini_close(ini);
    }
    // Both branches must have run often; otherwise a writer that refused everything, or nothing,
    // could pass the loop.
    EXPECT_GT(written, 50);
    EXPECT_GT(refused, 50);
}

TEST(IniDocument, RandomDocumentsMatchConfigparser)
{
    // The generator avoids texts on which the two parsers differ by design. Repeated sections and
    // keys make configparser raise, DEFAULT is missing from its sections(), and it keeps quotes
    // and inline comments that the INI reader strips, so values start with no quote and hold no #
    // or ;. Setting optionxform to str keeps the case of the keys.
    const std::string generator = R"PY(
import configparser, random
rng = random.Random(48)
word = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.'
vchars = word + ' =:"\'[]!?*()<>/\\' + '\u00e9\u20ac\u4e2d'
def name(chars, n):
    return ''.join(rng.choice(chars) for _ in range(rng.randint(1, n)))
def value():
    v = name(vchars, 12).strip(' ')
    while not v or v[0] in '"\'':
        v = 'v' + v
    return v
def hx(s):
    return s.encode().hex() or '-'
for _ in range(150):
    lines, sections = [], []
    for _ in range(rng.randint(0, 5)):
        s = name(word + ' ', 10).strip(' ') or 's'
        if s in sections or s == 'DEFAULT':
            continue
        sections.append(s)
        lines.append('[' + s + ']')
        keys = set()
        for _ in range(rng.randint(0, 6)):
            k = name(word, 8)
            if k in keys:
                continue
            keys.add(k)
            r = rng.random()
            if r < 0.1:
                lines.append(rng.choice('#;') + ' comment ' + name(word, 5))
            if r > 0.9:
                lines.append('')
            lines.append(k + rng.choice(['=', ' = ', '  =', '= ']) + value())
    text = rng.choice(['\n', '\r\n']).join(lines) + ('\n' if rng.random() < 0.5 else '')
    c = configparser.ConfigParser(interpolation=None)
    c.optionxform = str
    c.read_string(text)
    print('DOC', hx(text))
    for s in c.sections():
        print('S', hx(s))
        for k, v in c.items(s, raw=True):
            print('K', hx(k), hx(v))
    print('END')
)PY";
    const auto docs = read_documents(python_peer::run(generator));
    // Without the count, a generator that printed nothing would leave the loop below with nothing
    // to check.
    ASSERT_EQ(docs.size(), 150u);
    std::string written;
    for (const auto& [text, want] : docs) {
        IniFile* ini = ini_open_text(text);
        EXPECT_EQ(mapping_of(ini), want) << text;
        // Load, write and load again give the same document.
        const std::string out = ini_to_text(ini);
        IniFile* again = ini_open_text(out);
        EXPECT_EQ(mapping_of(again), want) << out;
        ini_close(again);
        ini_close(ini);
        // One word per document, with "-" for an empty one: the reader's split() drops empty
        // lines, which would pair all later documents with the wrong originals.
        written += (out.empty() ? "-" : hex(out)) + "\n";
    }
    // configparser reads what we wrote to the same mapping, once the quotes are stripped.
    const std::string reader = R"PY(
import configparser, sys
def hx(s):
    return s.encode().hex() or '-'
for line in sys.stdin.read().split():
    text = bytes.fromhex(line).decode() if line != '-' else ''
    c = configparser.ConfigParser(interpolation=None)
    c.optionxform = str
    c.read_string(text.replace('\r\n', '\n'))
    print('DOC -')
    for s in c.sections():
        print('S', hx(s))
        for k, v in c.items(s, raw=True):
            if len(v) >= 2 and v[0] == v[-1] and v[0] in '"\'':
                v = v[1:-1]
            print('K', hx(k), hx(v))
    print('END')
)PY";
    const auto back = read_documents(python_peer::run(reader, written));
    // The reader prints "DOC -" without the text, so documents are matched by position alone.
    // Equal counts also keep back[i] within range.
    ASSERT_EQ(back.size(), docs.size());
    for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(back[i].second, docs[i].second) << docs[i].first;
}

class IniBuiltins : public BufferFolders {
protected:
    builtin_call::TrapErrors trap;
    void SetUp() override
    {
        BufferFolders::SetUp();
        // Registration outlasts a single test, so it is done only when the lookup finds no
        // ini_open yet.
        if (builtin_find("ini_open") < 0) ini_builtins_register();
        // The first calls of a test expect that no document is open, whatever an earlier test left
        // behind.
        ini_builtins_reset();
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the INI state is cleared while the folders of the test still
        // stand.
        ini_builtins_reset();
        BufferFolders::TearDown();
    }
};

// One long sequence in which each step works on the document and the saved files left by the steps
// before, so calls cannot be moved or removed on their own.
TEST_F(IniBuiltins, DocumentLifeCycle)
{
    using builtin_call::call;
    // Without a document: errors, the default for reading a real, an empty text for closing.
    EXPECT_TRUE(call("ini_read_string", {"s", "k", "d"}).error);
    const auto r = call("ini_read_real", {"s", "k", 4.5});
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.real(), 4.5);
    EXPECT_EQ(call("ini_close", {}).text(), "");
    // Tests, writes and deletes without a document: the error, and the answer false.
    for (const auto& r : {call("ini_key_exists", {"s", "k"}), call("ini_section_exists", {"s"}),
                          call("ini_write_string", {"s", "k", "v"}), call("ini_key_delete", {"s", "k"}),
                          call("ini_section_delete", {"s"})}) {
        EXPECT_TRUE(r.error);
        // The kind is checked as well, because a plain number 0 would pass the comparison with 0
        // too.
        EXPECT_EQ(value_kind(&r.v), VALUE_BOOL);
        EXPECT_EQ(r.real(), 0);
    }

    // A game file is read from the game folder and written back into the save folder.
    python_peer::write_file(game + "/f.ini", "[s]\nk=1\n");
    call("ini_open", {"f.ini"});
    EXPECT_EQ(call("ini_read_real", {"s", "k", 0}).real(), 1);
    // A default given as a number comes back as text, here "7".
    EXPECT_EQ(call("ini_read_string", {"s", "nope", 7}).text(), "7");
    call("ini_write_real", {"s", "r", 0.1});
    call("ini_write_string", {"t", "w", "x"});
    EXPECT_EQ(call("ini_key_exists", {"s", "r"}).real(), 1);
    EXPECT_EQ(call("ini_section_exists", {"S"}).real(), 0);
    // The key k, unquoted in the game file, is now quoted; r joins the existing [s], and [t] is
    // added at the end. Closing both returns this text and saves it.
    const std::string want = "[s]\r\nk=\"1\"\r\nr=\"0.1\"\r\n[t]\r\nw=\"x\"\r\n";
    EXPECT_EQ(call("ini_close", {}).text(), want);
    EXPECT_EQ(saved("f.ini"), want);
    EXPECT_EQ(python_peer::read_file(game + "/f.ini"), "[s]\nk=1\n");

    // The save folder's copy is read next time; opening another document writes the first.
    call("ini_open", {"f.ini"});
    call("ini_key_delete", {"t", "w"});
    // No ini_close comes before this call, so the saved file checked next can only come from
    // opening the second document. Its [t] stays as a bare header after losing w.
    call("ini_open_from_string", {"[m]\na=b\n"});
    EXPECT_EQ(saved("f.ini"), "[s]\r\nk=\"1\"\r\nr=\"0.1\"\r\n[t]\r\n");
    EXPECT_EQ(call("ini_read_string", {"m", "a", ""}).text(), "b");
    // With its only section gone the document has no text left, so closing it returns an empty
    // one.
    call("ini_section_delete", {"m"});
    EXPECT_EQ(call("ini_close", {}).text(), "");

    // The control texts write a named document at once; an empty name opens nothing.
    call("ini_open", {"sub/g.ini"});
    call("ini_write_string", {"a", "b", "c"});
    EXPECT_FALSE(std::filesystem::exists(save + "/sub/g.ini"));
    // The three control texts act as a command and are not stored: the saved file holds only [a]
    // with b. Until this call the write had stayed in memory, as the check before it shows.
    call("ini_write_string", {INI_CONTROL_SECTION, INI_CONTROL_KEY, INI_CONTROL_VALUE});
    EXPECT_EQ(saved("sub/g.ini"), "[a]\r\nb=\"c\"\r\n");
    call("ini_open", {""});
    EXPECT_EQ(call("ini_close", {}).text(), "[a]\r\nb=\"c\"\r\n");
    // A name outside the sandbox opens an empty document that cannot be written.
    call("ini_open", {"../outside.ini"});
    call("ini_write_string", {"a", "b", "c"});
    call("ini_close", {});
    EXPECT_FALSE(std::filesystem::exists(root + "/outside.ini"));
}

}  // namespace
