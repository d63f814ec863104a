// tests/support/vm_programs.h: byte-code listings shared by the interpreter tests and the interpreter benchmark.
//
// Header-only so that benchmark executables, which do not link the test-support library,
// can include it too. The listings are built from a few fragments: loops over local
// doubles i, j and total that end at a "done" label returning local.total.
#pragma once

#include <string>

namespace vm_programs {

/// Sets local.total to 0 and local.i to 1.
inline const char* const START_TOTAL_AND_I =
    "    push.d 0\n"
    "    pop.v.d local.total\n"
    "    push.d 1\n"
    "    pop.v.d local.i\n";

/// The "done" label: returns local.total.
inline const char* const RETURN_TOTAL =
    "done:\n"
    "    pushloc.v local.total\n"
    "    ret.v\n";

/// Label `label`, then a branch to `exit` once local.`var` is greater than `limit`.
inline std::string loop_while_at_most(const char* label, const char* var, const char* limit, const char* exit)
{
    return std::string(label) + ":\n" +
           "    pushloc.v local." + var + "\n" +
           "    push.d " + limit + "\n" +
           "    cmp.d.v le\n" +
           "    bf " + exit + "\n";
}

/// local.`var` = local.`var` + 1.
inline std::string increment_local(const char* var)
{
    return std::string("    pushloc.v local.") + var + "\n" +
           "    push.d 1\n" +
           "    add.d.v\n" +
           "    pop.v.v local." + var + "\n";
}

/// Code `name` sums 1 + 2 + ... + `limit` in local doubles and returns the total.
inline std::string sum_loop(const char* name, const char* limit)
{
    return std::string("\n.code ") + name + "\n" +
           ".local i total\n" + START_TOTAL_AND_I + loop_while_at_most("loop", "i", limit, "done") +
           "    pushloc.v local.total\n"
           "    pushloc.v local.i\n"
           "    add.v.v\n"
           "    pop.v.v local.total\n" +
           increment_local("i") + "    b loop\n" + RETURN_TOTAL;
}

/// Script "fib" (one argument, fib(n) = n below 2, else fib(n - 1) + fib(n - 2) by script
/// calls) and code "main" returning fib(`n`).
inline std::string fib_calls(const char* n)
{
    return std::string(R"(
.code fib
.args 1
    push.v arg.0
    push.d 2
    cmp.d.v lt
    bf recurse
    push.v arg.0
    ret.v
recurse:
    push.v arg.0
    push.d 1
    sub.d.v
    call.i fib 1
    push.v arg.0
    push.d 2
    sub.d.v
    call.i fib 1
    add.v.v
    ret.v
.code main
    push.d )") + n + R"(
    conv.d.v
    call.i fib 1
    ret.v
)";
}

}  // namespace vm_programs
