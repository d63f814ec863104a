// tests/support/unicode_data.h: the simple case mappings from Debian's UnicodeData.txt, the judge of case-mapping tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// Reads the simple upper- and lower-case mapping of every code point (fields 12 and 13 of
/// /usr/share/unicode/UnicodeData.txt, package unicode-data); code points without one map to
/// themselves. False when the file is missing.
bool unicode_simple_case_maps(std::vector<uint32_t>& upper, std::vector<uint32_t>& lower);

/// The UTF-8 bytes of one code point.
std::string utf8_of(uint32_t c);
