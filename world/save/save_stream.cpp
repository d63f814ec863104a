// world/save/save_stream.cpp: the typed element stream of saved games.
#include "world/save/save_stream.h"

#include <cstdio>

#include "runtime/text.h"
#include "runtime/value_serialise.h"

// Every number goes through a double, which holds any 32-bit integer and any float exactly; the
// element type decides the form in which it is written.
void SaveWriter::put(int32_t type, double v)
{
    ScriptValue value;
    value_init_unset(&value);
    value_set_real(&value, v);
    buffer_->write_typed(type, &value);
}

void SaveWriter::s16(int32_t v) { put(BUFFER_S16, v); }
void SaveWriter::s32(int32_t v) { put(BUFFER_S32, v); }
void SaveWriter::u32(uint32_t v) { put(BUFFER_U32, v); }
void SaveWriter::f32(float v) { put(BUFFER_F32, v); }
void SaveWriter::f64(double v) { put(BUFFER_F64, v); }
// A null text is written as an empty one, so the element is there for the reader in either case.
void SaveWriter::str(const char* text) { buffer_write_string(buffer_, text ? text : ""); }

SaveReader::SaveReader(const uint8_t* bytes, int32_t size, int32_t alignment)
    : view_(const_cast<uint8_t*>(bytes), size, BUFFER_FIXED, alignment, false)
{
    // The whole span counts as used, so the view can be read up to its last byte.
    view_.used_size = view_.size;
}

// Keeps the first error only. Reads after it return zeros, and complaints about those would hide
// the real cause.
void SaveReader::fail(const std::string& why)
{
    if (!ok_) return;
    ok_ = false;
    char at[48];
    std::snprintf(at, sizeof at, " at byte %d", view_.position);
    error_ = why + at;
}

// Tests whether the padding before the next element already runs past the end. A position exactly
// at the end passes, and the caller's own size test then fails.
bool SaveReader::align(const char* what)
{
    if (!ok_) return false;
    if (view_.aligned_position() > view_.size) {
        view_.position = view_.size;
        fail(std::string("the stream ends inside ") + what);
        return false;
    }
    return true;
}

// All number reads come through here and give 0 after a failure, so a caller may read a run of
// fields and ask ok() once. The size is tested before the view is read.
double SaveReader::get(int32_t type, const char* what)
{
    if (!align(what)) return 0;
    const int32_t n = buffer_type_size(type);
    if (bytes_left() < n) {
        fail(std::string("the stream ends inside ") + what);
        return 0;
    }
    ScriptValue v;
    value_init_unset(&v);
    view_.read_typed(type, &v);
    const double d = value_as_real(&v);
    value_clear(&v);
    return d;
}

int32_t SaveReader::s16() { return int32_t(get(BUFFER_S16, "a 16-bit integer")); }
int32_t SaveReader::s32() { return int32_t(get(BUFFER_S32, "a 32-bit integer")); }
uint32_t SaveReader::u32() { return uint32_t(get(BUFFER_U32, "a 32-bit word")); }
float SaveReader::f32() { return float(get(BUFFER_F32, "a real")); }
double SaveReader::f64() { return get(BUFFER_F64, "a real"); }

std::string SaveReader::str()
{
    if (!align("a text")) return {};
    const int64_t at = view_.position;
    const uint8_t* start = view_.data + at;
    // The search for the closing zero is limited to the bytes left, and is not made at all when
    // there are none.
    const void* zero = bytes_left() > 0 ? std::memchr(start, 0, size_t(bytes_left())) : nullptr;
    if (!zero) {
        fail("the stream ends inside a text");
        return {};
    }
    const size_t length = size_t(static_cast<const uint8_t*>(zero) - start);
    // Steps over the text and its zero: a text of 5 bytes at 100 leaves the position at 106.
    view_.position = int32_t(at + int64_t(length) + 1);
    return std::string(reinterpret_cast<const char*>(start), length);
}

int32_t SaveReader::count(const char* what, int32_t min_bytes)
{
    const int32_t n = s32();
    if (!ok_) return 0;
    // The product is taken in 64 bits, as a large count would overflow 32. With 4 bytes an item
    // and 3000 left, a count of 1000 fails and 750 passes. A minimum of 0 or less counts as 1
    // byte.
    if (n < 0 || int64_t(n) * (min_bytes > 0 ? min_bytes : 1) > bytes_left()) {
        fail(std::string("the ") + what + " count " + std::to_string(n) + " does not fit the bytes left");
        return 0;
    }
    return n;
}

// Walks over one value without building it, so a broken stream is found before anything is
// allocated for it. The kind word comes first and decides what follows.
bool SaveReader::skip(int32_t depth)
{
    const uint32_t word = uint32_t(s32());
    if (!ok_) return false;
    const uint32_t kind = word & VALUE_KIND_MASK;
    if (kind > VALUE_ITERATOR && kind != VALUE_UNSET) {
        fail("a value has the unknown kind word " + std::to_string(word));
        return false;
    }
    // For such a word nothing more is read: the kind word is the whole value.
    if (word > VALUE_BOOL) return true;
    switch (word) {
    case VALUE_REAL:
    case VALUE_BOOL: f64(); return ok_;
    case VALUE_STRING: str(); return ok_;
    case VALUE_PTR:
    case VALUE_INT64:
        if (!align("a value")) return false;
        if (bytes_left() < 8) fail("the stream ends inside a value");
        else view_.position += 8;
        return ok_;
    case VALUE_INT32: s32(); return ok_;
    case VALUE_ARRAY: {
        // The outermost value has depth 0 and each array adds one, so this limit also bounds the
        // recursion.
        if (depth >= VALUE_FORMAT_MAX_DEPTH) {
            fail("a value nests arrays too deeply");
            return false;
        }
        // A row takes at least 4 bytes for its item count, and an item at least 4 for its kind
        // word; both counts are held to the bytes left.
        const int32_t rows = count("array row", 4);
        for (int32_t r = 0; r < rows && ok_; ++r) {
            const int32_t items = count("array item", 4);
            for (int32_t i = 0; i < items && ok_; ++i) skip(depth + 1);
        }
        return ok_;
    }
    default: return true;
    }
}

bool SaveReader::value_skip() { return skip(0); }

// Reads the value twice: skip() proves that it is whole, then the position goes back and the value
// is built. If the first pass fails, `out` is left undefined and nothing has been built.
bool SaveReader::value(ScriptValue* out)
{
    value_init_unset(out);
    value_set_undefined(out);
    if (!ok_) return false;
    const int32_t at = view_.position;
    if (!skip(0)) return false;
    view_.position = at;
    if (!value_read_from_buffer(out, &view_)) {
        fail("a value is broken");
        return false;
    }
    return true;
}

bool SaveReader::read_s32(int32_t& value)
{
    // On failure the value is set to 0, not left as it was, so the result has to be tested.
    value = s32();
    return ok_;
}

bool SaveReader::read_f32(float& value)
{
    value = f32();
    return ok_;
}
