// io/url_encode.cpp: percent-encoding of texts for URLs, and of whole web addresses.
#include "io/url_encode.h"

#include <cstring>

namespace {

void url_append_escape(std::string& out, unsigned char c)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    out += '%';
    // An unsigned byte keeps both indexes within 0 to 15: 0xE9 picks 14 and 9, giving %E9.
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
}

bool url_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool url_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The bytes an address holds as they are: letters, digits, "-._~", the delimiters of its parts
// and their sub-delimiters.
bool url_address_byte(unsigned char c)
{
    // strchr also matches the terminator of its list, so a zero byte has to be ruled out first.
    return url_alnum(c) || (c != 0 && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr);
}

}  // namespace

std::string url_percent_encode(const char* text)
{
    std::string out;
    if (!text) return out;
    out.reserve(std::strlen(text) * 3);
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (url_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += char(c);
        else url_append_escape(out, c);
    }
    return out;
}

std::string url_address_escape(const std::string& url)
{
    size_t from = 0;
    const size_t scheme_end = url.find("://");
    if (scheme_end != std::string::npos) {
        // The search starts past the scheme's own slashes, so it finds the end of the host;
        // everything before that point is copied unescaped.
        from = url.find_first_of("/?#", scheme_end + 3);
        if (from == std::string::npos) return url;
    }
    std::string out = url.substr(0, from);
    out.reserve(url.size());
    for (size_t i = from; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // The bound needs both digits inside the text: a closing %4 fails it and comes out as
        // %254.
        const bool written_escape =
            c == '%' && i + 2 < url.size() && url_hex_digit(url[i + 1]) && url_hex_digit(url[i + 2]);
        // For a written escape only the '%' is copied here; its digits pass as plain bytes on the
        // next two rounds.
        if (written_escape || (c != '%' && url_address_byte(c))) out += char(c);
        else url_append_escape(out, c);
    }
    return out;
}
