// tests/support/script_show.h: what the whole-game tests that compare a game with node share: a
// script body that renders any value as one line of text, the same in the game and in JavaScript,
// and the turn of a game-language text into JavaScript.
#pragma once

#include <string>

/// The body of a script `show` whose value is in `v`: texts quoted, numbers, booleans, undefined,
/// functions and null by name, arrays element by element, objects by their sorted keys (each
/// rendered by show itself). The game language and JavaScript read it alike.
extern const char* const SCRIPT_SHOW_BODY;

/// The same text in JavaScript: `fn s` is the function s itself, `e.[k]` is e[k].
std::string script_to_js(std::string text);
