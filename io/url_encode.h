// io/url_encode.h: percent-encoding of texts for URLs.
#pragma once

#include <string>

/// Letters, digits and '-', '.', '_', '~' are copied; every other byte becomes '%' and two
/// upper-case hexadecimal digits. An empty or null text gives an empty text.
std::string url_percent_encode(const char* text);
