// data/path_store.cpp: the game's paths by index and name, the PATH chunk and the older path stream.
#include "data/path_store.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "data/load_error.h"
#include "data/path.h"
#include "io/binary_stream.h"
#include "io/stream_compression.h"
#include "runtime/memory.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"

// Holds the game's paths in two parallel vectors, one of owned record pointers and one of names;
// one index addresses both, so a change of length is made to both. The chunk reader and the older
// stream reader empty the table and fill it anew, while run-time additions go to the end. Deleting
// a path leaves an empty slot, which keeps the index of later paths unchanged. path_get answers
// null for a bad index and an empty slot alike, and other functions build on that.
PathTable g_path_table;

namespace {

std::string new_name(int32_t index)
{
    char name[256];
    std::snprintf(name, sizeof name, "%s%d", PATH_NEW_NAME_PREFIX, int(index));
    return name;
}

// Takes over the path. The index is the size before the push, so a store of 5 slots answers 5 and
// names the path __newpath5.
int32_t append(Path* p)
{
    const int32_t index = int32_t(g_path_table.records.size());
    g_path_table.records.push_back(p);
    g_path_table.names.push_back(new_name(index));
    return index;
}

Path* make_path()
{
    Path* p = new Path;
    path_init(p);
    return p;
}

}  // namespace

void path_store_init() { path_store_clear(); }

bool path_load_chunk(const ImageRegion& r)
{
    uint32_t count;
    if (!region_u32(r, 0, count)) return load_error_set("PATH chunk too short for its count");
    // The product is made in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits and pass.
    // Both checks come before the clearing, so a chunk that fails them leaves the old paths in
    // place.
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("PATH chunk lists %u paths but holds room for %u", count, (r.length - 4) / 4);
    path_store_clear();
    PathTable& t = g_path_table;
    t.records.assign(count, nullptr);
    t.names.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = image_load_u32(r.data() + 4 + 4 * uint64_t(i));
        if (offset == 0) continue;
        Path* p = make_path();
        const char* name = nullptr;
        // Until the table holds it, the new path belongs to this loop, so a failed record is
        // destroyed here; the paths read before it stay in the store.
        if (!path_load_record(p, r, offset, &name)) {
            path_destroy(p);
            return false;
        }
        t.records[i] = p;
        t.names[i] = name ? name : "";
    }
    return true;
}

Path* path_get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_path_table.records.size()) return nullptr;
    return g_path_table.records[size_t(index)];
}

bool path_exists(int32_t index) { return path_get(index) != nullptr; }

int32_t path_find(const char* name)
{
    if (!name) return -1;
    // Empty slots are skipped because their name is the empty text, which would otherwise match a
    // search for it.
    for (size_t i = 0; i < g_path_table.records.size(); ++i)
        if (g_path_table.records[i] && g_path_table.names[i] == name) return int32_t(i);
    return -1;
}

const char* path_name(int32_t index)
{
    if (!path_get(index)) return g_shared_empty_text;
    return g_path_table.names[size_t(index)].c_str();
}

int32_t path_count() { return int32_t(g_path_table.records.size()); }

int32_t path_filled_count()
{
    int32_t n = 0;
    for (Path* p : g_path_table.records) n += p != nullptr;
    return n;
}

int32_t path_add() { return append(make_path()); }

int32_t path_store_duplicate(int32_t index)
{
    Path* source = path_get(index);
    if (!source) return -1;
    Path* p = make_path();
    path_assign(p, source);
    return append(p);
}

bool path_store_assign(int32_t destination, int32_t source)
{
    Path* from = path_get(source);
    if (!from || destination < 0 || size_t(destination) >= g_path_table.records.size()) return false;
    if (destination == source) {
        runtime_error("path_assign: a path cannot be assigned to itself", false);
        return false;
    }
    // A reference to the slot, so a path made for an empty slot lands in the table itself. Names
    // are not copied: the destination keeps the one it had.
    Path*& to = g_path_table.records[size_t(destination)];
    if (!to) to = make_path();
    path_assign(to, from);
    return true;
}

bool path_store_delete(int32_t index)
{
    Path* p = path_get(index);
    if (!p) return false;
    path_destroy(p);
    // Without the null, a later clear would destroy the same path again.
    g_path_table.records[size_t(index)] = nullptr;
    g_path_table.names[size_t(index)].clear();
    return true;
}

void path_store_clear()
{
    for (Path* p : g_path_table.records) path_destroy(p);
    g_path_table = PathTable{};
}

bool path_store_read_old_stream(BinaryStream& s)
{
    // Version 420 holds the paths one after another; 800 holds each in a compressed block.
    constexpr int32_t PLAIN_VERSION = 420, COMPRESSED_VERSION = 800;
    path_store_clear();
    const int32_t version = stream_read_int32(s);
    if (version != PLAIN_VERSION && version != COMPRESSED_VERSION) return false;
    const int32_t count = stream_read_int32(s);
    // Every slot takes at least one word (its filled flag or its block's length): a count the
    // stream cannot hold is a broken stream.
    const int64_t left = stream_bytes_left(s);
    if (count < 0 || int64_t(count) * 4 > left) return false;
    for (int32_t i = 0; i < count; ++i) {
        // Declared inside the loop so that an inflated block lives until its slot is fully read;
        // version 420 reads straight from the outer stream.
        std::unique_ptr<BinaryStream> inflated;
        BinaryStream* in = &s;
        if (version == COMPRESSED_VERSION) {
            inflated = stream_read_compressed(s);
            if (!inflated) return false;
            in = inflated.get();
        }
        if (stream_read_int32(*in) == 0) {
            g_path_table.records.push_back(nullptr);
            g_path_table.names.emplace_back();
            continue;
        }
        char* name = nullptr;
        stream_read_string(*in, &name);
        // Copied before the stream's buffer is released, so the failing exit below has no text to
        // free.
        std::string owned = name ? name : "";
        mem_free(name);
        Path* p = make_path();
        if (!path_read_old_stream(p, *in)) {
            path_destroy(p);
            return false;
        }
        g_path_table.records.push_back(p);
        g_path_table.names.push_back(std::move(owned));
    }
    return true;
}
