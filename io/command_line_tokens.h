// io/command_line_tokens.h: splitting a command-line text into its arguments.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// Reads the token starting at or after `position` of `text` into `token` and answers the
/// position after it. Characters below '!' separate tokens; double quotes group characters
/// (separators included) and are dropped.
size_t command_line_next_token(size_t position, const char* text, std::string& token);
/// Every token of `text` in order; a quoted empty text ("") inside the text gives an empty token.
std::vector<std::string> command_line_split(const char* text);
