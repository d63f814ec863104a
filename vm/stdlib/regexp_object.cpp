// vm/stdlib/regexp_object.cpp: the RegExp standard object and its matching operations.
#include "vm/stdlib/regexp_object.h"

#include <pcre.h>

#include <cstdio>
#include <string>

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_text.h"
#include "vm/exceptions.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/result_array.h"
#include "vm/stdlib/stdlib_setup.h"

// Compiles script patterns with PCRE, keeps the compiled form on the script object and runs the
// matching operations through one helper, search(). Construction checks the flags, compiles, then
// sets properties; the operations read the global flag and lastIndex back from those. A match
// travels as a vector of byte-offset pairs, sized by vector_for before the search, from which
// pieces of the subject are cut. exec and replace go through regexp_match_from, which also writes
// lastIndex; test, regexp_search and split call search() directly and leave it alone.
// regexp_object_setup has to run first for new objects to get their prototype.
const char* const REGEXP_CLASS_NAME = "RegExp";
ScriptObject* g_regexp_prototype = nullptr;

namespace {

// Not enumerable, so the methods stay out of property enumeration, yet scripts may replace or
// delete them.
constexpr uint32_t ATTRIBUTES_METHOD = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t ATTRIBUTES_ALL = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;

const char* const MSG_NOT_REGEXP = "the value is not a RegExp object";
const char* const MSG_FLAGS_WITH_REGEXP = "RegExp: flags cannot be given with a RegExp pattern";
const char* const MSG_PATTERN_NOT_TEXT = "RegExp: the pattern cannot be converted to a text";
const char* const MSG_FLAGS_NOT_TEXT = "RegExp: the flags cannot be converted to a text";
const char* const MSG_BAD_FLAGS = "RegExp: the flags may hold g, i and m, each once";
const char* const MSG_SUBJECT_NOT_TEXT = "RegExp: the subject cannot be converted to a text";
const char* const MSG_REPLACEMENT_NOT_TEXT = "replace: the replacement cannot be converted to a text";

// The debug-log lines of PCRE match errors (-2 to -6, then every other code).
const char* pcre_error_message(int code)
{
    switch (code) {
    case PCRE_ERROR_NULL: return "RegExp: no compiled pattern to match with";
    case PCRE_ERROR_BADOPTION: return "RegExp: a match option was not recognised";
    case PCRE_ERROR_BADMAGIC: return "RegExp: the compiled pattern is damaged";
    case PCRE_ERROR_UNKNOWN_OPCODE: return "RegExp: the compiled pattern holds an unknown item";
    case PCRE_ERROR_NOMEMORY: return "RegExp: out of memory while matching";
    default: return "RegExp: the match failed with PCRE error %d";
    }
}

void log_match_error(int code)
{
    char line[128];
    // Only the default text has a %d. For the others the code is a surplus argument, which
    // printf-style functions evaluate and ignore.
    std::snprintf(line, sizeof line, pcre_error_message(code), code);
    g_log_debug->print("%s\n", line);
}

// Asks PCRE for the number of capturing groups, the whole match not counted. An object without a
// compiled pattern gives 0, so vector_for still makes room for one pair.
int group_count(ScriptObject* regexp)
{
    int groups = 0;
    if (regexp && regexp->compiled_pattern)
        pcre_fullinfo(static_cast<pcre*>(regexp->compiled_pattern), static_cast<pcre_extra*>(regexp->pattern_study),
                      PCRE_INFO_CAPTURECOUNT, &groups);
    return groups;
}

// PCRE wants three ints per pair: the first two thirds receive the start and end offsets, the last
// third is its workspace. A pattern with 2 groups gets (2 + 1) * 3 = 9 ints, with pairs in 0 to 5.
void vector_for(ScriptObject* regexp, std::vector<int>& vector)
{
    vector.assign(static_cast<size_t>(group_count(regexp) + 1) * 3, -1);
}

// One unanchored search from `start`: the count of pairs on a match, 0 for no match, or -1
// after logging a PCRE error (also counted as no match).
int search(ScriptObject* regexp, const char* subject, int32_t length, std::vector<int>& vector, int32_t start)
{
    // A script can set lastIndex to any number, so the range is checked before PCRE sees it. A
    // start equal to the length is allowed, since an empty match can lie at the very end.
    if (start < 0 || start > length) return 0;
    // The class name alone does not prove there is a pattern: the prototype carries it too, but
    // the set-up compiles nothing for it.
    if (!regexp->compiled_pattern) {
        log_match_error(PCRE_ERROR_NULL);
        return -1;
    }
    const int rc = pcre_exec(static_cast<pcre*>(regexp->compiled_pattern), static_cast<pcre_extra*>(regexp->pattern_study),
                             subject, length, start, 0, vector.data(), static_cast<int>(vector.size()));
    // PCRE answers 0 when a match has more pairs than the vector can hold. The pairs that fit are
    // then filled, so their number is answered and 0 keeps meaning no match.
    if (rc >= 0) return rc == 0 ? static_cast<int>(vector.size() / 3) : rc;
    if (rc != PCRE_ERROR_NOMATCH) {
        log_match_error(rc);
        return -1;
    }
    return 0;
}

// Reads the property through the property engine and converts it. An unset value is first made
// undefined, so the conversion gets an ordinary value. The local copy is cleared before returning.
bool property_bool(ScriptObject* object, const char* name)
{
    ScriptValue v;
    object_get_property_value(object, &v, name);
    if (value_kind(&v) == VALUE_UNSET) value_set_released(&v);
    const bool b = arg_bool(&v, 0);
    value_clear(&v);
    return b;
}

int32_t property_int(ScriptObject* object, const char* name)
{
    ScriptValue v;
    object_get_property_value(object, &v, name);
    if (value_kind(&v) == VALUE_UNSET) value_set_released(&v);
    const int32_t i = arg_int(&v, 0);
    value_clear(&v);
    return i;
}

std::string property_text(ScriptObject* object, const char* name)
{
    ScriptValue v;
    object_get_property_value(object, &v, name);
    if (value_kind(&v) == VALUE_UNSET) value_set_released(&v);
    // The text is copied into a std::string before the value is cleared, so the result does not
    // depend on the value's storage.
    std::string s = arg_string(&v, 0);
    value_clear(&v);
    return s;
}

// Writes through the ordinary property store rather than straight into a slot; the final true asks
// for the form that throws when the write is refused.
void put_last_index(ScriptObject* regexp, double value)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, value);
    object_put(regexp, &v, "lastIndex", true);
}

// The subject of exec and test: ToString of argument 0 (undefined without one) into `out`;
// false after a conversion failure (the TypeError thrown) or an exception raised inside it.
bool subject_text(int32_t argc, const ScriptValue* args, ScriptValue* out)
{
    // On success the caller owns the text in `out` and has to clear it once no pointer into it is
    // used any more.
    ScriptValue undefined;
    value_set_released(&undefined);
    value_set_released(out);
    const int32_t code = value_to_string(out, argc > 0 ? &args[0] : &undefined);
    // The conversion has already raised its own exception here, so no TypeError is put on top of
    // it.
    if (code == CONVERT_THROWN) return false;
    if (code != CONVERT_DONE || value_kind(out) != VALUE_STRING) {
        value_clear(out);
        script_throw_type_error(MSG_SUBJECT_NOT_TEXT);
        return false;
    }
    return true;
}

// The pointer is borrowed from the value and must not be used after the value is cleared. Where
// there is no text this gives "" and length_of gives 0, so the two agree.
const char* text_of(const ScriptValue* v) { return v->text && v->text->text ? v->text->text : ""; }
int32_t length_of(const ScriptValue* v) { return v->text && v->text->text ? v->text->length : 0; }

// The start of exec and test: lastIndex when global, else 0.
int32_t search_start(ScriptObject* regexp)
{
    // With the global flag, repeated exec calls walk through the subject. For /a/g on "aXa"
    // lastIndex goes 0, 1, 3; the next search starts at the end, fails and puts it back to 0.
    return property_bool(regexp, "global") ? property_int(regexp, "lastIndex") : 0;
}

// Initialises `out` itself, so callers may pass a fresh, unset value. A group that took no part
// has the pair -1, -1 and gives the empty text; otherwise bytes start to end - 1 are copied.
void set_substring(ScriptValue* out, const char* subject, int start, int end)
{
    value_set_released(out);
    if (start < 0 || end < start) {
        value_set_string(out, "");
        return;
    }
    const std::string piece(subject + start, static_cast<size_t>(end - start));
    value_set_string(out, piece.c_str());
}

// One kept match of a replace: the pair count and the pairs.
struct MatchRecord {
    // Includes the whole match as pair 0, so the highest group that may be read is count - 1.
    int count;
    std::vector<int> pairs;  // 2 per pair
};

void append_group(std::string& out, const char* subject, const MatchRecord& m, int group)
{
    // A group number beyond the pairs of this match adds nothing, and neither does a group that
    // took no part.
    if (group >= m.count) return;
    const int s = m.pairs[2 * group], e = m.pairs[2 * group + 1];
    if (s >= 0 && e >= s) out.append(subject + s, static_cast<size_t>(e - s));
}

// Walks the template once, copying plain bytes and replacing $ sequences. $& is the whole match,
// $` the subject before it, $' the subject after it and $$ a single dollar sign.
void expand_template(std::string& out, const std::string& t, const char* subject, int32_t length, const MatchRecord& m)
{
    const int s = m.pairs[0], e = m.pairs[1];
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // A dollar sign at the very end has nothing to combine with and is copied as it stands.
        if (c != '$' || i + 1 >= t.size()) {
            out.push_back(c);
            continue;
        }
        const char n = t[i + 1];
        if (n == '$') {
            out.push_back('$');
            ++i;
        } else if (n == '&') {
            append_group(out, subject, m, 0);
            ++i;
        } else if (n == '\'') {
            out.append(subject + e, static_cast<size_t>(length - e));
            ++i;
        } else if (n == '`') {
            out.append(subject, static_cast<size_t>(s));
            ++i;
        } else if (n >= '0' && n <= '9') {
            int group = n - '0';
            ++i;
            // A second digit is taken only if the record has ten or more pairs. With 3 pairs,
            // "$12" gives group 1 followed by a literal 2; with 13 pairs it gives group 12.
            if (m.count >= 10 && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') {
                group = group * 10 + (t[i + 1] - '0');
                ++i;
            }
            append_group(out, subject, m, group);
        } else {
            // An unknown sequence is kept whole: "$x" comes out as "$x".
            out.push_back('$');
            out.push_back(n);
            ++i;
        }
    }
}

// Calls the replacement function for one record; false when it raised an exception.
bool call_replacement(std::string& out, const ScriptValue* function, const ScriptValue* text, const MatchRecord& m)
{
    const char* subject = text_of(text);
    // The arguments are the whole match, the groups, the byte offset and the subject. For /b(c)/
    // on "abc" count is 2, which makes four arguments: "bc", "c", 1 and "abc".
    std::vector<ScriptValue> args(static_cast<size_t>(m.count) + 2);
    for (int k = 0; k < m.count; ++k) set_substring(&args[k], subject, m.pairs[2 * k], m.pairs[2 * k + 1]);
    value_set_released(&args[m.count]);
    value_set_real(&args[m.count], m.pairs[0]);
    value_set_released(&args[m.count + 1]);
    value_copy(&args[m.count + 1], text);
    ScriptValue returned;
    value_set_released(&returned);
    const int32_t status = call_if_function(g_global_object, &returned, function, static_cast<int32_t>(args.size()), args.data());
    bool ok = status != CONVERT_THROWN;
    if (ok) {
        // The result goes in as a text builder appends a value, in the game's own text form: true
        // and false as 1 and 0, null as nothing, and undefined as a runtime error that adds nothing.
        TextBuilder piece{};
        text_builder_append_value(&piece, &returned);
        if (piece.buffer) out.append(piece.buffer, static_cast<size_t>(piece.length));
        text_builder_free(&piece);
        // An object's toString may have thrown.
        if (g_exception_pending) ok = false;
    }
    // The returned value and the arguments are cleared on the failing path as well, which is why
    // the outcome is kept in `ok` until here.
    value_clear(&returned);
    for (ScriptValue& a : args) value_clear(&a);
    return ok;
}

}  // namespace

bool object_is_regexp(const ScriptObject* object) { return object && object_class_is(object, REGEXP_CLASS_NAME); }

void regexp_object_setup()
{
    ScriptObject* prototype = plain_object_new();
    g_regexp_prototype = prototype;
    // The prototype is registered with the standard library's kept objects before the function
    // objects below are allocated.
    stdlib_object_keep(&g_regexp_prototype);
    prototype->class_name = REGEXP_CLASS_NAME;
    object_set_object(prototype, "toString", native_function_object_new(regexp_proto_to_string, 0, false), ATTRIBUTES_METHOD);
    object_set_object(prototype, "exec", native_function_object_new(regexp_proto_exec, 1, false), ATTRIBUTES_METHOD);
    object_set_object(prototype, "test", native_function_object_new(regexp_proto_test, 1, false), ATTRIBUTES_METHOD);

    FunctionObject* ctor = native_function_object_new(regexp_call, 2, false);
    // The constructor stays rooted while properties are attached to it and to the global object,
    // since until then only this local variable refers to it.
    gc_root_push(ctor);
    // Sets the handler for `new`; the plain call goes to regexp_call, which forwards to the same
    // function.
    ctor->construct = regexp_construct;
    object_set_object(prototype, "constructor", ctor, 0);
    // The constructor's own prototype slot is overwritten in place. That bypasses the property
    // setters, so the old value is cleared and the write barrier called by hand.
    if (ScriptValue* slot = object_slot_at(ctor, prototype_slot_id())) {
        value_clear(slot);
        slot->object = prototype;
        slot->kind = VALUE_OBJECT;
        slot->flags = ATTRIBUTES_METHOD;
        gc_write_barrier(ctor, prototype);
    }
    if (g_global_object) object_set_object(g_global_object, REGEXP_CLASS_NAME, ctor, 0);
    gc_root_pop();
}

void regexp_call(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
{
    regexp_construct(result, self, other, argc, args);
}

void regexp_construct(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptValue undefined;
    value_set_released(&undefined);
    const ScriptValue* p = argc > 0 ? &args[0] : &undefined;
    const ScriptValue* f = argc > 1 ? &args[1] : &undefined;
    std::string pattern, flags;
    // A RegExp argument is rebuilt from its source and flag properties and compiled again. The new
    // object therefore has its own compiled pattern and starts with lastIndex 0.
    if (value_kind(p) == VALUE_OBJECT && object_is_regexp(p->object)) {
        if (value_kind(f) != VALUE_UNDEFINED) {
            script_throw_type_error(MSG_FLAGS_WITH_REGEXP);
            return;
        }
        pattern = property_text(p->object, "source");
        if (property_bool(p->object, "global")) flags += 'g';
        if (property_bool(p->object, "ignoreCase")) flags += 'i';
        if (property_bool(p->object, "multiline")) flags += 'm';
    } else {
        ScriptValue text;
        // An undefined argument is not converted, which would give the text "undefined"; the
        // pattern stays empty instead. The flags below are treated the same way.
        if (value_kind(p) != VALUE_UNDEFINED) {
            value_set_released(&text);
            const int32_t code = value_to_string(&text, p);
            if (code == CONVERT_THROWN) return;
            if (code != CONVERT_DONE) {
                script_throw_type_error(MSG_PATTERN_NOT_TEXT);
                return;
            }
            pattern = text_of(&text);
            value_clear(&text);
        }
        if (value_kind(f) != VALUE_UNDEFINED) {
            value_set_released(&text);
            const int32_t code = value_to_string(&text, f);
            if (code == CONVERT_THROWN) return;
            if (code != CONVERT_DONE) {
                script_throw_type_error(MSG_FLAGS_NOT_TEXT);
                return;
            }
            flags = text_of(&text);
            value_clear(&text);
        }
    }
    bool global = false, ignore_case = false, multiline = false;
    for (char c : flags) {
        // Picks the boolean belonging to the letter. An unknown letter gives null, and a repeated
        // one finds its boolean already true, so "gx" and "gg" both end in the SyntaxError.
        bool* flag = c == 'g' ? &global : c == 'i' ? &ignore_case : c == 'm' ? &multiline : nullptr;
        if (!flag || *flag) {
            script_throw_syntax_error(MSG_BAD_FLAGS);
            return;
        }
        *flag = true;
    }
    // The g flag has no PCRE option: it only steers where searches start and whether replace
    // loops.
    int options = PCRE_JAVASCRIPT_COMPAT;
    if (ignore_case) options |= PCRE_CASELESS;
    if (multiline) options |= PCRE_MULTILINE;
    const char* error = nullptr;
    int error_offset = 0;
    // Compiling comes before the object is made, so a bad pattern throws without leaving a
    // half-built RegExp.
    pcre* compiled = pcre_compile(pattern.c_str(), options, &error, &error_offset, nullptr);
    if (!compiled) {
        script_throw_syntax_error(error ? error : "");
        return;
    }
    const char* study_error = nullptr;
    // Studying is only a speed-up. PCRE may return null when it has nothing to add, and pcre_exec
    // accepts null there.
    pcre_extra* study = pcre_study(compiled, 0, &study_error);

    ScriptObject* regexp = plain_object_new();
    regexp->compiled_pattern = compiled;  // owned by the object from here on
    regexp->pattern_study = study;
    value_set_object(result, regexp);
    regexp->class_name = REGEXP_CLASS_NAME;
    if (g_regexp_prototype) {
        regexp->prototype = g_regexp_prototype;
        gc_write_barrier(regexp, g_regexp_prototype);
    }
    // The attribute word 0 makes source and the flags read-only and fixed, so scripts cannot bring
    // them out of step with the compiled pattern. lastIndex alone is writable, because searches
    // and scripts both move it.
    object_set_text(regexp, "source", pattern.c_str(), 0);
    object_set_bool(regexp, "global", global, 0);
    object_set_bool(regexp, "ignoreCase", ignore_case, 0);
    object_set_bool(regexp, "multiline", multiline, 0);
    object_set_real(regexp, "lastIndex", 0.0, VALUE_FLAG_WRITABLE);
}

void regexp_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!object_is_regexp(self)) {
        script_throw_type_error(MSG_NOT_REGEXP);
        return;
    }
    std::string text(1, '/');
    text += property_text(self, "source");
    text += '/';
    if (property_bool(self, "global")) text += 'g';
    if (property_bool(self, "ignoreCase")) text += 'i';
    if (property_bool(self, "multiline")) text += 'm';
    value_set_string(result, text.c_str());
}

int32_t regexp_match_from(ScriptObject* regexp, const char* subject, int32_t length, std::vector<int>& vector,
                          int32_t* count, int32_t start)
{
    // An unsized vector is sized here; a caller that loops can pass the same one each time without
    // a new allocation.
    if (vector.size() < 3) vector_for(regexp, vector);
    const int found = search(regexp, subject, length, vector, start);
    if (found <= 0) {
        put_last_index(regexp, 0);
        return -1;
    }
    *count = found;
    put_last_index(regexp, vector[1]);
    // An end of 0 is a valid result, from an empty match at the start of the subject. Callers must
    // test for a negative answer, not for zero.
    return vector[1];
}

void regexp_proto_exec(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!object_is_regexp(self)) {
        script_throw_type_error(MSG_NOT_REGEXP);
        return;
    }
    ScriptValue subject;
    if (!subject_text(argc, args, &subject)) return;
    const char* s = text_of(&subject);
    const int32_t length = length_of(&subject);
    std::vector<int> vector;
    vector_for(self, vector);
    // `s` points into `subject`, so the subject is cleared only after the last element has been
    // cut from it.
    int32_t count = 0;
    if (regexp_match_from(self, s, length, vector, &count, search_start(self)) < 0) {
        value_clear(&subject);
        value_set_null(result);
        return;
    }
    const int groups = group_count(self);
    ScriptValue array;
    value_set_released(&array);
    result_array_new(&array, groups + 1);
    gc_root_push(array.object);
    object_set_real(array.object, "index", vector[0], ATTRIBUTES_ALL);
    object_set_value(array.object, "input", &subject, ATTRIBUTES_ALL);
    // The array has an element for each group of the pattern, whatever took part. /(a)|(b)|(c)/ on
    // "b" has count 3 and gives "b", "", "b" and undefined: group 1 lies below the count, group 3
    // beyond it.
    for (int k = 0; k <= groups; ++k) {
        ScriptValue element;
        value_set_released(&element);
        if (k < count) set_substring(&element, s, vector[2 * k], vector[2 * k + 1]);
        result_array_put(array.object, k, &element, ATTRIBUTES_ALL);
        value_clear(&element);
    }
    gc_root_pop();
    value_clear(&subject);
    // The array value is handed over by plain assignment, so the old result is cleared first and
    // the local `array` is not cleared afterwards.
    value_clear(result);
    *result = array;
}

void regexp_proto_test(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    if (!object_is_regexp(self)) {
        script_throw_type_error(MSG_NOT_REGEXP);
        return;
    }
    ScriptValue subject;
    if (!subject_text(argc, args, &subject)) return;
    std::vector<int> vector;
    vector_for(self, vector);
    // Only the pair count matters here. As lastIndex is read but not written, repeated tests with
    // the g flag start from the same place.
    const int found = search(self, text_of(&subject), length_of(&subject), vector, search_start(self));
    value_clear(&subject);
    value_set_bool(result, found > 0);
}

int32_t regexp_search(ScriptObject* regexp, const ScriptValue* text)
{
    std::vector<int> vector;
    vector_for(regexp, vector);
    return search(regexp, text_of(text), length_of(text), vector, 0) > 0 ? vector[0] : -1;
}

// Works in two passes: all matches are recorded first, then the output is built from the records.
// Replacement functions thus run after the searching is over and cannot influence which matches
// are found.
void regexp_replace(ScriptValue* result, ScriptObject* regexp, const ScriptValue* text, const ScriptValue* replacement)
{
    const bool global = property_bool(regexp, "global");
    const bool is_function = value_kind(replacement) == VALUE_OBJECT && value_is_callable(replacement);
    std::string template_text;
    if (!is_function) {
        ScriptValue t;
        value_set_released(&t);
        const int32_t code = value_to_string(&t, replacement);
        if (code == CONVERT_THROWN) return;
        if (code != CONVERT_DONE) {
            script_throw_type_error(MSG_REPLACEMENT_NOT_TEXT);
            return;
        }
        template_text.assign(text_of(&t), static_cast<size_t>(length_of(&t)));
        value_clear(&t);
    }
    const char* subject = text_of(text);
    const int32_t length = length_of(text);
    std::vector<MatchRecord> records;
    std::vector<int> vector;
    vector_for(regexp, vector);
    int32_t count = 0;
    if (!global) {
        // The record gets its own copy of the vector, because the next search overwrites the
        // shared one.
        if (regexp_match_from(regexp, subject, length, vector, &count, 0) >= 0) records.push_back({count, vector});
    } else {
        put_last_index(regexp, 0);
        int32_t start = 0;
        for (;;) {
            // The loop ends only on a failed search, which also leaves lastIndex at 0. It keeps
            // searching past the record limit for that reason, merely storing no more records.
            const int32_t e = regexp_match_from(regexp, subject, length, vector, &count, start);
            if (e < 0) break;
            if (static_cast<int32_t>(records.size()) < REGEXP_REPLACE_LIMIT) records.push_back({count, vector});
            // After an empty match the next search starts one byte on, wherever the match was,
            // so the same empty match is never found twice.
            start = vector[0] == e ? e + 1 : e;
        }
    }
    // Without a match the subject itself is the result, with no rebuilding.
    if (records.empty()) {
        value_clear(result);
        value_copy(result, text);
        return;
    }
    std::string out;
    out.append(subject, static_cast<size_t>(records[0].pairs[0]));
    for (size_t r = 0; r < records.size(); ++r) {
        const MatchRecord& m = records[r];
        if (is_function) {
            if (!call_replacement(out, replacement, text, m)) return;
        } else {
            expand_template(out, template_text, subject, length, m);
        }
        // The last record's gap runs to the end of the subject, which also carries over any
        // matches left out by the limit.
        const int next = r + 1 < records.size() ? records[r + 1].pairs[0] : length;
        if (next > m.pairs[1]) out.append(subject + m.pairs[1], static_cast<size_t>(next - m.pairs[1]));
    }
    value_clear(result);
    value_set_released(result);
    value_set_string(result, out.c_str());
}

void regexp_split(ScriptValue* result, ScriptObject* regexp, const ScriptValue* text, int64_t limit)
{
    const char* subject = text_of(text);
    const int32_t length = length_of(text);
    ScriptValue array;
    value_set_released(&array);
    result_array_new(&array, 8);
    gc_root_push(array.object);
    std::vector<int> vector;
    vector_for(regexp, vector);
    const int groups = group_count(regexp);
    int32_t k = 0;
    // Stores one piece and answers whether another may follow. With a limit of 2, the first call
    // answers true and the second false, after storing its piece.
    auto push = [&](int start, int end) {
        ScriptValue piece;
        set_substring(&piece, subject, start, end);
        result_array_put(array.object, k++, &piece, ATTRIBUTES_ALL);
        value_clear(&piece);
        return limit < 0 || k < limit;
    };
    bool open = limit != 0;
    if (!open) {
        // A limit of 0: no elements.
    } else if (length == 0) {
        // An empty subject gives one empty element, unless the pattern matches the empty text, in
        // which case the array stays empty.
        if (search(regexp, subject, 0, vector, 0) <= 0) push(0, 0);
    } else {
        // p is where the current piece begins, q where the next search starts. For "a,b" and /,/
        // the match is 1-2: "a" is stored, both move to 2, the next search fails and the tail "b"
        // follows.
        int32_t p = 0, q = 0;
        while (q != length && open) {
            const int c = search(regexp, subject, length, vector, q);
            // One unanchored search finds the first match at or after q: none means none later.
            // A match starting at the end of the subject does not split it.
            if (c <= 0 || vector[0] >= length) break;
            // Advancing q before the test below guarantees progress when that test skips the
            // match.
            q = q + 1;
            const int ms = vector[0], me = vector[1];
            // A match ending where the piece begins is empty and would split off nothing.
            // Splitting "ab" with an empty match skips the one at 0, then cuts at 1, giving "a"
            // and "b".
            if (me == p) continue;
            if (!(open = push(p, ms))) break;
            // Every group of the pattern gives an element: those past the highest one that took
            // part are undefined, as the standard has it (not left out).
            for (int g = 1; g <= groups && open; ++g) {
                if (g < c) {
                    open = push(vector[2 * g], vector[2 * g + 1]);
                } else {
                    ScriptValue undefined;
                    value_set_released(&undefined);
                    result_array_put(array.object, k++, &undefined, ATTRIBUTES_ALL);
                    open = limit < 0 || k < limit;
                }
            }
            q = p = me;
        }
        // The tail is stored even when empty, so "a," gives "a" and "". It is dropped once the
        // limit has been reached.
        if (open) push(p, length);
    }
    gc_root_pop();
    value_clear(result);
    *result = array;
}
