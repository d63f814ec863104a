#pragma once
// Runs a peer program (a Lua or JavaScript text) in a child process. The program times its own
// loop, so process start-up is not counted, and prints one line: "<seconds> <result>".
#include <cstddef>
#include <string>

// Writes `program` to a temporary file of this process, runs `interpreter` on it and parses its
// first line. Answers the peer's seconds, or a negative number when it could not run or printed
// no time; `result` receives the rest of the line without surrounding blanks.
double script_peer_time(const char* interpreter, const char* program, std::string& result);

// The Lua side of one measured operation: `ours` runs the player's version and answers its
// result; `lua` is the same work for lua5.4.
struct LuaComparison {
    const char* name;
    double (*ours)();
    const char* lua;
};

// Runs each operation and its Lua program in `rounds` interleaved rounds (processor time), and
// prints one line per operation with both medians and their ratio (ours / Lua) once the two
// results agree.
void lua_compare_print(const LuaComparison* operations, size_t count, int rounds);
