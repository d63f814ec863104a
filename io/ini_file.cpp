// io/ini_file.cpp: INI documents: the options file's rules and the game's INI grammar.
#include "io/ini_file.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>

#include "io/file_open.h"
#include "io/sandbox.h"
#include "io/text_helpers.h"
#include "runtime/log.h"
#include "runtime/memory.h"

namespace {

// ---- the options file's rules ----

std::string lower(std::string s)
{
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    // The kept range is [b, e). A text of blanks only ends with b == e and gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Finds the last section of that name or adds one at the end. The search runs backwards like
// find_section, so a write lands where a lookup will look. The reference holds only until the
// section list changes.
IniSection& section_for_append(IniFile* ini, const std::string& name)
{
    for (auto it = ini->sections.rbegin(); it != ini->sections.rend(); ++it)
        if (it->name == name) return *it;
    ini->sections.push_back({name, {}});
    return ini->sections.back();
}

void parse_options(IniFile* ini, const std::string& text)
{
    std::istringstream in(text);
    std::string line, section;
    // The key that an indented line continues. It points into a section's key list, so it is set
    // again after each push_back, which may move the keys.
    IniKey* last = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Must be read from the raw line, since trimming removes the indent.
        bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        std::string t = trim(line);
        // Blank and comment lines leave `last` alone, so a value can continue after them.
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        // An indented line with no key before it in the section falls through and is read as an
        // ordinary line.
        if (indented && last) {
            last->value += "\n" + t;
            continue;
        }
        if (t[0] == '[') {
            size_t close = t.find(']');
            // The name starts after '[', hence close - 1 characters: in "[Main]" close is 5, and
            // the 4 characters give "main". Without a ']' the rest of the line is the name. No
            // section is stored until a key arrives.
            section = lower(trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            last = nullptr;
            continue;
        }
        // The first of either mark splits the line, so "a:b=c" is key "a" with value "b=c". A line
        // without one becomes a key with an empty value.
        size_t sep = t.find_first_of("=:");
        IniSection& s = section_for_append(ini, section);
        s.keys.push_back({lower(trim(t.substr(0, sep))), sep == std::string::npos ? std::string() : trim(t.substr(sep + 1))});
        last = &s.keys.back();
    }
}

// ---- the game's INI grammar ----

bool in_skip_set(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';'; }

// A cursor over text it does not own, which must outlive it. `pos` never passes `n`, and each
// method leaves it where the next one continues, so a false result has to be read together with
// `pos`.
struct Parser {
    const char* text;
    size_t n;
    size_t pos = 0;
    int line = 0;

    // Skips blanks, line breaks and comments ('#' or ';' to the end of the line); true when a
    // line break was passed.
    bool skip()
    {
        bool passed_break = false;
        while (pos < n && in_skip_set(text[pos])) {
            const char c = text[pos];
            if (c == '#' || c == ';') {
                while (pos < n && text[pos] != '\r' && text[pos] != '\n') ++pos;
                // The comment stops on its line break, which the next turn of the loop then counts
                // like any other.
                continue;
            }
            if (c == '\n') ++line;
            if (c == '\n' || c == '\r') passed_break = true;
            ++pos;
        }
        return passed_break;
    }

    // Moves to the next '[' and adds a section named by the bytes up to ']', blanks included.
    // False means that no complete header is left, with `pos` at the end.
    bool read_section(IniFile* ini)
    {
        skip();
        if (pos < n && text[pos] != '[') {
            const void* open = std::memchr(text + pos, '[', n - pos);
            // Anything between here and the next '[' is passed over, such as stray text before the
            // first header.
            pos = open ? size_t(static_cast<const char*>(open) - text) : n;
        }
        if (pos >= n) return false;
        const size_t start = pos + 1;
        const void* close = std::memchr(text + start, ']', n - start);
        if (!close) {
            pos = n;
            return false;
        }
        const size_t end = size_t(static_cast<const char*>(close) - text);
        ini->sections.push_back({std::string(text + start, end - start), {}});
        // Reading goes on right after the bracket, so "[a] k=1" on one line also yields the key.
        pos = end + 1;
        return true;
    }

    // Reads one key and its value into `out`. False has three causes: a '[' is next, the text has
    // ended, or the key had no value and was dropped. parse_game tells them apart by `pos`.
    bool read_key(IniKey& out)
    {
        skip();
        if (pos >= n || text[pos] == '[') return false;
        const void* eq = std::memchr(text + pos, '=', n - pos);
        if (!eq) {
            // No '=' ahead means no further key; going to the end stops the loop in parse_game.
            pos = n;
            return false;
        }
        const size_t eq_at = size_t(static_cast<const char*>(eq) - text);
        size_t key_end = eq_at;
        while (key_end > pos && in_skip_set(text[key_end - 1])) --key_end;
        // Only the ends were trimmed: "my key =1" gives "my key".
        out.key.assign(text + pos, key_end - pos);
        // The skip that follows may cross into the next line. For "a=" followed by "b=1", key a is
        // dropped and `pos` already stands on b, ready for the next call.
        pos = eq_at + 1;
        // An empty value part (or one holding only a comment) drops the key.
        if (skip() || pos >= n) return false;
        const char first = text[pos];
        if (first == '"' || first == '\'') {
            // Inside quotes, comment marks and outer blanks belong to the value, and only the same
            // quote mark closes it. Without one, the value ends at the line break.
            const size_t start = ++pos;
            while (pos < n && text[pos] != first && text[pos] != '\r' && text[pos] != '\n') ++pos;
            out.value.assign(text + start, pos - start);
            // The rest of the line after the closing quote is ignored.
            while (pos < n && text[pos] != '\r' && text[pos] != '\n') ++pos;
            return true;
        }
        const size_t start = pos;
        while (pos < n && text[pos] != '#' && text[pos] != ';' && text[pos] != '\r' && text[pos] != '\n') ++pos;
        size_t end = pos;
        while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
        // A bare value stops before a comment mark and loses its trailing blanks: "k = a b ; note"
        // gives "a b".
        out.value.assign(text + start, end - start);
        return true;
    }
};

void parse_game(IniFile* ini, const char* text, size_t n)
{
    Parser p{text, n};
    // Steps over a UTF-8 byte order mark, so that a comment on the first line is recognised as one
    // and a '[' inside it is not taken for a header.
    if (n > 2 && static_cast<uint8_t>(text[0]) == 0xEF && static_cast<uint8_t>(text[1]) == 0xBB &&
        static_cast<uint8_t>(text[2]) == 0xBF)
        p.pos = 3;
    // Keys need a section to go into: sections.back() below relies on this first read having added
    // one.
    if (!p.read_section(ini)) return;
    while (p.pos < n) {
        const size_t before = p.pos;
        IniKey key;
        if (p.read_key(key)) {
            ini->sections.back().keys.push_back(std::move(key));
        } else if (p.pos < n && p.text[p.pos] == '[') {
            if (!p.read_section(ini)) return;
        } else if (p.pos == before) {
            // Neither a key nor a header was read and nothing was consumed, so another turn would
            // loop forever. A dropped key does move `pos` and lets the loop go on.
            return;
        }
    }
}

// Walks backwards so that the last of several equal names wins. The comparison is exact; for an
// options document the caller lowers the name first.
const IniSection* find_section(const IniFile* ini, const std::string& name)
{
    for (auto it = ini->sections.rbegin(); it != ini->sections.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

IniKey* find_key_in(IniSection& section, const std::string& key)
{
    for (auto it = section.keys.rbegin(); it != section.keys.rend(); ++it)
        if (it->key == key) return &*it;
    return nullptr;
}

// True for a value that reads back as written without quotes: it begins with neither a blank nor
// a quote or comment mark, ends with no blank, and holds no comment mark or line break.
bool value_can_be_bare(const std::string_view value)
{
    // An empty value cannot be bare, because read_key drops a key with nothing after '='. The test
    // also guards front() and back() below.
    if (value.empty() || value.find_first_of("#;\r\n") != std::string_view::npos) return false;
    const char first = value.front(), last = value.back();
    return !in_skip_set(first) && first != '"' && first != '\'' && last != ' ' && last != '\t';
}

// Why a name or value cannot be written so that it reads back the same; null when it can.
const char* unwritable_reason(const char* section, const char* key, const char* value)
{
    // Each test mirrors a place where Parser would cut the text: a section name ends at the first
    // ']' and a key at the first '='. An empty key passes, since "=x" reads back as a key with an
    // empty name.
    if (std::strchr(section, ']')) return "the section name holds ']'";
    const size_t k = std::strlen(key);
    if (std::strchr(key, '=')) return "the key holds '='";
    if (k > 0 && (in_skip_set(key[0]) || key[0] == '[')) return "the key begins with a blank, a comment mark or '['";
    if (k > 0 && in_skip_set(key[k - 1])) return "the key ends with a blank or a comment mark";
    if (std::strchr(value, '\r') || std::strchr(value, '\n')) return "the value holds a line break";
    // A value with one kind of quote mark is written between the other kind; only a value with
    // both has to survive bare.
    if (std::strchr(value, '"') && std::strchr(value, '\'') && !value_can_be_bare(value))
        return "the value holds both quote marks and cannot be written without them";
    return nullptr;
}

// The range from tab to carriage return also covers line feed, vertical tab and form feed,
// whatever the locale.
bool c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

IniFile* ini_parse_text(const std::string& text)
{
    // The caller owns the result and ends it with ini_close. It has no file name, so ini_to_text
    // does not save it unless ini_open names it afterwards.
    auto* ini = new IniFile;
    ini->options = true;
    parse_options(ini, text);
    return ini;
}

IniFile* ini_open_text(const std::string& text)
{
    auto* ini = new IniFile;
    parse_game(ini, text.data(), text.size());
    return ini;
}

IniFile* ini_open(const char* name, int flag)
{
    if (!name) return nullptr;
    if (flag == 1) {
        // Only a regular file is read: a named pipe would hold the open until a writer comes.
        size_t size = 0;
        uint8_t* bytes = file_read_all(name, size);
        // An options file that cannot be read gives null, unlike a game document, which comes back
        // empty.
        if (!bytes) return nullptr;
        // Built with the size, so zero bytes in the file do not cut the text short.
        IniFile* ini = ini_parse_text(std::string(reinterpret_cast<const char*>(bytes), size));
        mem_free(bytes);
        ini->path = name;
        ini->named = true;
        return ini;
    }
    auto* ini = new IniFile;
    ini->path = name;
    ini->named = true;
    size_t size = 0;
    uint8_t* bytes = file_exists_save(name) ? file_read_all_save(name, size) : nullptr;
    // Also tried when the save copy exists but gave no bytes.
    if (!bytes && file_exists_game(name)) bytes = file_read_all_game(name, size);
    if (bytes) parse_game(ini, reinterpret_cast<const char*>(bytes), size);
    mem_free(bytes);
    return ini;
}

// Frees without saving; call ini_to_text first to keep changes. Null is allowed.
void ini_close(IniFile* ini) { delete ini; }

IniSection* ini_section_find(IniFile* ini, const char* section)
{
    if (!ini || !section) return nullptr;
    return const_cast<IniSection*>(find_section(ini, ini->options ? lower(section) : std::string(section)));
}

const std::string* ini_find_key(const IniFile* ini, const char* section, const char* key)
{
    if (!ini || !section || !key) return nullptr;
    const IniSection* s = find_section(ini, ini->options ? lower(section) : std::string(section));
    if (!s) return nullptr;
    // The cast only lets the lookup share find_key_in; nothing is changed here. The pointer
    // returned below leads into the document and is good only until the document is changed or
    // closed.
    const IniKey* k = find_key_in(const_cast<IniSection&>(*s), ini->options ? lower(key) : std::string(key));
    return k ? &k->value : nullptr;
}

std::string ini_read_string(const IniFile* ini, const char* section, const char* key, const char* fallback)
{
    const std::string* v = ini_find_key(ini, section, key);
    return v ? *v : std::string(fallback ? fallback : "");
}

// Reads leading digits and ignores what follows: "12abc" gives 12 and "3.9" gives 3. A value that
// is present but has no digits gives 0, not the fallback.
int ini_read_int(const IniFile* ini, const char* section, const char* key, int fallback)
{
    const std::string* v = ini_find_key(ini, section, key);
    if (!v) return fallback;
    const char* p = v->c_str();
    while (c_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Capping at each digit keeps the next n * 10 from overflowing however long the number is.
        // 2^32 lies outside the int range, so "99999999999" still ends as INT_MAX below, and as
        // INT_MIN with a minus.
        if (n > 1LL << 32) n = 1LL << 32;
    }
    if (negative) n = -n;
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return int(n);
}

double ini_text_to_double(const char* text)
{
    if (!text) return 0.0;
    const char* p = text;
    while (c_space(*p)) ++p;
    bool negative = false;
    // Blanks and the sign are consumed here because from_chars accepts neither leading blanks nor
    // a '+'.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // from_chars would accept a '-' of its own, so without this test "--5" would read as 5.
    if (*p == '+' || *p == '-') return 0.0;
    // "0x" followed by a hexadecimal digit (or a point and one) starts a hexadecimal real, with
    // an optional binary exponent after 'p'; without such a digit only the 0 is read.
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                     (hex_digit_is(p[2]) || (p[2] == '.' && hex_digit_is(p[3])));
    // from_chars expects hexadecimal digits without the prefix: "0x1A" is passed on as "1A" and
    // gives 26.
    if (hex) p += 2;
    // 'e' is a digit in hexadecimal, so the exponent is marked by 'p' there.
    const char exponent_mark = hex ? 'p' : 'e';
    double d = 0.0;
    const auto r = std::from_chars(p, p + std::strlen(p), d, hex ? std::chars_format::hex : std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large a magnitude overflows to infinity, too small a one underflows to 0.
        const char* e = p;
        while (*e && std::tolower(static_cast<unsigned char>(*e)) != exponent_mark) ++e;
        // from_chars leaves `d` untouched when out of range, so the exponent's sign picks the
        // result: "1e999" gives infinity and "1e-999" gives 0.
        d = (*e && e[1] == '-') ? 0.0 : HUGE_VAL;
    } else if (r.ec != std::errc()) {
        d = 0.0;
    }
    return negative ? -d : d;
}

float ini_read_float(const IniFile* ini, const char* section, const char* key, float fallback)
{
    const std::string* v = ini_find_key(ini, section, key);
    return v ? float(ini_text_to_double(v->c_str())) : fallback;
}

bool ini_write_string(IniFile* ini, const char* section, const char* key, const char* value)
{
    if (!ini) return false;
    if (section && std::strcmp(section, INI_CONTROL_SECTION) == 0) {
        // Set so that ini_to_text writes a named document even when nothing else has changed.
        ini->modified = true;
        if (key && value && std::strcmp(key, INI_CONTROL_KEY) == 0 && std::strcmp(value, INI_CONTROL_VALUE) == 0)
            ini_to_text(ini);
        return true;
    }
    if (!section || !key) return false;
    // A std::string must not be built from a null pointer.
    if (!value) value = "";
    if (!ini->options) {
        // Checked before anything is touched, so a refused write leaves the sections and the
        // modified flag as they were.
        if (const char* why = unwritable_reason(section, key, value)) {
            g_log_debug->print("INI: [%s] %s not written: %s\n", section, key, why);
            return false;
        }
    }
    ini->modified = true;
    const std::string s = ini->options ? lower(section) : std::string(section);
    const std::string k = ini->options ? lower(key) : std::string(key);
    IniSection& target = section_for_append(ini, s);
    // With duplicate keys the last one is changed, the same one that ini_find_key reads.
    if (IniKey* existing = find_key_in(target, k))
        existing->value = value;
    else
        target.keys.push_back({k, value});
    return true;
}

bool ini_key_delete(IniFile* ini, const char* section, const char* key)
{
    IniSection* s = ini_section_find(ini, section);
    if (!s || !key) return false;
    const std::string k = ini->options ? lower(key) : std::string(key);
    // Only the last match goes. An earlier duplicate stays and becomes the one that lookups find.
    for (auto it = s->keys.rbegin(); it != s->keys.rend(); ++it)
        if (it->key == k) {
            // erase needs a forward iterator, and base() of a reverse iterator points one element
            // further on. With `it` at index 1, it.base() is index 2 and std::next(it).base() is
            // index 1. The return follows at once because erase invalidates `it`.
            s->keys.erase(std::next(it).base());
            ini->modified = true;
            return true;
        }
    return false;
}

bool ini_section_delete(IniFile* ini, const char* section)
{
    IniSection* s = ini_section_find(ini, section);
    if (!s) return false;
    // `s` points into the vector's own array, so the subtraction gives its index. Pointers to this
    // section and later ones are invalid afterwards.
    ini->sections.erase(ini->sections.begin() + (s - ini->sections.data()));
    ini->modified = true;
    return true;
}

std::string ini_to_text(IniFile* ini)
{
    if (!ini) return {};
    // Sized in advance to avoid regrowth: 4 extra bytes per section for the brackets and CR LF,
    // and up to 5 per key for '=', two quotes and CR LF. Section "a" with k="v" takes 5 + 7 = 12.
    size_t length = 0;
    for (const IniSection& s : ini->sections) {
        length += s.name.size() + 4;
        for (const IniKey& k : s.keys) length += k.key.size() + k.value.size() + 5;
    }
    std::string text;
    text.reserve(length);
    for (const IniSection& s : ini->sections) {
        text += '[';
        text += s.name;
        text += "]\r\n";
        for (const IniKey& k : s.keys) {
            text += k.key;
            text += '=';
            if (ini->options) {
                text += k.value;
            } else {
                // Between the quote mark the value lacks; a value holding both (only ever one that
                // can be) is written bare.
                const bool has_double = k.value.find('"') != std::string::npos;
                const bool has_single = k.value.find('\'') != std::string::npos;
                // Double quotes are the default; a value such as say "hi" goes between single
                // ones. unwritable_reason has already refused values with both marks that could
                // not be read back bare.
                const char* quote = !has_double ? "\"" : !has_single ? "'" : "";
                text += quote;
                text += k.value;
                text += quote;
            }
            text += "\r\n";
        }
    }
    if (ini->modified && ini->named) {
        if (!file_write_all_save(ini->path.c_str(), text.data(), text.size()))
            g_log_error->print("INI: cannot write %s\n", ini->path.c_str());
        // Cleared after a failed write too, so the next attempt comes only after another change.
        ini->modified = false;
    }
    return text;
}
