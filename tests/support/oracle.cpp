// tests/support/oracle.cpp: comparing the standard library's natives with node, with a whitelist of prescribed departures.
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "tests/support/node_eval.h"
#include "vm/code_object.h"
#include "vm/exceptions.h"
#include "vm/instruction.h"
#include "vm/interp.h"

namespace oracle {

namespace {

// Compares what native functions produce with what node gives for matching JavaScript expressions.
// On our side, run_native stores a body in s_body and has the VM execute a small code object that
// calls runner, which turns the value, exception or error into s_outcome. On the other side,
// node_eval sends the expressions to a script and parses one answer line for each. compare pairs
// both by index, accepts a difference only when a Departure prescribes exactly our result, and
// reports the rest as test failures. Body and outcome travel through statics, so only one body can
// run at a time.
constexpr const char* RUNNER_NAME = "__oracle_run";

// Two digits make a byte, so "6869" gives "hi"; an odd last digit is dropped. Hex keeps spaces and
// line ends in a text from breaking node's line format.
std::string hex_decode(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    // Read as unsigned, so that bytes from 0x80 up are copied unchanged instead of counting as
    // negative and falling under the control-character test.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    return out + "\"";
}

// A value of another kind, or a string without text, gives an empty string.
std::string text_of(const ScriptValue& v)
{
    return value_kind(&v) == VALUE_STRING && v.text && v.text->text ? std::string(v.text->text) : std::string();
}

// The text of a property of a thrown object (ToString of what a read with getters finds).
std::string thrown_property(ScriptObject* object, const char* name)
{
    ScriptValue found, text;
    object_get_property_value(object, &found, name);
    if (value_kind(&found) == VALUE_UNSET) value_set_released(&found);
    value_set_released(&text);
    std::string out;
    // A conversion that does not finish leaves the result empty; both values are cleared either
    // way.
    if (value_to_string(&text, &found) == CONVERT_DONE) out = text_of(text);
    value_clear(&text);
    value_clear(&found);
    return out;
}

// Only an object supplies a name. A thrown string becomes the message, and another value is
// described there: throwing 5 gives "number 5 (0x4014000000000000)".
Result thrown_result(const ScriptValue& value)
{
    if (value_kind(&value) == VALUE_OBJECT && value.object)
        return Result::thrown(thrown_property(value.object, "name"), thrown_property(value.object, "message"));
    if (value_kind(&value) == VALUE_STRING) return Result::thrown("", text_of(value));
    return Result::thrown("", from_value(value).describe());
}

// The body the runner built-in runs, and what it found.
const std::function<void(ScriptValue*)>* s_body = nullptr;
// Written by runner and read by run_native once the VM has returned.
Result s_outcome;

void runner(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    ScriptValue r;
    value_set_released(&r);
    (*s_body)(&r);
    // The order matters: an exception comes before the error flag, and the value counts only when
    // neither is set.
    if (g_exception_thrown) s_outcome = thrown_result(g_exception_value);
    else if (g_error_happened) s_outcome = Result::runtime_error();
    else s_outcome = from_value(r);
    // s_outcome holds its own copy of any text by now, so the value can be cleared.
    value_clear(&r);
    value_set_released(result);
}

// A code object that calls the runner built-in and returns its result.
CodeObject* runner_code()
{
    static CodeObject* code = nullptr;  // kept for the process (a global reference, not a leak)
    static int32_t code_index = -1;
    // Looked up on each call; the built-in is registered the first time it is not found.
    int32_t index = builtin_find(RUNNER_NAME);
    if (index < 0) {
        builtin_register(RUNNER_NAME, runner, BUILTIN_ARGC_ANY);
        index = builtin_find(RUNNER_NAME);
    }
    // The index is part of the code words, so a changed index needs a new code object.
    if (!code || index != code_index) {
        const uint32_t words[] = {
            INSTR_SHAPE_BIT | instr_make(OP_CALL, DATA_INT32, 0, 0, true),
            uint32_t(index),
            INSTR_SHAPE_BIT | instr_make(OP_RETURN, DATA_VALUE, 0, 0, false),
        };
        std::string why;
        delete code;
        code = code_object_from_bytes("oracle", reinterpret_cast<const uint8_t*>(words), int32_t(sizeof words), 0, 0, 0,
                                      why);
        // EXPECT_NE does not leave the function, so a null code is returned; run_native answers
        // that with an OTHER result, and the next call tries again.
        EXPECT_NE(code, nullptr) << why;
        code_index = index;
    }
    return code;
}

}  // namespace

// ---- Result ---------------------------------------------------------------------------------

Result Result::number(double d)
{
    Result r;
    r.kind = NUMBER;
    // The exact bit pattern is kept, which lets same tell 0 from -0.
    std::memcpy(&r.bits, &d, sizeof d);
    return r;
}
Result Result::string(const std::string& bytes)
{
    Result r;
    r.kind = STRING;
    r.text = bytes;
    return r;
}
Result Result::boolean(bool b)
{
    Result r;
    r.kind = BOOLEAN;
    r.bits = b ? 1 : 0;
    return r;
}
Result Result::undefined() { return Result{}; }
Result Result::null()
{
    Result r;
    r.kind = NULL_VALUE;
    return r;
}
Result Result::object(const std::string& class_name)
{
    Result r;
    r.kind = OBJECT;
    r.text = class_name;
    return r;
}
Result Result::thrown(const std::string& name, const std::string& message)
{
    Result r;
    r.kind = THROWN;
    r.text = name;
    r.message = message;
    return r;
}
Result Result::runtime_error(const std::string& message)
{
    Result r;
    r.kind = RUNTIME_ERROR;
    r.message = message;
    return r;
}
Result Result::other(const std::string& description)
{
    Result r;
    r.kind = OTHER;
    r.text = description;
    return r;
}

// Reverses what number stores, so it has meaning only for a NUMBER.
double Result::real() const
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

bool Result::same(const Result& o) const
{
    if (kind != o.kind) return false;
    switch (kind) {
    // 0 and -0 differ here, as their sign bits do, while two NaNs are the same whatever their
    // bits.
    case NUMBER: return bits == o.bits || (std::isnan(real()) && std::isnan(o.real()));
    case BOOLEAN: return bits == o.bits;
    case STRING:
    case OBJECT:
    // Only the thrown name counts, since engines word their messages differently. Non-object
    // throws have an empty name from thrown_result and therefore match each other. Objects
    // likewise match by class name alone, not by contents.
    case THROWN:
    case OTHER: return text == o.text;
    // Undefined, null and runtime errors carry nothing more to compare; the message of a runtime
    // error is ignored.
    default: return true;
    }
}

std::string Result::describe() const
{
    std::ostringstream out;
    switch (kind) {
    case NUMBER: {
        char buf[64];
        // Seventeen digits identify a double, and the bits show what digits may hide: 0.1 prints
        // as 0.10000000000000001 (0x3fb999999999999a).
        std::snprintf(buf, sizeof buf, "number %.17g (0x%016llx)", real(), static_cast<unsigned long long>(bits));
        out << buf;
        break;
    }
    case STRING: out << "string \"" << text << '"'; break;
    case BOOLEAN: out << (bits ? "true" : "false"); break;
    case UNDEFINED: out << "undefined"; break;
    case NULL_VALUE: out << "null"; break;
    case OBJECT: out << "object " << text; break;
    case THROWN: out << "thrown " << (text.empty() ? "value" : text) << " (" << message << ")"; break;
    case RUNTIME_ERROR: out << "runtime error" << (message.empty() ? "" : " (" + message + ")"); break;
    case OTHER: out << "other " << text; break;
    }
    return out.str();
}

Result from_value(const ScriptValue& value)
{
    switch (value_kind(&value)) {
    case VALUE_REAL: return Result::number(value.real);
    // Integers become doubles, so an int32 3 equals node's 3. An int64 beyond 2^53 may be rounded
    // on the way.
    case VALUE_INT32: return Result::number(double(value.i32));
    case VALUE_INT64: return Result::number(double(value.i64));
    case VALUE_BOOL: return Result::boolean(value.real != 0.0);
    case VALUE_STRING: return Result::string(text_of(value));
    case VALUE_UNDEFINED:
    // An unset value counts as undefined.
    case VALUE_UNSET: return Result::undefined();
    case VALUE_NULL: return Result::null();
    case VALUE_OBJECT:
        return Result::object(value.object && value.object->class_name ? value.object->class_name : "(no class)");
    default: return Result::other(value_kind_name(&value));
    }
}

// ---- Our side ----------------------------------------------------------------------------------

Result run_native(const std::function<void(ScriptValue* result)>& body)
{
    CodeObject* code = runner_code();
    if (!code) return Result::other("no runner code");
    // Kept so that the caller's setting can be put back at the end.
    const uint8_t trapped = g_errors_trapped;
    g_errors_trapped = 1;
    // A flag or exception left from earlier would be taken by runner for the outcome of this body.
    g_error_happened = 0;
    exceptions_reset();
    s_body = &body;
    // Remains the answer if execution never reaches runner.
    s_outcome = Result::other("the runner did not run");
    ScriptValue result;
    value_set_released(&result);
    vm_execute(code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    value_clear(&result);
    s_body = nullptr;
    // Clears what the body raised, so that it does not leak into the next test; the outcome has
    // already been copied.
    exceptions_reset();
    g_error_happened = 0;
    g_errors_trapped = trapped;
    return s_outcome;
}

Result call_native(NativeFunction native, const ScriptValue& self, std::vector<ScriptValue> args)
{
    // A self that is not an object becomes null. The same pointer serves as both object arguments
    // of the native.
    ScriptObject* self_object = value_kind(&self) == VALUE_OBJECT ? self.object : nullptr;
    Result r = run_native([&](ScriptValue* result) {
        native(result, self_object, self_object, int32_t(args.size()), args.empty() ? nullptr : args.data());
    });
    // Cleared only after the run, because the native reads them and the outcome no longer depends
    // on them. The caller hands them over for this.
    for (ScriptValue& a : args) value_clear(&a);
    return r;
}

// ---- node's side -------------------------------------------------------------------------------

bool node_eval(const std::string& prelude, const std::vector<std::string>& expressions, std::vector<Result>& results,
               std::string& error)
{
    results.clear();
    // The prelude is always the first line, even when empty. JSON escaping keeps each expression
    // on a line of its own.
    std::string input = json_string(prelude) + "\n";
    for (const std::string& e : expressions) input += json_string(e) + "\n";
    std::string output;
    if (!node_run(source_path("tests/support/node/oracle.js"), input, output)) {
        error = "node failed: " + output.substr(0, 2000);
        return false;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::vector<std::string> f;
        size_t start = 0;
        // Splits at single spaces and keeps empty fields: "t 4572726f72 6869" gives three fields,
        // read below as a thrown "Error" with the message "hi".
        for (;;) {
            const size_t sp = line.find(' ', start);
            f.push_back(line.substr(start, sp == std::string::npos ? std::string::npos : sp - start));
            if (sp == std::string::npos) break;
            start = sp + 1;
        }
        Result r;
        switch (f[0][0]) {
        // The number comes as the hex of its bits, so nothing is lost in decimal: 3ff0000000000000
        // is 1. A missing field makes at() throw.
        case 'n': r.kind = Result::NUMBER; r.bits = std::stoull(f.at(1), nullptr, 16); break;
        case 's': r = Result::string(hex_decode(f.size() > 1 ? f[1] : "")); break;
        case 'b': r = Result::boolean(f.at(1) == "1"); break;
        case 'u': r = Result::undefined(); break;
        case 'z': r = Result::null(); break;
        case 'o': r = Result::object(hex_decode(f.at(1))); break;
        case 't': r = Result::thrown(hex_decode(f.at(1)), hex_decode(f.size() > 2 ? f[2] : "")); break;
        default: r = Result::other(hex_decode(f.size() > 1 ? f[1] : "")); break;
        }
        results.push_back(r);
    }
    // compare reads the results by case index, so a missing or extra answer would pair cases with
    // the wrong lines.
    if (results.size() != expressions.size()) {
        error = "node answered " + std::to_string(results.size()) + " lines for " + std::to_string(expressions.size()) +
                " expressions";
        return false;
    }
    return true;
}

Summary compare(const std::string& prelude, const std::vector<Case>& cases, const std::vector<Departure>& whitelist,
                int report_limit)
{
    Summary summary;
    summary.cases = int(cases.size());
    std::vector<std::string> expressions;
    expressions.reserve(cases.size());
    for (const Case& c : cases) expressions.push_back(c.js);
    std::vector<Result> node;
    std::string error;
    if (!node_eval(prelude, expressions, node, error)) {
        ADD_FAILURE() << error;
        // Without answers no case can be judged, so all count as failed under a single reported
        // failure.
        summary.failed = summary.cases;
        return summary;
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (c.ours.same(node[i])) {
            ++summary.equal;
            continue;
        }
        const Departure* explained = nullptr;
        for (const Departure& d : whitelist) {
            const std::optional<Result> prescribed = d.prescribe(c, node[i]);
            // A departure must give our exact result, so it cannot hide a different wrong answer
            // in the same case. The first one that fits gets the count.
            if (prescribed && prescribed->same(c.ours)) {
                explained = &d;
                break;
            }
        }
        if (explained) {
            ++summary.explained;
            ++summary.by_departure[explained->name];
            continue;
        }
        // The limit cuts the messages, not the count: with a limit of 20 and 25 differences, 20
        // are printed and the summary line names 5 more.
        if (++summary.failed <= report_limit)
            ADD_FAILURE() << c.label << ": " << c.js << (c.input.empty() ? "" : "  [" + c.input + "]")
                          << "\n  ours: " << c.ours.describe() << "\n  node: " << node[i].describe();
    }
    if (summary.failed > report_limit)
        ADD_FAILURE() << summary.failed - report_limit << " further unexplained differences";
    std::printf("oracle: %d cases, %d equal to node, %d explained, %d unexplained\n", summary.cases, summary.equal,
                summary.explained, summary.failed);
    for (const auto& [name, count] : summary.by_departure) std::printf("  %6d  %s\n", count, name.c_str());
    return summary;
}

// Reads a prescription from an input of the form "name=>result". The first "=>" divides it, so the
// name itself must not contain one. The four error names mean a throw; other text means a string,
// so "name=>42" prescribes the string "42", not a number. Another name gives no prescription.
std::optional<Result> prescribed_in_input(const std::string& name, const Case& c)
{
    const size_t bar = c.input.find("=>");
    if (bar == std::string::npos || c.input.compare(0, bar, name) != 0 || bar != name.size()) return std::nullopt;
    const std::string p = c.input.substr(bar + 2);
    if (p == "TypeError" || p == "ReferenceError" || p == "RangeError" || p == "SyntaxError") return Result::thrown(p);
    return Result::string(p);
}

Departure departure_in_input(const std::string& name, const std::string& rests_on)
{
    // The name is captured by value, because the function outlives this call.
    return {name, rests_on, [name](const Case& c, const Result&) { return prescribed_in_input(name, c); }};
}

NativeFunction native_named(const std::vector<NamedNative>& table, const std::string& name)
{
    for (const NamedNative& n : table)
        if (name == n.name) return n.native;
    ADD_FAILURE() << "no native " << name;
    // The table must not be empty. After the reported failure the first entry is returned, so the
    // caller still has a function to call.
    return table.front().native;
}

}  // namespace oracle
