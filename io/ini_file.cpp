// io/ini_file.cpp: a parsed INI document (sections of key = value lines).
#include "io/ini_file.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

std::string lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

IniFile* ini_parse_text(const std::string& text)
{
    auto* ini = new IniFile;
    std::istringstream in(text);
    std::string line, section;
    IniEntry* last = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (indented && last) {
            last->value += "\n" + t;
            continue;
        }
        if (t[0] == '[') {
            size_t close = t.find(']');
            section = lower(trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            last = nullptr;
            continue;
        }
        size_t sep = t.find_first_of("=:");
        IniEntry e;
        e.section = section;
        e.key = lower(trim(t.substr(0, sep)));
        e.value = sep == std::string::npos ? std::string() : trim(t.substr(sep + 1));
        ini->entries.push_back(std::move(e));
        last = &ini->entries.back();
    }
    return ini;
}

IniFile* ini_open(const char* path, int)
{
    if (!path) return nullptr;
    std::ifstream f(path, std::ios::binary);
    if (!f) return nullptr;
    std::stringstream ss;
    ss << f.rdbuf();
    IniFile* ini = ini_parse_text(ss.str());
    ini->path = path;
    return ini;
}

void ini_close(IniFile* ini) { delete ini; }

const std::string* ini_find_key(const IniFile* ini, const char* section, const char* key)
{
    if (!ini || !section || !key) return nullptr;
    std::string s = lower(section), k = lower(key);
    // A key given twice: the last one holds.
    for (auto it = ini->entries.rbegin(); it != ini->entries.rend(); ++it)
        if (it->section == s && it->key == k) return &it->value;
    return nullptr;
}

void ini_write_string(IniFile* ini, const char* section, const char* key, const char* text)
{
    if (!ini || !section || !key) return;
    std::string s = lower(section), k = lower(key);
    for (IniEntry& e : ini->entries)
        if (e.section == s && e.key == k) {
            e.value = text ? text : "";
            return;
        }
    ini->entries.push_back({s, k, text ? text : ""});
}
