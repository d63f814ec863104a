// tests/support/script_literal.cpp: script values written as JavaScript literals, and their shared rendering.
#include "tests/support/script_literal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "vm/exceptions.h"
#include "runtime/error.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"
#include "vm/stdlib/string_object.h"
#include "tests/support/stdlib_world.h"

namespace literal {

// Lets a test make the same call on our runtime and in node and compare two lines of text. PRELUDE
// is node's half, and its functions must stay in step with the C++ ones below. On our side call()
// parses the receiver and the arguments, runs the native under oracle::run_native and renders the
// outcome with show(), while js_call() writes the matching JavaScript expression. Kept results sit
// in one static map that V.name literals read, so a call that keeps a result must run before a
// literal that names it.
const char* const PRELUDE = R"JS(
function show(v) {
    if (v === undefined) return 'u';
    if (v === null) return 'z';
    switch (typeof v) {
    case 'number': return Object.is(v, -0) ? '-0' : String(v);
    case 'string': return "'" + v + "'";
    case 'boolean': return v ? 'T' : 'F';
    case 'function': return 'f';
    }
    if (Array.isArray(v)) {
        if (v.length > 1000) return '[length ' + v.length + ']';
        var s = [];
        for (var i = 0; i < v.length; i++) s.push(Object.prototype.hasOwnProperty.call(v, i) ? show(v[i]) : '_');
        return '[' + s.join(',') + ']';
    }
    return '{' + Object.keys(v).sort().map(function (k) { return k + ':' + show(v[k]); }).join(',') + '}';
}
function sub(a, b) { return a - b; }
function rsub(a, b) { return b - a; }
function quarter(a, b) { return (a - b) / 4; }
function text() { return 'x'; }
function big(x) { return x > 1; }
function dbl(x) { return x * 2; }
function add(a, b) { return a + b; }
function args(a, b, c) { return arguments.length + '|' + show(b) + '|' + show(c === undefined ? c : c.length); }
function self() {
    if (this === undefined || this === globalThis) return 'G';
    var c = Object.prototype.toString.call(this).slice(8, -1);
    return /^(String|Number|Boolean)$/.test(c) ? c + ':' + String(this.valueOf()) : c;
}
var V = {};
function call(f, o, a, keep) { var r = f.apply(o, a); if (keep) V[keep] = r; return show(r) + ' | ' + show(o); }
)JS";

namespace {

std::map<std::string, ScriptValue>& kept()
{
    static std::map<std::string, ScriptValue> values;
    return values;
}

double number_of(const ScriptValue* v)
{
    ScriptValue n;
    value_set_released(&n);
    value_to_number(&n, v);
    const double d = value_kind(&n) == VALUE_REAL ? n.real : NAN;
    value_clear(&n);
    return d;
}

void answer_real(ScriptValue* result, double d) { value_set_real(result, d); }
// A missing argument reads as undefined, as in JavaScript, so the callbacks need no count checks:
// with argc 1, index 1 answers the shared value.
const ScriptValue* arg(int32_t argc, const ScriptValue* args, int32_t i)
{
    static const ScriptValue missing{{0}, 0, VALUE_UNDEFINED};
    return i < argc ? &args[i] : &missing;
}

#define CALLBACK(name) void name(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
CALLBACK(cb_sub) { (void)self; answer_real(result, number_of(arg(argc, args, 0)) - number_of(arg(argc, args, 1))); }
CALLBACK(cb_rsub) { (void)self; answer_real(result, number_of(arg(argc, args, 1)) - number_of(arg(argc, args, 0))); }
CALLBACK(cb_quarter)
{
    (void)self;
    answer_real(result, (number_of(arg(argc, args, 0)) - number_of(arg(argc, args, 1))) / 4);
}
CALLBACK(cb_text) { (void)self, (void)argc, (void)args; value_set_string(result, "x"); }
CALLBACK(cb_big) { (void)self; value_set_bool(result, number_of(arg(argc, args, 0)) > 1); }
CALLBACK(cb_dbl) { (void)self; answer_real(result, number_of(arg(argc, args, 0)) * 2); }
CALLBACK(cb_add) { (void)self; answer_real(result, number_of(arg(argc, args, 0)) + number_of(arg(argc, args, 1))); }
// Joins three parts with bars: called with 7, 0 and [1,2] it answers 3|0|2. A third argument that
// is not an object gives u.
CALLBACK(cb_args)
{
    (void)self;
    std::string s = std::to_string(argc) + "|" + show(*arg(argc, args, 1)) + "|";
    const ScriptValue* c = arg(argc, args, 2);
    if (value_kind(c) == VALUE_OBJECT) {
        ScriptValue length;
        object_get_property_value(c->object, &length, "length");
        s += show(length);
        value_clear(&length);
    } else {
        s += "u";
    }
    value_set_string(result, s.c_str());
}
CALLBACK(cb_self)
{
    (void)argc, (void)args;
    std::string s = "G";
    if (self && self != g_global_object) {
        s = self->class_name ? self->class_name : "?";
        // Just these three classes are reduced to their primitive: a boxed 'ab' answers String:ab,
        // an array its class name alone. The text is appended before t is cleared.
        const bool wrapper = s == "String" || s == "Number" || s == "Boolean";
        ScriptValue primitive;
        value_set_released(&primitive);
        if (wrapper && object_default_value(self, &primitive, 0) == 0 && value_kind(&primitive) != VALUE_OBJECT) {
            ScriptValue t;
            value_set_released(&t);
            value_to_string(&t, &primitive);
            if (value_kind(&t) == VALUE_STRING) s += std::string(":") + t.text->text;
            value_clear(&t);
        }
        value_clear(&primitive);
    }
    value_set_string(result, s.c_str());
}

struct Named {
    const char* name;
    NativeFunction native;
    int32_t length;
};
// Parser::value looks the names up, and they must equal the function names in PRELUDE; the number
// becomes the function's length and matches the parameter count there.
const Named CALLBACKS[] = {{"sub", cb_sub, 2},   {"rsub", cb_rsub, 2}, {"quarter", cb_quarter, 2},
                           {"text", cb_text, 0}, {"big", cb_big, 1},   {"dbl", cb_dbl, 1},
                           {"add", cb_add, 2},   {"args", cb_args, 3}, {"self", cb_self, 0}};

std::string number_text(double d)
{
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Both zeros compare equal to 0, so the sign bit tells them apart.
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    // to_chars writes no terminator, so one byte of the buffer is held back for the zero put where
    // its output ends.
    char buf[64];
    *std::to_chars(buf, buf + sizeof buf - 1, d).ptr = '\0';
    return buf;
}

// Recursive descent over one literal: value() picks the branch from the next byte, and array() and
// object() call it again for their parts. All share the position p_.
class Parser {
public:
    Parser(StdlibWorld& world, const std::string& text) : world_(world), s_(text) {}

    ScriptValue value()
    {
        ScriptValue v;
        value_set_released(&v);
        skip();
        if (p_ >= s_.size()) return fail(v);
        const char c = s_[p_];
        if (c == '[') return array();
        if (c == '{') return object();
        if (c == '\'') {
            value_set_string(&v, quoted().c_str());
            return v;
        }
        if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            const size_t start = p_;
            if (c == '-') ++p_;
            // The sign is already passed, so a match here is -Infinity; the unsigned word starts
            // with a letter and is handled below.
            if (s_.compare(p_, 8, "Infinity") == 0) {
                p_ += 8;
                value_set_real(&v, c == '-' ? -INFINITY : INFINITY);
                return v;
            }
            // A minus belongs to the number just after e or E, so 1e-5 is read whole. The first
            // byte is a digit or a point, or follows the sign, so p_ - 1 stays inside the text.
            while (p_ < s_.size() && (std::isalnum(uint8_t(s_[p_])) || s_[p_] == '.' || s_[p_] == '+' ||
                                      (s_[p_] == '-' && (s_[p_ - 1] == 'e' || s_[p_ - 1] == 'E'))))
                ++p_;
            value_set_real(&v, std::strtod(s_.substr(start, p_ - start).c_str(), nullptr));
            return v;
        }
        const std::string word = identifier();
        if (word == "V" && p_ < s_.size() && s_[p_] == '.') {
            ++p_;
            const auto found = kept().find(identifier());
            if (found == kept().end()) return fail(v);
            value_copy(&v, &found->second);
            return v;
        }
        if (word == "undefined") return v;
        if (word == "null") value_set_null(&v);
        else if (word == "true") value_set_bool(&v, true);
        else if (word == "false") value_set_bool(&v, false);
        else if (word == "NaN") value_set_real(&v, NAN);
        else if (word == "Infinity") value_set_real(&v, INFINITY);
        else {
            for (const Named& n : CALLBACKS)
                if (word == n.name) {
                    // Each mention makes a new function object, so sub named twice gives two
                    // distinct functions.
                    FunctionObject* f = native_function_object_new(n.native, n.length, false);
                    world_.keep(f);
                    value_set_object(&v, f);
                    return v;
                }
            return fail(v);
        }
        return v;
    }
    bool at_end()
    {
        skip();
        return p_ == s_.size();
    }

private:
    // Jumps to the end of the text so that enclosing array() and object() loops stop, each adding
    // a failure of its own. v goes back as built so far: undefined from value(), a partly filled
    // array or object from the other two.
    ScriptValue fail(ScriptValue& v)
    {
        ADD_FAILURE() << "cannot read the literal " << s_ << " at " << p_;
        p_ = s_.size();
        return v;
    }
    void skip()
    {
        while (p_ < s_.size() && s_[p_] == ' ') ++p_;
    }
    std::string identifier()
    {
        const size_t start = p_;
        while (p_ < s_.size() && (std::isalnum(uint8_t(s_[p_])) || s_[p_] == '_')) ++p_;
        return s_.substr(start, p_ - start);
    }
    // Starts on the opening quote and ends past the closing one. An unclosed text leaves p_ one
    // past the end: at_end() then answers false and parse reports it, or the enclosing array or
    // object fails first.
    std::string quoted()
    {
        std::string out;
        ++p_;
        while (p_ < s_.size() && s_[p_] != '\'') {
            if (s_[p_] == '\\' && p_ + 1 < s_.size()) {
                ++p_;
                // Pairs of an escape letter and its byte, so only an even offset is a letter: t is
                // at 0 and e[1] is the tab. A quote or a second backslash is not listed and is
                // taken as it is.
                const char* const escapes = "t\tn\nr\rf\fv\v";
                const char* e = std::strchr(escapes, s_[p_]);
                if (e && (e - escapes) % 2 == 0) {
                    out += e[1];
                    ++p_;
                    continue;
                }
            }
            out += s_[p_++];
        }
        ++p_;
        return out;
    }
    ScriptValue array()
    {
        ScriptValue v;
        value_set_released(&v);
        array_object_new(&v, nullptr, nullptr, 8, nullptr);
        // The world holds the array before its elements are read, because they may create objects
        // while the collector is on.
        world_.keep(v.object);
        ScriptObject* store = object_element_store(v.object);
        ++p_;
        // For [1,,2] the first comma follows an element and moves index to 1; the second finds
        // none, records hole 1 and moves on to 2, where the last element is stored.
        int64_t index = 0;
        bool element = false;  // an element was written since the last comma
        std::vector<int64_t> holes;
        for (;;) {
            skip();
            if (p_ >= s_.size()) return fail(v);
            if (s_[p_] == ']') {
                ++p_;
                break;
            }
            if (s_[p_] == ',') {
                ++p_;
                if (!element) holes.push_back(index);
                ++index;
                element = false;
                continue;
            }
            ScriptValue e = value();
            array_object_put_index(store, index, &e);
            value_clear(&e);
            element = true;
        }
        // Trailing holes: [1,,] has length 2.
        const int64_t length = element ? index + 1 : index;
        // Trailing holes were never stored, so the count is raised by hand, after the capacity.
        // For [1,,] the length is 2, so slot 1 is counted before the loop below unsets it.
        if (length > store->slot_count) {
            if (length > store->capacity) store_resize(store, int32_t(length));
            store->slot_count = int32_t(length);
        }
        // A store fills the slots below a stored index with undefined: make the holes unset again.
        for (int64_t h : holes) {
            value_clear(&store->slots[h]);
            value_init_unset(&store->slots[h]);
        }
        return v;
    }
    ScriptValue object()
    {
        ScriptValue v;
        value_set_released(&v);
        ScriptObject* o = world_.object();
        value_set_object(&v, o);
        ++p_;
        for (;;) {
            skip();
            if (p_ >= s_.size()) return fail(v);
            if (s_[p_] == '}') {
                ++p_;
                break;
            }
            if (s_[p_] == ',') {
                ++p_;
                continue;
            }
            const std::string name = s_[p_] == '\'' ? quoted() : identifier();
            skip();
            if (p_ >= s_.size() || s_[p_] != ':') return fail(v);
            ++p_;
            ScriptValue e = value();
            object_put(o, &e, name.c_str(), false);
            value_clear(&e);
        }
        return v;
    }

    StdlibWorld& world_;
    std::string s_;
    size_t p_ = 0;
};

std::string show_object(ScriptObject* o)
{
    if (object_is_function(o)) return "f";
    if (object_is_array(o)) {
        ScriptObject* store = object_element_store(o);
        std::string s = "[";
        const int32_t n = store ? store->slot_count : 0;
        for (int32_t i = 0; i < n; ++i) {
            if (i) s += ",";
            const ScriptValue* e = &store->slots[i];
            // An unset slot has to be caught here: show() writes it as u, like undefined, while a
            // hole must read _.
            s += value_kind(e) == VALUE_UNSET ? "_" : show(*e);
        }
        return s + "]";
    }
    PropertyIterator it;
    property_iterator_init(&it, o);
    std::vector<std::string> names;
    ScriptValue name;
    value_set_released(&name);
    while (property_iterator_step(&it, &name)) {
        if (value_kind(&name) == VALUE_STRING) names.emplace_back(name.text->text);
        value_clear(&name);
    }
    // Names are gathered before values are read because they are ordered as text, as in the
    // prelude: {9:1,10:2} gives {10:2,9:1}.
    std::sort(names.begin(), names.end());
    std::string s = "{";
    for (size_t i = 0; i < names.size(); ++i) {
        ScriptValue v;
        object_get_property_value(o, &v, names[i].c_str());
        s += (i ? "," : "") + names[i] + ":" + show(v);
        value_clear(&v);
    }
    return s + "}";
}

}  // namespace

// Lets go of a value kept earlier under the same name, then stores a copy; the caller still clears
// its own.
void keep_as(const std::string& name, const ScriptValue& value)
{
    ScriptValue& slot = kept()[name];
    value_clear(&slot);
    value_set_released(&slot);
    value_copy(&slot, &value);
}

// The map is static and outlives a StdlibWorld, whose destructor releases every object, so call
// this before the world goes or entries would still name its objects.
void clear_kept()
{
    for (auto& [name, value] : kept()) value_clear(&value);
    kept().clear();
}

// The caller owns the value and clears it. Leftover text, as in 1 2, fails the test, but the 1 is
// still returned.
ScriptValue parse(StdlibWorld& world, const std::string& text)
{
    Parser p(world, text);
    ScriptValue v = p.value();
    if (!p.at_end()) ADD_FAILURE() << "text after the literal " << text;
    return v;
}

std::string show(const ScriptValue& value)
{
    switch (value_kind(&value)) {
    case VALUE_REAL: return number_text(value.real);
    case VALUE_INT32: return number_text(value.i32);
    // Integers pass through double so that a whole number prints alike whatever kind holds it;
    // beyond 2^53 an int64 is rounded, as a JavaScript number would be.
    case VALUE_INT64: return number_text(double(value.i64));
    case VALUE_BOOL: return value.real != 0 ? "T" : "F";
    case VALUE_STRING: return "'" + std::string(value.text && value.text->text ? value.text->text : "") + "'";
    case VALUE_UNDEFINED:
    case VALUE_UNSET: return "u";
    case VALUE_NULL: return "z";
    case VALUE_OBJECT: return value.object ? show_object(value.object) : "z";
    default: return "?";
    }
}

// The receiver is rendered after the native has run, so its changes show: Array's push on [1,2]
// with 3 answers 3 | [1,2,3].
oracle::Result call(StdlibWorld& world, NativeFunction native, const std::string& receiver,
                    const std::vector<std::string>& args, const std::string& keep)
{
    ScriptValue self = parse(world, receiver);
    if (value_kind(&self) == VALUE_STRING) {
        ScriptObject* wrapped = world.keep(string_object_new(&self));
        value_clear(&self);
        value_set_object(&self, wrapped);
    }
    std::vector<ScriptValue> values;
    for (const std::string& a : args) values.push_back(parse(world, a));
    // A receiver that is not an object by now, such as undefined or a bare number, is passed as
    // null.
    ScriptObject* self_object = value_kind(&self) == VALUE_OBJECT ? self.object : nullptr;
    oracle::Result r = oracle::run_native([&](ScriptValue* result) {
        ScriptValue out;
        value_set_released(&out);
        native(&out, self_object, self_object, int32_t(values.size()), values.empty() ? nullptr : values.data());
        // On a throw or a runtime error nothing is kept, so V.keep still holds its earlier value.
        // Otherwise the world takes hold of a kept object, as out is cleared below.
        if (!g_exception_thrown && !g_error_happened) {
            if (!keep.empty()) {
                if (value_kind(&out) == VALUE_OBJECT) world.keep(out.object);
                keep_as(keep, out);
            }
            const std::string s = show(out) + " | " + show(self);
            value_set_string(result, s.c_str());
        }
        value_clear(&out);
    });
    for (ScriptValue& v : values) value_clear(&v);
    value_clear(&self);
    return r;
}

// Given Array.prototype.push, [1,2], the argument 3 and keep r, this writes
// call(Array.prototype.push, [1,2], [3], 'r'). The strings go in unescaped, so keep must be a
// plain name.
std::string js_call(const std::string& function, const std::string& receiver, const std::vector<std::string>& args,
                    const std::string& keep)
{
    std::string list;
    for (const std::string& a : args) list += (list.empty() ? "" : ", ") + a;
    // A text receiver is wrapped on our side: node gets the same String object.
    const std::string self = !receiver.empty() && receiver[0] == '\'' ? "Object(" + receiver + ")" : receiver;
    return "call(" + function + ", " + self + ", [" + list + "]" + (keep.empty() ? "" : ", '" + keep + "'") + ")";
}

}  // namespace literal
