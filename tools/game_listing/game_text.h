// tools/game_listing/game_text.h: a builder of whole game descriptions for the whole-game tests.
//
// The games of tests/games/ are written as a game author writes event code, not as hand-made
// listings: `GameText` collects the codes (in the script language of script_compiler.h), the
// built-in variables they name and the object, room and asset lines of the description; `text()`
// compiles each code, declares every function the codes call and gives the description
// `datafile_build` reads. A game whose subject is the byte code itself adds hand-written listing
// text with `listing()`.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/game_listing/script_compiler.h"

namespace game_listing {

/// A whole game description built from codes in the script language and description lines.
class GameText {
public:
    /// `header`: the header line's keys after "header" (name=... width=... systems=...).
    explicit GameText(std::string header) : m_header(std::move(header)) {}

    /// Built-in variables the codes name (space-separated: "x y speed").
    GameText& builtins(const std::string& names)
    {
        m_builtins += " " + names;
        return *this;
    }
    /// An event or room code.
    GameText& code(const std::string& name, const std::string& source)
    {
        m_codes.push_back({name, source, -1});
        return *this;
    }
    /// A script: its code and the description's script line; `args` is its argument count.
    GameText& script(const std::string& name, int args, const std::string& source)
    {
        m_codes.push_back({name, source, args});
        m_scripts.push_back(name);
        return *this;
    }
    /// A script whose calls as a function value build an arguments object (code flag 1), so that the
    /// function values it makes reach its arguments (outer_argumentN).
    GameText& script_with_arguments(const std::string& name, int args, const std::string& source)
    {
        script(name, args, source);
        m_codes.back().flags = 1;
        return *this;
    }
    /// Hand-written byte-code listing (whole `.code` entries), placed after the compiled codes in
    /// the description's asm block; every name it calls with call.i is declared as a function.
    GameText& listing(const std::string& text)
    {
        m_listing += text;
        if (!text.empty() && text.back() != '\n') m_listing += "\n";
        return *this;
    }
    /// Compiles every code with the ECMAScript operator semantics (mode 1) instead of the typed ones.
    GameText& ecmascript()
    {
        m_mode = 1;
        return *this;
    }
    /// A named constant the codes may use as a number.
    GameText& constant(const std::string& name, double value)
    {
        m_names.constants[name] = value;
        return *this;
    }
    /// Description lines: objects, events, rooms, instances, ... (and any other statement).
    GameText& lines(const std::string& text)
    {
        m_lines += text;
        if (!text.empty() && text.back() != '\n') m_lines += "\n";
        return *this;
    }

    /// The description. Asset names (objects, rooms, timelines, paths, sprites, scripts) become
    /// constants holding their indices, in the order their lines stand. Throws
    /// std::invalid_argument for a code it cannot compile.
    std::string text() const;

private:
    struct Code {
        std::string name, source;
        int args;
        uint32_t flags = 0;
    };
    std::string m_header;
    std::string m_builtins;
    std::vector<Code> m_codes;
    std::vector<std::string> m_scripts;
    std::string m_listing;
    std::string m_lines;
    Names m_names;
    int m_mode = 0;
};

}  // namespace game_listing
