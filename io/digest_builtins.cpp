// io/digest_builtins.cpp: the script built-ins for digests and base64 of texts.
#include "io/digest_builtins.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "io/base64.h"
#include "io/buffer.h"
#include "io/file_open.h"
#include "io/file_handle.h"
#include "io/md5.h"
#include "io/sandbox.h"
#include "io/sha1.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/utf8.h"
#include "runtime/value.h"

namespace {

// Hashes or base64-codes script texts and hashes files, handing each result back as a string
// value. Text digests go through md5_hex or sha1_hex in one step, after utf8_to_utf16le for the
// unicode variants. File digests keep a running context that digest_file feeds through a callback,
// and finish it only when the file was found. Raw digests from either path become lower-case
// digits here.
std::string hex(const uint8_t* bytes, size_t count)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        // High four bits first, so byte 0x3F becomes "3f".
        out[2 * i] = DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = DIGITS[bytes[i] & 15];
    }
    return out;
}

}  // namespace

std::string md5_hex(const void* bytes, size_t count)
{
    Md5Context c;
    md5_init(c);
    md5_update(c, bytes, count);
    return hex(md5_final(c), 16);
}

std::string sha1_hex(const void* bytes, size_t count)
{
    Sha1Context c;
    sha1_reset(c);
    sha1_input(c, bytes, count);
    uint8_t digest[20];
    // sha1_result must close the context before the digest bytes are taken from it, and after the
    // last input.
    sha1_result(c);
    sha1_digest_bytes(c, digest);
    return hex(digest, 20);
}

std::string utf8_to_utf16le(const char* text)
{
    std::string out;
    // A null text counts as empty. The loop has no step of its own: utf8_decode_next moves p past
    // each code point.
    for (const char* p = text ? text : ""; *p;) {
        uint16_t units[2] = {};
        // One unit for most code points, two for a surrogate pair: U+1F600 gives D83D DE00, stored
        // as the bytes 3D D8 00 DE.
        const int32_t count = utf16_encode(utf8_decode_next(p), &units[0], &units[1]);
        for (int32_t i = 0; i < count; ++i) {
            // Low byte first whatever the machine's byte order, so the digest is the same on every
            // platform.
            out += char(units[i] & 0xFF);
            out += char(units[i] >> 8);
        }
    }
    return out;
}

void builtin_md5_string_unicode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const std::string units = utf8_to_utf16le(arg_string(args, 0));
    // The length has to come from size(): "A" becomes 41 00, and a zero-terminated reading would
    // stop after the first byte.
    value_set_string(result, md5_hex(units.data(), units.size()).c_str());
}

void builtin_md5_string_utf8(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    // Hashes the stored bytes without conversion or terminator, so the same text gives a different
    // digest here than in the unicode variant.
    value_set_string(result, md5_hex(text, std::strlen(text)).c_str());
}

void builtin_sha1_string_unicode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const std::string units = utf8_to_utf16le(arg_string(args, 0));
    value_set_string(result, sha1_hex(units.data(), units.size()).c_str());
}

void builtin_sha1_string_utf8(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    value_set_string(result, sha1_hex(text, std::strlen(text)).c_str());
}

void builtin_base64_encode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    value_set_string(result, base64_encode(text, std::strlen(text)).c_str());
}

void builtin_base64_decode(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const char* text = arg_string(args, 0);
    // Four base64 characters carry three bytes, and the extra 4 leaves room after them: 8
    // characters decode to at most 6 bytes in a buffer of 10. The vector starts zeroed, which
    // supplies the terminator that value_set_string needs below, as it is given no length.
    std::vector<uint8_t> out(std::strlen(text) * 3 / 4 + 4);
    base64_decode(text, out.size(), out.data(), true);
    value_set_string(result, reinterpret_cast<const char*>(out.data()));
}

namespace {

// Feeds the file's bytes to `update`: the save folder's copy in pieces of at most 2048 bytes,
// else the game folder's copy loaded whole through a file handle. False when neither exists.
template <typename Update>
bool digest_file(const char* name, Update update)
{
    // The save copy decides alone once it exists: if it cannot be opened the answer is false,
    // without trying the game folder.
    if (file_exists_save(name)) {
        const std::string path = path_resolve_save(name);
        std::FILE* f = path.empty() ? nullptr : file_open_regular_for_reading(path.c_str());
        if (!f) return false;
        std::fseek(f, 0, SEEK_END);
        // The size measured here bounds the loop. A 5000-byte file arrives as pieces of 2048, 2048
        // and 904 bytes; an empty one never calls update yet still returns true, giving the digest
        // of no bytes.
        long left = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        uint8_t piece[2048];
        while (left > 0) {
            const size_t n = std::fread(piece, 1, size_t(left < 2048 ? left : 2048), f);
            // A read that yields nothing would leave the remaining count unchanged and the loop
            // endless.
            if (n == 0) break;
            update(piece, n);
            left -= long(n);
        }
        std::fclose(f);
        return true;
    }
    if (!file_exists_game(name)) return false;
    FileHandle* h = file_handle_open(path_resolve_game(name).c_str(), "rb");
    if (!h) return false;
    // update must run before the handle is closed, because the bytes belong to the handle's
    // buffer.
    if (h->buffer->used_size > 0) update(h->buffer->data, size_t(h->buffer->used_size));
    file_handle_close(h);
    return true;
}

}  // namespace

void builtin_md5_file(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    Md5Context c;
    md5_init(c);
    // The context is initialised before this call because the callback adds to it piece by piece;
    // on false it is dropped unfinished.
    if (!digest_file(arg_string(args, 0), [&](const void* b, size_t n) { md5_update(c, b, n); })) {
        value_set_string(result, "");
        return;
    }
    value_set_string(result, hex(md5_final(c), 16).c_str());
}

void builtin_sha1_file(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    Sha1Context c;
    sha1_reset(c);
    if (!digest_file(arg_string(args, 0), [&](const void* b, size_t n) { sha1_input(c, b, n); })) {
        value_set_string(result, "");
        return;
    }
    sha1_result(c);
    uint8_t digest[20];
    sha1_digest_bytes(c, digest);
    value_set_string(result, hex(digest, 20).c_str());
}

// For tests that need only these built-ins; the player registers them with the operating-system family.
void digest_builtins_register()
{
    builtin_register("base64_encode", builtin_base64_encode, 1);
    builtin_register("base64_decode", builtin_base64_decode, 1);
    builtin_register("md5_string_unicode", builtin_md5_string_unicode, 1);
    builtin_register("md5_string_utf8", builtin_md5_string_utf8, 1);
    builtin_register("sha1_string_unicode", builtin_sha1_string_unicode, 1);
    builtin_register("sha1_string_utf8", builtin_sha1_string_utf8, 1);
}
