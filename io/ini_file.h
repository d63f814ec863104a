// io/ini_file.h: a parsed INI document (sections of key = value lines).
// Seam: reading and looking up keys only; writing documents back to disk,
// the script-visible INI built-ins and the save-folder mapping come later.
#pragma once

#include <string>
#include <vector>

struct IniEntry {
    std::string section;  // lower-case
    std::string key;      // lower-case
    std::string value;
};

struct IniFile {
    std::string path;
    std::vector<IniEntry> entries;
};

// Parses the file at path; null when it cannot be read. Section and key
// names compare without regard to case; "key = value" and "key: value"
// lines are accepted, lines starting with '#' or ';' are comments, and
// indented lines continue the previous value (as python's configparser writes).
IniFile* ini_open(const char* path, int flag);
IniFile* ini_parse_text(const std::string& text);
void ini_close(IniFile* ini);

// The value text of a key, or null.
const std::string* ini_find_key(const IniFile* ini, const char* section, const char* key);
void ini_write_string(IniFile* ini, const char* section, const char* key, const char* text);
