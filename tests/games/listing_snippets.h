// tests/games/listing_snippets.h: pieces of byte-code listings that the input, diagnostics and
// loose-end games share: printing a text, printing a text followed by a value, and a step event
// that counts steps and ends the game after a given number.
#pragma once

#include <string>

namespace listing {

/// Prints `text` with debug_message (the game declares `function debug_message`).
inline std::string say(const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i debug_message 1\ndiscard.v\n";
}

/// Prints `text` followed by the value the listing `value` leaves on the stack (the game
/// declares `function string` and `function debug_message`).
inline std::string say_value(const std::string& text, const std::string& value)
{
    return "push.s \"" + text + "\"\nconv.s.v\n" + value + "call.i string 1\nadd.v.v\ncall.i debug_message 1\ndiscard.v\n";
}

/// Sets the step counter `steps` to 0 (for a create event).
inline std::string counter_init() { return "push.d 0\nconv.d.v\npop.v.v self.steps\n"; }

/// A code that counts steps in the instance variable `steps` (declared with .instvar), prints
/// "step N" and ends the game at step `last` (the game declares `function game_end`).
inline std::string step_counter(const std::string& code_name, int last)
{
    return ".code " + code_name + "\npush.v self.steps\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v self.steps\n" +
           say_value("step ", "push.v self.steps\n") + "push.v self.steps\npush.d " + std::to_string(last) +
           "\nconv.d.v\ncmp.v.v lt\nbt " + code_name + "_more\ncall.i game_end 0\ndiscard.v\n" + code_name +
           "_more:\nexit.i\n";
}

}  // namespace listing
