// data/extension_packages.cpp: reading extension packages from the EXTN chunk.
#include "data/extension_packages.h"

#include "data/load_error.h"

// Turns the EXTN chunk into packages, their files and the files' functions, kept in
// g_extension_packages. extension_chunk_load calls package_load, which calls file_load, which
// calls function_load; each level above the functions gets its children from a counted offset
// list. Stored offsets count from the image start while field reads count from the chunk start, so
// record_at converts and checks each record before its fields are read. A failure at any depth
// sets the load error and leaves the whole list empty.
std::vector<std::unique_ptr<ExtensionPackage>> g_extension_packages;

namespace {

// Reads the counted list of record offsets at region-relative `at`: the count, then that many
// words, all inside the chunk.
bool offsets_read(const ImageRegion& r, uint64_t at, const char* what, std::vector<uint32_t>& out)
{
    int32_t count;
    if (!region_i32(r, at, count)) return load_error_set("EXTN chunk: the %s count lies outside the chunk", what);
    // Checked before the resize, so a damaged count cannot demand a huge buffer. A count of 3 at
    // offset 0 needs 4 + 12 = 16 bytes, computed in 64 bits to avoid wrapping.
    if (count < 0 || !r.has(at + 4, uint64_t(count) * 4))
        return load_error_set("EXTN chunk: %d %s do not fit in the chunk", int(count), what);
    out.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) out[size_t(i)] = image_load_u32(r.data() + at + 4 + 4 * uint64_t(i));
    return true;
}

// A record's image offset as a chunk-relative one, checked to hold `size` bytes inside the chunk.
bool record_at(const ImageRegion& r, uint32_t image_offset, uint64_t size, const char* what, uint64_t& at)
{
    // The first test must come first, as the subtraction would wrap for a record before the chunk.
    // With the chunk at 1000, a record at 1040 gives 40.
    if (image_offset < r.offset || !r.has(uint64_t(image_offset) - r.offset, size))
        return load_error_set("EXTN chunk: a %s record at offset %u lies outside the chunk", what, image_offset);
    at = uint64_t(image_offset) - r.offset;
    return true;
}

// Does not check the word at `at`; the caller's record_at must already cover it. The text itself
// may lie anywhere in the image, and offset 0 gives an empty string.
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
    // The fixed part is six words; the argument kinds follow it from byte 24.
    if (!record_at(r, offset, 24, "function", at)) return false;
    // The name is read first because the errors below print it.
    if (!text_at(r, at, f.name) || !text_at(r, at + 16, f.external_name)) return false;
    f.id = image_load_i32(r.data() + at + 4);
    f.kind = image_load_i32(r.data() + at + 8);
    f.result_kind = image_load_i32(r.data() + at + 12);
    f.argument_count = image_load_i32(r.data() + at + 20);
    if (f.id < 0 || f.id > EXTENSION_ID_MAX)
        return load_error_set("EXTN chunk: function %s has id %d, outside 0 to %d", f.name.c_str(), int(f.id),
                              int(EXTENSION_ID_MAX));
    // The full declared list must fit, even the part that is not stored: 3 arguments need 36
    // bytes.
    if (f.argument_count < 0 || !r.has(at + 24, uint64_t(f.argument_count) * 4))
        return load_error_set("EXTN chunk: function %s declares %d arguments that do not fit in the chunk",
                              f.name.c_str(), int(f.argument_count));
    // Kinds beyond EXTENSION_KIND_SLOTS are dropped, but argument_count keeps the declared number,
    // so it can exceed the filled slots.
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
    // A zero offset leaves a default function in its place, so later ones keep their index.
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

}  // namespace

void extension_packages_clear() { g_extension_packages.clear(); }

bool extension_chunk_load(const ImageRegion& chunk)
{
    // Cleared before anything is read, so even an unreadable package count leaves no old packages
    // behind.
    extension_packages_clear();
    std::vector<uint32_t> packages;
    if (!offsets_read(chunk, 0, "packages", packages)) return false;
    g_extension_packages.resize(packages.size());
    for (size_t i = 0; i < packages.size(); ++i) {
        // The slot stays null, so code walking the list must test each pointer.
        if (!packages[i]) continue;
        auto p = std::make_unique<ExtensionPackage>();
        if (!package_load(chunk, packages[i], *p)) {
            // Packages already loaded from this chunk go too; the failed one was never put in the
            // list.
            extension_packages_clear();
            return false;
        }
        g_extension_packages[i] = std::move(p);
    }
    return true;
}
