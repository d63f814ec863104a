// io/command_line_tokens.cpp: splitting a command-line text into its arguments.
#include "io/command_line_tokens.h"

#include <cstring>

// Splits a command line by scanning it once from left to right. command_line_split calls
// command_line_next_token repeatedly, feeding each returned position back in, so the position is
// the only state between calls. An unclosed quote runs to the end of the text.
size_t command_line_next_token(size_t position, const char* text, std::string& token)
{
    token.clear();
    if (!text) return position;
    size_t n = std::strlen(text);
    if (position >= n) return position;
    while (position < n && static_cast<unsigned char>(text[position]) < '!') ++position;
    if (position >= n) return position;
    bool quoted = false;
    while (position < n) {
        char c = text[position];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && static_cast<unsigned char>(c) < '!') {
            break;
        } else {
            token.push_back(c);
        }
        ++position;
    }
    return position;
}

std::vector<std::string> command_line_split(const char* text)
{
    std::vector<std::string> tokens;
    if (!text) return tokens;
    std::string token;
    size_t at = 0, n = std::strlen(text);
    while (at < n) {
        at = command_line_next_token(at, text, token);
        // Trailing separators reach the end with an empty token and add nothing, so "a " gives one
        // argument.
        if (!token.empty() || at < n) tokens.push_back(token);
    }
    return tokens;
}
