/*
 * Fills flat arrays, indexed by code point, with the simple case mappings of a semicolon-separated
 * text file, and encodes a single code point as a string.
 */
#include "tests/support/unicode_data.h"

#include <fstream>
#include <sstream>

#include "runtime/utf8.h"

bool unicode_simple_case_maps(std::vector<uint32_t>& upper, std::vector<uint32_t>& lower)
{
    std::ifstream in("/usr/share/unicode/UnicodeData.txt");
    if (!in) return false;
    upper.resize(0x110000);
    lower.resize(0x110000);
    for (uint32_t c = 0; c < 0x110000; ++c) upper[c] = lower[c] = c;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        // std::getline yields no field after a trailing semicolon, so a line whose last field is
        // empty comes up short; the padding keeps f[12] and f[13] valid.
        std::string field;
        while (std::getline(ss, field, ';')) f.push_back(field);
        while (f.size() < 15) f.emplace_back();
        const uint32_t c = uint32_t(std::stoul(f[0], nullptr, 16));
        if (!f[12].empty()) upper[c] = uint32_t(std::stoul(f[12], nullptr, 16));
        if (!f[13].empty()) lower[c] = uint32_t(std::stoul(f[13], nullptr, 16));
    }
    return true;
}

std::string utf8_of(uint32_t c)
{
    char buf[8] = {};
    char* p = buf;
    utf8_encode(p, c);
    return std::string(buf, size_t(p - buf));
}
