// io/url_encode.cpp: percent-encoding of texts for URLs.
#include "io/url_encode.h"

#include <cstring>

std::string url_percent_encode(const char* text)
{
    std::string out;
    if (!text) return out;
    static const char DIGITS[] = "0123456789ABCDEF";
    out.reserve(std::strlen(text) * 3);
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += DIGITS[c >> 4];
            out += DIGITS[c & 15];
        }
    }
    return out;
}
