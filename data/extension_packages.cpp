// data/extension_packages.cpp: reading extension packages from the EXTN chunk and from streams.
#include "data/extension_packages.h"

#include "data/load_error.h"
#include "io/binary_stream.h"
#include "runtime/memory.h"

std::vector<std::unique_ptr<ExtensionPackage>> g_extension_packages;

namespace {

// Reads the counted list of record offsets at region-relative `at`: the count, then that many
// words, all inside the chunk.
bool offsets_read(const ImageRegion& r, uint64_t at, const char* what, std::vector<uint32_t>& out)
{
    int32_t count;
    if (!region_i32(r, at, count)) return load_error_set("EXTN chunk: the %s count lies outside the chunk", what);
    if (count < 0 || !r.has(at + 4, uint64_t(count) * 4))
        return load_error_set("EXTN chunk: %d %s do not fit in the chunk", int(count), what);
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] = image_load_u32(r.data() + at + 4 + 4 * uint64_t(i));
    return true;
}

// A record's image offset as a chunk-relative one, checked to hold `size` bytes inside the chunk.
bool record_at(const ImageRegion& r, uint32_t image_offset, uint64_t size, const char* what, uint64_t& at)
{
    if (image_offset < r.offset || !r.has(uint64_t(image_offset) - r.offset, size))
        return load_error_set("EXTN chunk: a %s record at offset %u lies outside the chunk", what, image_offset);
    at = uint64_t(image_offset) - r.offset;
    return true;
}

bool text_at(const ImageRegion& r, uint64_t at, std::string& out)
{
    uint32_t offset = image_load_u32(r.data() + at);
    const char* text = nullptr;
    if (!region_text(r, offset, text)) return load_error_set("EXTN chunk: a text at offset %u is unreadable", offset);
    out = text ? text : "";
    return true;
}

bool function_load(const ImageRegion& r, uint32_t offset, ExtensionFunction& f)
{
    uint64_t at = 0;
    if (!record_at(r, offset, 24, "function", at)) return false;
    if (!text_at(r, at, f.name) || !text_at(r, at + 16, f.external_name)) return false;
    f.id = image_load_i32(r.data() + at + 4);
    f.kind = image_load_i32(r.data() + at + 8);
    f.result_kind = image_load_i32(r.data() + at + 12);
    f.argument_count = image_load_i32(r.data() + at + 20);
    if (f.id < 0 || f.id > EXTENSION_ID_MAX)
        return load_error_set("EXTN chunk: function %s has id %d, outside 0 to %d", f.name.c_str(), int(f.id),
                              int(EXTENSION_ID_MAX));
    if (f.argument_count < 0 || !r.has(at + 24, uint64_t(f.argument_count) * 4))
        return load_error_set("EXTN chunk: function %s declares %d arguments that do not fit in the chunk",
                              f.name.c_str(), int(f.argument_count));
    for (int32_t i = 0; i < f.argument_count && i < EXTENSION_KIND_SLOTS; ++i)
        f.argument_kinds[i] = image_load_i32(r.data() + at + 24 + 4 * uint64_t(i));
    return true;
}

bool file_load(const ImageRegion& r, uint32_t offset, ExtensionFile& file)
{
    uint64_t at = 0;
    if (!record_at(r, offset, 20, "file", at)) return false;
    if (!text_at(r, at, file.name) || !text_at(r, at + 4, file.final_name) || !text_at(r, at + 8, file.init_name))
        return false;
    file.kind = image_load_i32(r.data() + at + 12);
    std::vector<uint32_t> functions;
    if (!offsets_read(r, at + 16, "functions", functions)) return false;
    file.functions.resize(functions.size());
    for (size_t k = 0; k < functions.size(); ++k)
        if (functions[k] && !function_load(r, functions[k], file.functions[k])) return false;
    return true;
}

bool package_load(const ImageRegion& r, uint32_t offset, ExtensionPackage& p)
{
    uint64_t at = 0;
    if (!record_at(r, offset, 16, "package", at)) return false;
    if (!text_at(r, at, p.name) || !text_at(r, at + 4, p.second) || !text_at(r, at + 8, p.third)) return false;
    std::vector<uint32_t> files;
    if (!offsets_read(r, at + 12, "files", files)) return false;
    p.files.resize(files.size());
    for (size_t j = 0; j < files.size(); ++j)
        if (files[j] && !file_load(r, files[j], p.files[j])) return false;
    return true;
}

// Bytes left to read in the stream.
int64_t bytes_left(const BinaryStream& s) { return s.position >= 0 && s.position < s.size ? s.size - s.position : 0; }

// A stream text: null and empty both read as the empty text. False when the text ran short.
bool stream_text(BinaryStream& s, std::string& out)
{
    const int64_t before = bytes_left(s);
    if (before < 4) return false;
    char* text = nullptr;
    const int32_t length = image_load_i32(s.data + s.position);
    const int32_t got = stream_read_string(s, &text);
    out = text ? std::string(text, size_t(got)) : std::string();
    mem_free(text);
    return length <= 0 || got == length;
}

bool stream_int(BinaryStream& s, int32_t& out)
{
    if (bytes_left(s) < 4) return false;
    out = stream_read_int32(s);
    return true;
}

bool version_read(BinaryStream& s)
{
    int32_t version;
    return stream_int(s, version) && version == EXTENSION_STREAM_VERSION;
}

// A stream count, refused when the bytes left could not hold that many records of at least
// `least` bytes each.
bool stream_count(BinaryStream& s, int64_t least, int32_t& out)
{
    return stream_int(s, out) && out >= 0 && int64_t(out) * least <= bytes_left(s);
}

}  // namespace

void extension_packages_clear() { g_extension_packages.clear(); }

bool extension_chunk_load(const ImageRegion& chunk)
{
    extension_packages_clear();
    std::vector<uint32_t> packages;
    if (!offsets_read(chunk, 0, "packages", packages)) return false;
    g_extension_packages.resize(packages.size());
    for (size_t i = 0; i < packages.size(); ++i) {
        if (!packages[i]) continue;
        auto p = std::make_unique<ExtensionPackage>();
        if (!package_load(chunk, packages[i], *p)) {
            extension_packages_clear();
            return false;
        }
        g_extension_packages[i] = std::move(p);
    }
    return true;
}

bool extension_function_read(BinaryStream& s, ExtensionFunction& out)
{
    ExtensionFunction f;
    out = f;
    if (!version_read(s) || !stream_text(s, f.name) || !stream_text(s, f.external_name) || !stream_int(s, f.kind) ||
        !stream_int(s, f.id) || !stream_int(s, f.argument_count))
        return false;
    for (int32_t& k : f.argument_kinds)
        if (!stream_int(s, k)) return false;
    if (!stream_int(s, f.result_kind)) return false;
    if (f.result_kind != EXTENSION_KIND_TEXT && f.result_kind != EXTENSION_KIND_REAL) f.result_kind = EXTENSION_KIND_REAL;
    if (f.id < 0 || f.id > EXTENSION_ID_MAX) return false;
    out = f;
    return true;
}

bool extension_constant_read(BinaryStream& s, ExtensionConstant& out)
{
    ExtensionConstant c;
    out = c;
    if (!version_read(s) || !stream_text(s, c.name) || !stream_text(s, c.value)) return false;
    out = c;
    return true;
}

// Reads one file record from a stream; the loader reads them from the image (file_load), so only tests call it.
bool extension_file_read(BinaryStream& s, ExtensionFile& out)
{
    ExtensionFile file;
    out = ExtensionFile{};
    if (!version_read(s) || !stream_text(s, file.name) || !stream_int(s, file.kind) ||
        !stream_text(s, file.init_name) || !stream_text(s, file.final_name))
        return false;
    // A function record holds at least 4 + 2 * 4 + 3 * 4 + 16 * 4 + 4 bytes, a constant 12.
    int32_t count;
    if (!stream_count(s, 92, count)) return false;
    file.functions.resize(size_t(count));
    for (ExtensionFunction& f : file.functions)
        if (!extension_function_read(s, f)) return false;
    if (!stream_count(s, 12, count)) return false;
    file.constants.resize(size_t(count));
    for (ExtensionConstant& c : file.constants)
        if (!extension_constant_read(s, c)) return false;
    out = std::move(file);
    return true;
}
