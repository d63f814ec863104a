// tests/support/script_show.cpp: the value renderer and the game-language-to-JavaScript turn the
// node-compared game tests share.
#include "tests/support/script_show.h"

// Holds a rendering routine as game-language source, whose .[ indexing script_to_js rewrites
// before node can read it.
const char* const SCRIPT_SHOW_BODY = R"(
    var t = typeof v;
    if (t == 'string') return '"' + v + '"';
    if (t == 'number') return String(v);
    if (t == 'boolean') return v ? 'true' : 'false';
    if (t == 'undefined') return 'undefined';
    if (t == 'function') return 'function';
    if (!v) return 'null';
    var s = '', i;
    if (Array.isArray(v)) {
        for (i = 0; i < v.length; i++) s = s + (i > 0 ? ',' : '') + show(v.[i]);
        return '[' + s + ']';
    }
    var keys = Object.keys(v).sort();
    for (i = 0; i < keys.length; i++) s = s + (i > 0 ? ',' : '') + keys.[i] + ':' + show(v.[keys.[i]]);
    return '{' + s + '}';
)";

// Purely textual: fn show becomes show and v.[i] becomes v[i], but matches inside quoted texts or
// at the end of a longer word are cut too. Each erase shortens the text, so both loops end.
std::string script_to_js(std::string text)
{
    for (size_t at; (at = text.find("fn ")) != std::string::npos;) text.erase(at, 3);
    for (size_t at; (at = text.find(".[")) != std::string::npos;) text.erase(at, 1);
    return text;
}
