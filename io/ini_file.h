// io/ini_file.h: an INI document: sections of key/value texts, parsed, queried, changed and
// written back.
//
// Two kinds of document share the type:
// - The options file beside the data file (flag 1 of `ini_open`, and `ini_parse_text`): a real
//   path read as it is; section and key names compare without regard to case (they are kept in
//   lower case); "key = value" and "key: value" lines are accepted, lines starting with '#' or
//   ';' are comments, and indented lines continue the previous value (as python's configparser
//   writes).
// - Every other document (`ini_open` with flag 0, `ini_open_text`): the game's INI grammar (see
//   docs/format.md, "INI documents"). Names compare byte for byte. Sections and keys keep file
//   order, a lookup takes the last match, and the text form writes them in order, so a load and
//   a save give back the same file. Values are written between the quote mark they do not hold
//   (bare when they hold both); a name or value that could not read back as written is refused.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

struct IniKey {
    std::string key;
    std::string value;
};

struct IniSection {
    std::string name;
    std::vector<IniKey> keys;
};

struct IniFile {
    std::string path;        ///< the file name as given; empty for a document made from a text
    bool named = false;      ///< made from a file: written back by `ini_to_text` when modified
    bool options = false;    ///< the options file's rules (names in lower case, no quoting)
    bool modified = false;
    std::vector<IniSection> sections;
};

/// The section name, key and value that make `ini_write_string` write the document out at once;
/// the control section itself is never stored.
inline constexpr const char* INI_CONTROL_SECTION = "__ini_control__";
inline constexpr const char* INI_CONTROL_KEY = "write";
inline constexpr const char* INI_CONTROL_VALUE = "now";

/// Flag 1: the options file at a real path (null when it cannot be read). Flag 0: a game
/// document: read whole from the save folder when the file exists there, else from the game
/// folder; a missing file gives an empty document that keeps the name. Null for a null name.
IniFile* ini_open(const char* name, int flag);
/// A game document parsed from a copy of the text (never written to disk).
IniFile* ini_open_text(const std::string& text);
/// An options-file document parsed from the text.
IniFile* ini_parse_text(const std::string& text);
void ini_close(IniFile* ini);

/// The last section of that name, or null.
IniSection* ini_section_find(IniFile* ini, const char* section);
/// The value text of the key (the last one of the last section of that name), or null.
const std::string* ini_find_key(const IniFile* ini, const char* section, const char* key);
/// The value, or the default.
std::string ini_read_string(const IniFile* ini, const char* section, const char* key, const char* fallback);
/// The value as an integer (leading blanks and a sign, then decimal digits, as the C runtime
/// reads one; clamped to 32 bits), or the default.
int ini_read_int(const IniFile* ini, const char* section, const char* key, int fallback);
/// The value as a real (leading blanks, then the longest decimal or "inf"/"nan" prefix; 0 when
/// none) narrowed to float, or the default.
float ini_read_float(const IniFile* ini, const char* section, const char* key, float fallback);
/// Stores the value (null stores an empty text): an existing key changes, otherwise the key is
/// added at the end of the section, which is added at the end of the document when missing.
/// False for a null section or key and, in game documents, for a name or value that could not
/// read back as written (a debug line says which). The control section stores nothing and
/// answers true.
bool ini_write_string(IniFile* ini, const char* section, const char* key, const char* value);
/// True when the key was found and removed.
bool ini_key_delete(IniFile* ini, const char* section, const char* key);
/// True when the section (the last of that name) was found and removed with its keys.
bool ini_section_delete(IniFile* ini, const char* section);
/// The text form: per section "[name]" CR LF, then per key the key, '=', the value (between
/// quotes in game documents) and CR LF. When the document is modified and named, the text is also written to the
/// save folder (a failure is logged on the error channel) and modified is cleared.
std::string ini_to_text(IniFile* ini);
/// Parses a value the way the C runtime's text-to-double conversion does (locale-free).
double ini_text_to_double(const char* text);
