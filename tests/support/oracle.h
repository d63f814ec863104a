// tests/support/oracle.h: comparing the standard library's natives with node, case by case, with a whitelist of prescribed departures.
//
// A case is one row of data: the JavaScript expression node evaluates, and the result our side
// gave for the same call (a test helper makes it through our natives: native path, this value,
// literal arguments). Both become a Result, compared by kind and exact value: numbers by bit
// pattern (every NaN is one NaN: scripts cannot tell NaN payloads apart), texts by their UTF-8
// bytes, objects by class name, thrown errors by error name (their messages are ours to choose
// and are only shown).
//
// Where our design prescribes a different result, a Departure row says so: its name, the rule
// it rests on, and a rule that, given the case and node's result, answers the result
// the rule prescribes (or nothing when the row does not apply). A difference passes only when
// some row prescribes exactly our result; any other difference fails the test.
//
// node runs once per batch (one process for all cases of a compare call), at test time. A test
// that needs node skips when it is missing (`if (!node_available()) GTEST_SKIP()`).
//
// Typical use:
//
//     std::vector<oracle::Case> cases;
//     cases.push_back({"parseInt hex", "parseInt('0x1F')",
//                      oracle::call_native(global_parse_int, undefined, {text("0x1F")})});
//     oracle::compare("", cases, WHITELIST);
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/function_object.h"
#include "runtime/value.h"

#include "tests/support/script_values.h"

namespace oracle {

/// One result, as node and our natives both can give it.
struct Result {
    enum Kind : char {
        NUMBER = 'n',
        STRING = 's',
        BOOLEAN = 'b',
        UNDEFINED = 'u',
        NULL_VALUE = 'z',
        OBJECT = 'o',         ///< text: the class name
        THROWN = 't',         ///< text: the error's name; message: its message
        RUNTIME_ERROR = 'r',  ///< ours only: a runtime error was reported (trapped) instead of a result
        OTHER = 'x',          ///< text: a description
    };
    Kind kind = UNDEFINED;
    uint64_t bits = 0;  ///< NUMBER: the double's bit pattern; BOOLEAN: 0 or 1
    std::string text;
    std::string message;

    static Result number(double d);
    static Result string(const std::string& bytes);
    static Result boolean(bool b);
    static Result undefined();
    static Result null();
    static Result object(const std::string& class_name);
    static Result thrown(const std::string& name, const std::string& message = "");
    static Result runtime_error(const std::string& message = "");
    static Result other(const std::string& description);

    double real() const;
    /// Kind and exact value (see the file comment for what "exact" means per kind).
    bool same(const Result& other) const;
    std::string describe() const;
};

/// Our value as a Result: real, int32 and int64 values are numbers; bools booleans; unset reads
/// as undefined; an object is its class name; other kinds are described.
Result from_value(const ScriptValue& value);

/// Runs `body` inside a running interpreter context, with runtime errors trapped, and answers
/// what it left in the result value (prepared as undefined). A script exception thrown inside
/// becomes THROWN (an error object's name and message; a thrown text gives an empty name and
/// the text as message); a trapped runtime error becomes RUNTIME_ERROR.
Result run_native(const std::function<void(ScriptValue* result)>& body);
/// Calls a native with a this value (an object value, or anything else for none) and the
/// given arguments; the arguments are released afterwards.
Result call_native(NativeFunction native, const ScriptValue& self, std::vector<ScriptValue> args);

/// Values for literal arguments (the caller owns them; call_native releases what it is given).
using script_values::boolean;
using script_values::null;
using script_values::real;
using script_values::text;
using script_values::undefined;

/// One row: a label for messages, the expression node evaluates, our result, and free-form
/// input that departure rules may read.
struct Case {
    std::string label;
    std::string js;
    Result ours;
    std::string input;
};

/// A departure our design prescribes: `prescribe` answers the prescribed result for a case whose
/// node result it explains, or nothing when it does not apply.
struct Departure {
    std::string name;
    std::string rests_on;
    std::function<std::optional<Result>(const Case&, const Result& node)> prescribe;
};

/// The result a case prescribes for itself: its input reads "<name>=><result>", where the result
/// is an error class name (thrown) or the rendering of a value. Nothing for other cases.
std::optional<Result> prescribed_in_input(const std::string& name, const Case& c);
/// A departure whose cases carry their prescribed result in their input, as above.
Departure departure_in_input(const std::string& name, const std::string& rests_on);

/// A native by the name a test table gives it, for tables of calls against node.
struct NamedNative {
    const char* name;
    NativeFunction native;
};
/// The native named `name` in `table` (a test failure, and the first entry, when there is none).
NativeFunction native_named(const std::vector<NamedNative>& table, const std::string& name);

/// Evaluates `expressions` in order with one node process after `prelude`. False (with `error`)
/// when node cannot be run or its output does not match the batch.
bool node_eval(const std::string& prelude, const std::vector<std::string>& expressions, std::vector<Result>& results,
               std::string& error);

/// What a comparison found.
struct Summary {
    int cases = 0;
    int equal = 0;
    int explained = 0;
    int failed = 0;
    std::map<std::string, int> by_departure;  ///< differences each departure explained
};
/// Compares every case with node. An unexplained difference is a test failure (at most
/// `report_limit` are listed one by one, then a count). Node failing to run is a failure too.
Summary compare(const std::string& prelude, const std::vector<Case>& cases, const std::vector<Departure>& whitelist,
                int report_limit = 40);

}  // namespace oracle
