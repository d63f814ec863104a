// world/save/save_stream.h: the typed element stream of saved games: a writer over a buffer, and a
// reader over a private view of saved bytes that checks every element against the bytes left and
// remembers the first failure instead of handing out zeros.
#pragma once
#include <cstdint>
#include <string>

#include "gfx/camera.h"
#include "io/buffer.h"

/// Writes typed elements at the buffer's position (s32 = type 6, u32 = 5, f32 = 8, f64 = 9,
/// s16 = 4, string = 11).
class SaveWriter final : public CameraStreamWriter {
public:
    explicit SaveWriter(TypedBuffer* buffer) : buffer_(buffer) {}
    void s16(int32_t v);
    void s32(int32_t v);
    void u32(uint32_t v);
    void f32(float v);
    void f64(double v);
    void str(const char* text);
    void write_s32(int32_t value) override { s32(value); }
    void write_f32(float value) override { f32(value); }
    TypedBuffer* buffer() const { return buffer_; }

private:
    void put(int32_t type, double v);
    TypedBuffer* buffer_;
};

/// Reads typed elements from the start of `bytes`, each at a position rounded up to `alignment`
/// (as the buffer the stream was written into aligned them). After the first short or bad element
/// every read answers 0 and ok() stays false; error() names what failed and where.
class SaveReader final : public CameraStreamReader {
public:
    SaveReader(const uint8_t* bytes, int32_t size, int32_t alignment = 1);
    int32_t s16();
    int32_t s32();
    uint32_t u32();
    float f32();
    double f64();
    std::string str();
    /// A count of items that each take at least `min_bytes`: refused when negative or larger than
    /// the bytes left allow.
    int32_t count(const char* what, int32_t min_bytes);
    /// One value of the binary value format into `out` (released by the caller). The value is
    /// checked first, so a broken one fails this reader without a runtime error.
    bool value(ScriptValue* out);
    /// Checks and steps over one value without making it.
    bool value_skip();
    bool read_s32(int32_t& value) override;
    bool read_f32(float& value) override;

    bool ok() const { return ok_; }
    void fail(const std::string& why);
    const std::string& error() const { return error_; }
    int64_t position() const { return view_.position; }
    void seek(int64_t at) { view_.position = int32_t(at); }
    int64_t bytes_left() const { return view_.size - view_.position; }
    Buffer& view() { return view_; }

private:
    double get(int32_t type, const char* what);
    /// Rounds the position up to the alignment; false (failing) when that passes the end.
    bool align(const char* what);
    bool skip(int32_t depth);
    Buffer view_;
    bool ok_ = true;
    std::string error_;
};
