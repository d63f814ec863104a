// io/url_encode.h: percent-encoding of texts for URLs, and of whole web addresses as a game
// author types them.
#pragma once

#include <string>

/// Letters, digits and '-', '.', '_', '~' are copied; every other byte becomes '%' and two
/// upper-case hexadecimal digits. An empty or null text gives an empty text.
std::string url_percent_encode(const char* text);

/// A web address made fit to send: after the scheme and the host (from the first '/', '?' or '#'
/// after "://"; the whole text when there is no "://"), every byte an address may not hold (a
/// space, control bytes, '"', '<', '>', '\', '^', '`', '{', '|', '}', and every byte of a
/// non-ASCII character's UTF-8 form) becomes '%' and two upper-case hexadecimal digits, as does a
/// '%' that is not followed by two hexadecimal digits. Escapes already written, the path's '/' and
/// the query's and fragment's delimiters ('?', '#', '&', '=', ...) are kept as they are.
std::string url_address_escape(const std::string& url);
