// diagnostics/debugger_request.h: reading a debugger request's fields. Every read is checked against
// the bytes left in the packet: a read past the end answers zeros and marks the reader failed,
// so a request whose counts do not fit is caught before anything acts on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct RequestReader {
    const uint8_t* at;
    const uint8_t* end;
    bool failed = false;

    RequestReader(const uint8_t* bytes, size_t length) : at(bytes), end(bytes + length) {}
    size_t left() const { return failed ? 0 : size_t(end - at); }

    template <typename T> T get()
    {
        T v{};
        if (failed || left() < sizeof(T)) {
            failed = true;
            return v;
        }
        std::memcpy(&v, at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    uint32_t u32() { return get<uint32_t>(); }
    int32_t s32() { return get<int32_t>(); }
    uint64_t u64() { return get<uint64_t>(); }
    double f64() { return get<double>(); }

    /// A count of items at least `item_bytes` long each: fails when that many cannot fit.
    uint32_t count(size_t item_bytes)
    {
        const uint32_t n = u32();
        if (!failed && item_bytes > 0 && uint64_t(n) * item_bytes > left()) failed = true;
        return failed ? 0 : n;
    }
    /// `n` raw bytes (null and failed when they are not there).
    const uint8_t* bytes(size_t n)
    {
        if (failed || left() < n) {
            failed = true;
            return nullptr;
        }
        const uint8_t* p = at;
        at += n;
        return p;
    }
    /// A request text: u32 length L including the NUL, then L bytes. The text stops at its
    /// first NUL (or at L bytes).
    std::string text()
    {
        const uint32_t n = u32();
        const uint8_t* p = bytes(n);
        if (!p) return {};
        size_t len = 0;
        while (len < n && p[len] != 0) ++len;
        return std::string(reinterpret_cast<const char*>(p), len);
    }
};
