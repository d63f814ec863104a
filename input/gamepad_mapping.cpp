// input/gamepad_mapping.cpp: parsing, keeping, finding and writing gamepad mapping lines.
#include "input/gamepad_mapping.h"

#include <cstdlib>
#include <cstring>

#include "io/sandbox.h"
#include "platform/system_query.h"
#include "runtime/log.h"
#include "runtime/memory.h"

// Turns comma-separated mapping lines into GamepadMapping objects and back, and keeps a global
// database of them. A text is split into lines, each line into an identifier, a name and key:value
// items, and each value into a binding. The position of a name in this table is its index into a
// mapping's elements, so the order must match the element constants. Database entries are put at
// the front of a linked list and lookups stop at the first match, so whatever is added later takes
// precedence.
const char* const GAMEPAD_ELEMENT_NAMES[GAMEPAD_ELEMENT_COUNT] = {
    "a",        "b",          "x",     "y",     "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "back",   "start", "leftstick", "rightstick", "dpup",       "dpdown",
    "dpleft",   "dpright",    "leftx", "lefty", "rightx",       "righty",        "guide",
};
const char* const GAMEPAD_MAPPING_FILE_NAME = "gamecontrollerdb.txt";
const char* const GAMEPAD_MAPPING_ENV_NAME = "SDL_GAMECONTROLLERCONFIG";

// Head of the database list, newest entry first. Entries carry from_database, which tells devices
// not to free them.
GamepadMapping* g_gamepad_mappings = nullptr;

namespace {

const char* const PLATFORM_KEY = "platform";
constexpr char HAT_SEPARATOR = '.';

struct PlatformName {
    const char* name;
    int32_t code;
};
// The first entry is this platform; its name is also written for codes without a name.
const PlatformName PLATFORMS[] = {{"Linux", 0}, {"Mac OS X", 1}, {"iOS", 6}, {"Android", 4}};

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

// The lengths are compared first, so memcmp stays inside both texts and a mere prefix such as
// "Lin" does not match "Linux".
bool equals(const char* a, size_t length, const char* b)
{
    return std::strlen(b) == length && std::memcmp(a, b, length) == 0;
}

// A run of decimal digits at `p` (before `end`) as an int32; false when there is no digit or
// the number does not fit. `p` moves past the digits.
bool read_number(const char*& p, const char* end, int32_t& out)
{
    if (p >= end || *p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Checking after every digit keeps the 64-bit value far from overflow however long the run
        // is. 2147483647 passes, while 2147483648 fails on its last digit and leaves out
        // untouched.
        if (v > INT32_MAX) return false;
    }
    out = int32_t(v);
    return true;
}

int32_t platform_code(const char* name, size_t length)
{
    for (const PlatformName& p : PLATFORMS)
        if (equals(name, length, p.name)) return p.code;
    return PLATFORM_CODE_UNKNOWN;
}

// The role of an element name, -1 for a name not in the table.
int element_index(const char* name, size_t length)
{
    // The name lengths are measured once, on the first call. Comparing length and first letter
    // rejects most names cheaply, and the length match also keeps memcmp within the table's
    // string.
    static const struct Lengths {
        uint8_t of[GAMEPAD_ELEMENT_COUNT];
        Lengths()
        {
            for (int e = 0; e < GAMEPAD_ELEMENT_COUNT; ++e) of[e] = uint8_t(std::strlen(GAMEPAD_ELEMENT_NAMES[e]));
        }
    } lengths;
    if (length == 0) return -1;
    for (int e = 0; e < GAMEPAD_ELEMENT_COUNT; ++e)
        if (lengths.of[e] == length && GAMEPAD_ELEMENT_NAMES[e][0] == name[0] &&
            std::memcmp(GAMEPAD_ELEMENT_NAMES[e], name, length) == 0)
            return e;
    return -1;
}

// Writes two lowercase digits per byte, high half first, so 0x3F becomes "3f". No terminator is
// written, so callers must pass the length along.
void identifier_digits(const uint8_t identifier[16], char out[32])
{
    static const char HEX[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = HEX[identifier[i] >> 4];
        out[2 * i + 1] = HEX[identifier[i] & 15];
    }
}

}  // namespace

int32_t gamepad_platform_current() { return int32_t(os_type_get()); }

// Null texts become empty strings. The result is not in the database list, so the caller owns it.
GamepadMapping* gamepad_mapping_new(const char* identifier, const char* name)
{
    GamepadMapping* m = new GamepadMapping;
    m->identifier = identifier ? identifier : "";
    m->name = name ? name : "";
    m->platform = gamepad_platform_current();
    return m;
}

// Example: "+a2~" gives axis 2 with the plus and inverted modifiers, and "h0.4" gives hat 0 with
// mask 4. The result is built in a local and assigned only on success, so a bad binding leaves the
// element as it was.
bool gamepad_mapping_element_parse(GamepadBinding& element, const char* binding, size_t length)
{
    const char* p = binding;
    const char* end = binding + length;
    int32_t modifiers = 0;
    if (p < end && (*p == '+' || *p == '-')) modifiers = *p++ == '+' ? BINDING_PLUS : BINDING_MINUS;
    if (p >= end) return false;
    GamepadBinding b;
    b.modifiers = modifiers;
    const char letter = *p++;
    switch (letter) {
    case 'a':
        // The kind is set only once the numbers have been read, so leaving the switch early keeps
        // BINDING_NONE and the check below rejects the binding.
        if (!read_number(p, end, b.index)) break;
        if (p < end && *p == '~') b.modifiers |= BINDING_INVERTED;
        b.kind = BINDING_AXIS;
        break;
    case 'b':
        if (!read_number(p, end, b.index)) break;
        b.kind = BINDING_BUTTON;
        break;
    case 'h':
        // One digit, any one separator character, then the mask.
        if (p + 2 > end || *p < '0' || *p > '9') break;
        b.index = *p - '0';
        // Steps over the digit and the separator, whatever that character is. A two-digit hat
        // fails: in "h10.4" the 0 is taken as the separator, and no digit follows for the mask.
        p += 2;
        if (!read_number(p, end, b.hat_mask)) break;
        b.kind = BINDING_HAT;
        break;
    default:
        g_log_debug->print("Gamepad mapping: unknown binding \"%.*s\"\n", int(length), binding);
        return false;
    }
    if (b.kind == BINDING_NONE) {
        g_log_debug->print("Gamepad mapping: binding \"%.*s\" cut short or out of range, skipped\n", int(length),
                           binding);
        return false;
    }
    element = b;
    return true;
}

GamepadMapping* gamepad_mapping_parse_line(const char* text, size_t length)
{
    if (!text) return nullptr;
    // The line ends at the first line break, zero byte or the given length, whichever comes first,
    // so the text need not be terminated.
    const char* end = text;
    while (end < text + length && !is_line_break(*end) && *end) ++end;
    const char* c1 = static_cast<const char*>(std::memchr(text, ',', size_t(end - text)));
    const char* c2 = c1 ? static_cast<const char*>(std::memchr(c1 + 1, ',', size_t(end - c1 - 1))) : nullptr;
    // Two commas are the minimum, since they close the identifier and the name. The item list
    // after them may be empty.
    if (!c2) return nullptr;
    GamepadMapping* m = new GamepadMapping;
    m->identifier.assign(text, c1);
    m->name.assign(c1 + 1, c2);
    // A default for lines without a platform item, which therefore count as meant for the running
    // platform.
    m->platform = gamepad_platform_current();
    const char* item = c2 + 1;
    while (item < end) {
        const char* item_end = static_cast<const char*>(std::memchr(item, ',', size_t(end - item)));
        if (!item_end) item_end = end;
        const char* colon = static_cast<const char*>(std::memchr(item, ':', size_t(item_end - item)));
        // An item without a colon ends the parse, but what was read before it is kept:
        // "id,Pad,a:b0,junk,b:b1" yields only the binding for a.
        if (!colon) break;
        const char* value = colon + 1;
        const size_t key_length = size_t(colon - item), value_length = size_t(item_end - value);
        if (equals(item, key_length, PLATFORM_KEY)) {
            m->platform = platform_code(value, value_length);
            // An unlisted name is kept as text so that gamepad_mapping_to_string can write it
            // back. It is cleared again if a later platform item is known, because the last one
            // wins.
            if (m->platform == PLATFORM_CODE_UNKNOWN) m->platform_name.assign(value, value_length);
            else m->platform_name.clear();
        } else if (value_length > 0) {
            const int e = element_index(item, key_length);
            // Unknown element names are skipped. If a name occurs twice, the last binding that
            // parses stands.
            if (e >= 0) gamepad_mapping_element_parse(m->elements[e], value, value_length);
        }
        item = item_end + 1;
    }
    return m;
}

GamepadMapping* gamepad_mapping_parse_line(const char* text)
{
    return text ? gamepad_mapping_parse_line(text, std::strlen(text)) : nullptr;
}

int gamepad_mappings_parse(const char* text, size_t length)
{
    if (!text) return 0;
    int added = 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        while (p < end && is_line_break(*p)) ++p;
        const char* line_end = p;
        while (line_end < end && !is_line_break(*line_end)) ++line_end;
        // After the line breaks are skipped, p may already be at the end of the buffer, so the
        // length test must come before reading the first character. Lines starting with # are
        // skipped.
        if (line_end > p && *p != '#') {
            GamepadMapping* m = gamepad_mapping_parse_line(p, size_t(line_end - p));
            if (m) {
                // Marks the entry as shared, so that a device which takes it will not free it.
                m->from_database = true;
                m->next = g_gamepad_mappings;
                g_gamepad_mappings = m;
                ++added;
            } else {
                g_log_debug->print("Gamepad mapping: line not understood: %.*s\n", int(line_end - p), p);
            }
        }
        p = line_end;
    }
    return added;
}

int gamepad_mappings_load_file(const char* file_name)
{
    if (!file_name || !*file_name) return 0;
    size_t size = 0;
    uint8_t* bytes = nullptr;
    // A file in the save area replaces the one in the game's files; the two are not merged.
    if (file_exists_save(file_name)) bytes = file_read_all_save(file_name, size);
    else if (file_exists_game(file_name)) bytes = file_read_all_game(file_name, size);
    if (!bytes) return 0;
    const int added = gamepad_mappings_parse(reinterpret_cast<const char*>(bytes), size);
    // The raw bytes can go now because the mappings hold their own copies of the texts.
    mem_free(bytes);
    return added;
}

// Parsing stops at the first line break, so one call adds at most one mapping. It goes to the
// front and hides an older entry with the same identifier and platform.
bool gamepad_mapping_add_line(const char* text)
{
    GamepadMapping* m = gamepad_mapping_parse_line(text);
    if (!m) {
        g_log_debug->print("Gamepad mapping: line not understood: %s\n", text ? text : "");
        return false;
    }
    m->from_database = true;
    m->next = g_gamepad_mappings;
    g_gamepad_mappings = m;
    return true;
}

std::string gamepad_identifier_text(const uint8_t identifier[16])
{
    char digits[32];
    identifier_digits(identifier, digits);
    return std::string(digits, sizeof digits);
}

// The comparison is exact, so an entry whose identifier uses uppercase hex digits or is not 32
// characters long is never found. The returned mapping still belongs to the list.
GamepadMapping* gamepad_mapping_find(const uint8_t identifier[16])
{
    char digits[32];
    identifier_digits(identifier, digits);
    const int32_t platform = gamepad_platform_current();
    for (GamepadMapping* m = g_gamepad_mappings; m; m = m->next)
        if (m->platform == platform && m->identifier.size() == sizeof digits &&
            std::memcmp(m->identifier.data(), digits, sizeof digits) == 0)
            return m;
    return nullptr;
}

// Elements are written in table order, each followed by a comma, so the line ends with one:
// "<identifier>,Pad,platform:Linux,a:b0,leftx:a0,".
std::string gamepad_mapping_to_string(const GamepadMapping& m)
{
    std::string s = m.identifier + "," + m.name + "," + PLATFORM_KEY + ":";
    const char* platform = nullptr;
    for (const PlatformName& p : PLATFORMS)
        if (p.code == m.platform) platform = p.name;
    // A name this program does not know is written as it was read, so the line keeps its platform.
    if (!platform) platform = m.platform_name.empty() ? PLATFORMS[0].name : m.platform_name.c_str();
    s += platform;
    s += ',';
    for (int e = 0; e < GAMEPAD_ELEMENT_COUNT; ++e) {
        const GamepadBinding& b = m.elements[e];
        if (b.kind == BINDING_NONE) continue;
        s += GAMEPAD_ELEMENT_NAMES[e];
        s += ':';
        // The right side is a string, so the letter is joined to the digits rather than added as a
        // number. Unbound elements were skipped above, which leaves hats for the last branch.
        if (b.kind == BINDING_AXIS) s += 'a' + std::to_string(b.index);
        else if (b.kind == BINDING_BUTTON) s += 'b' + std::to_string(b.index);
        else s += 'h' + std::to_string(b.index) + HAT_SEPARATOR + std::to_string(b.hat_mask);
        s += ',';
    }
    return s;
}

// Writes from the head, so the newest entry comes first. Parsing this text again would build the
// list in the opposite order.
std::string gamepad_mappings_to_string()
{
    std::string s;
    for (const GamepadMapping* m = g_gamepad_mappings; m; m = m->next) s += gamepad_mapping_to_string(*m) + "\n";
    return s;
}

// Meant for mappings outside the database list, as a listed entry deleted here would leave a
// dangling link.
void gamepad_mapping_free(GamepadMapping* mapping) { delete mapping; }

// For tests that start the mappings afresh; the player keeps them for the whole run.
void gamepad_mappings_free()
{
    while (GamepadMapping* m = g_gamepad_mappings) {
        // The head moves on before the delete, since the link is stored in the entry being freed.
        // Devices holding a database mapping must let go of it beforehand.
        g_gamepad_mappings = m->next;
        delete m;
    }
}

// The order sets precedence: the file overrides the built-in text, and the environment variable
// overrides both. If all three describe the same pad for this platform, lookups return the one
// from the variable.
void gamepad_mappings_start(const char* builtin_text, size_t length)
{
    gamepad_mappings_parse(builtin_text, length);
    gamepad_mappings_load_file(GAMEPAD_MAPPING_FILE_NAME);
    if (const char* env = std::getenv(GAMEPAD_MAPPING_ENV_NAME)) gamepad_mapping_add_line(env);
}
