// data/bytecode_link.cpp: CODE, STRG, VARI and FUNC of the data file, linking and the debug-info file.
#include "data/bytecode_link.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/chunk_container.h"
#include "data/load_error.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "vm/check/old_code_convert.h"
#include "vm/code_object.h"

// Locates code entries and strings in the loaded data file and writes resolved ids into the byte
// code's operand words, inside the file image itself. bytecode_link_reset clears the state and
// finds the code chunk; code_list_set and strings_set then check and note the offset tables. The
// variable and function loaders resolve each name through g_link_resolver_test_seam and let
// chain_patch rewrite its references, while code_load_chunk checks every entry and converts old
// byte code. Code objects made earlier are checked once both linking and conversion are done. A
// separate debug-info image supplies optional line tables, source texts and instance names.
LinkResolver g_link_resolver_test_seam = link_resolver_default();
const char* const GC_INSTANCE_VARIABLE_NAME = "__gc_slot";

uint32_t g_code_count = 0;
// Offset from g_data_file_base of the first table word, just behind the count. Each word in the
// table is again an offset from the start of the file, not from the chunk.
uint32_t g_code_list = 0;
uint32_t g_code_chunk_offset = 0;
uint32_t g_code_chunk_length = 0;
uint32_t g_string_count = 0;
// Offset of the table of string offsets. Each one leads to a length word, with the text 4 bytes
// further on.
uint32_t g_string_list = 0;
uint32_t g_vari_offset = 0;
// Whole 32-bit words in the chunk; leftover bytes are not counted.
uint32_t g_vari_words = 0;
// Global slots, instance slots and the third header word, which is kept and logged but sizes
// nothing here. Only the newer byte code fills them.
int32_t g_vari_counts[3] = {};
// The part of the function chunk behind its records, as a file offset; it is set for the newer
// byte code only.
uint32_t g_code_locals_offset = 0;
uint32_t g_code_locals_length = 0;
// Owned here once debug_info_load has taken it, and released with std::free, so the buffer must
// come from malloc or a relative of it.
uint8_t* g_debug_info_image = nullptr;
uint32_t g_debug_info_size = 0;

namespace {

// Kinds as they stand in the second word of a newer variable record. KIND_BY_NAME is recognised in
// the slot word instead and then overrides the kind.
constexpr int32_t KIND_GLOBAL = -5;
constexpr int32_t KIND_INSTANCE = -1;
constexpr int32_t KIND_BY_NAME = -6;
// Reserved for GC_INSTANCE_VARIABLE_NAME, and exempt from the instance count and from the check
// for shared slots.
constexpr int32_t GC_SLOT = 10000000;
// Largest slot whose id (100000 + slot) fits the 28 bits of a reference word.
constexpr int32_t MAX_SLOT = 0x0FFFFFFF - 100000;
// Five words: name offset, kind, slot, reference count, offset of the first reference.
constexpr uint32_t VARI_RECORD = 20;
// Three words: name offset, reference count, offset of the first reference. Function records use
// this layout with the newer byte code too.
constexpr uint32_t OLD_RECORD = 12;

// Debug-info sections: image offsets into the debug image, 0 when absent.
uint32_t g_debug_lines = 0, g_debug_lines_end = 0;
// Each start lies behind the first word of its chunk, and each end is exclusive.
uint32_t g_debug_sources = 0, g_debug_sources_end = 0;
uint32_t g_debug_instance_count = 0, g_debug_instances = 0, g_debug_instances_end = 0;

// How a reference chain stores its next-reference delta and its id.
enum class ChainForm {
    VARIABLE,      // delta: low 28 bits signed; id into the low 28 bits
    VARIABLE_OLD,  // delta: low 29 bits signed; id into the low 29 bits
    FUNCTION,      // delta: the whole word; id replaces the whole word
};

// The code chunk as a window on the whole file. has() takes positions relative to the chunk, so
// callers holding a file offset subtract the region's offset first.
ImageRegion code_region()
{
    ImageRegion r;
    r.image = g_data_file_base;
    r.image_size = uint32_t(g_data_file_end - g_data_file_base);
    r.offset = g_code_chunk_offset;
    r.length = g_code_chunk_length;
    return r;
}

// Walks a reference chain and writes the id into every operand word it
// visits. Every reference must name an instruction and its operand word
// inside the CODE chunk; nothing is written unless the whole chain is good.
bool chain_patch(const char* name, int32_t count, uint32_t first, int32_t id, ChainForm form)
{
    // With no references the first offset is not looked at, so it may hold anything.
    if (count == 0) return true;
    if (count < 0) return load_error_set("\"%s\" has a negative reference count %d", name, count);
    if (g_code_chunk_length == 0)
        return load_error_set("\"%s\" has %d references but the file has no code", name, count);
    // A reference takes 8 bytes, an instruction and its operand word, so a chunk of 4000 bytes
    // holds at most 500. This bounds the list below before a false count can make it grow.
    if (uint64_t(count) * 8 > g_code_chunk_length)
        return load_error_set("\"%s\" claims %d references, more than the code chunk can hold", name, count);
    uint8_t* image = g_data_file_base;
    uint64_t lo = g_code_chunk_offset;
    uint64_t hi = uint64_t(g_code_chunk_offset) + g_code_chunk_length;
    // Pass 1: check the chain as it stands; pass 2: patch it. A chain that
    // visits one word twice would read its patched value in pass 2, so such
    // a chain is refused in pass 1.
    static thread_local std::vector<uint32_t> visited;
    visited.clear();
    // Signed and 64 bits wide, so a delta that leads before the start of the file gives a negative
    // position that the range test refuses, instead of wrapping round.
    int64_t at = first;
    for (int32_t i = 0; i < count; ++i) {
        if (at < int64_t(lo) || at + 8 > int64_t(hi))
            return load_error_set("reference %d of \"%s\" (offset %lld) lies outside the code", i, name,
                                  static_cast<long long>(at));
        uint32_t word = image_load_u32(image + at + 4);
        // Patching works from these noted positions, because it overwrites the deltas that link
        // the chain.
        visited.push_back(uint32_t(at));
        // Shifting the upper bits out and back again extends the sign. For VARIABLE, 0xA0000010
        // gives 16 and 0xAFFFFFF8 gives -8, so a chain can run backwards as well.
        int32_t delta;
        if (form == ChainForm::VARIABLE)
            delta = int32_t(word << 4) >> 4;
        else if (form == ChainForm::VARIABLE_OLD)
            delta = int32_t(word << 3) >> 3;
        else
            delta = int32_t(word);
        // Counted from the instruction, not from its operand word. The sum after the last
        // reference is never used, so that reference's delta may lead anywhere.
        at += delta;
    }
    if (visited.size() > 1) {
        // Sorting a copy puts equal offsets side by side, so one pass finds a repeat.
        std::vector<uint32_t> sorted = visited;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return load_error_set("the reference chain of \"%s\" visits one instruction twice", name);
    }
    for (uint32_t ref : visited) {
        uint8_t* p = image + ref + 4;
        // The bits above the id belong to the instruction and have to survive. For VARIABLE, id
        // 100005 (0x186A5) written into 0xA0000010 gives 0xA00186A5.
        uint32_t word = image_load_u32(p);
        if (form == ChainForm::VARIABLE)
            word = (word & 0xF0000000u) | (uint32_t(id) & 0x0FFFFFFFu);
        else if (form == ChainForm::VARIABLE_OLD)
            word = (word & 0xE0000000u) | (uint32_t(id) & 0x0FFFFFFFu);
        else
            word = uint32_t(id);
        image_store_u32(p, word);
    }
    return true;
}

// Counts a null name as an error too, so callers can pass the name on to strcmp and the resolver
// without testing it.
bool record_name(const ImageRegion& r, uint32_t offset, const char*& name, const char* what)
{
    if (!region_text(r, offset, name) || !name)
        return load_error_set("a %s record has a bad name offset %u", what, offset);
    return true;
}

}  // namespace

// Needs g_chunks to be filled already, and has to run before the chunk loaders, whose results it
// clears.
void bytecode_link_reset()
{
    g_format.old_code_converted = false;
    g_format.code_present = false;
    // Holds back the check of code objects until function_refs_load_chunk has put the ids into the
    // calls.
    g_format.function_links_pending = true;
    g_code_count = g_code_list = 0;
    g_code_chunk_offset = g_code_chunk_length = 0;
    g_string_count = g_string_list = 0;
    g_vari_offset = g_vari_words = 0;
    std::memset(g_vari_counts, 0, sizeof g_vari_counts);
    g_code_locals_offset = g_code_locals_length = 0;
    // The CODE chunk is where every reference must point, whatever the
    // order of the chunks in the file.
    for (const ChunkInfo& c : g_chunks)
        if (c.tag == chunk_tag("CODE")) {
            // If the tag occurs more than once, the last chunk counts. Without one both values
            // stay 0, and chain_patch refuses any name that has references.
            g_code_chunk_offset = c.offset;
            g_code_chunk_length = c.length;
        }
}

bool code_list_set(const ImageRegion& r)
{
    // Set ahead of the precompiled exit, so code counts as present even when no entry list is
    // read.
    g_format.code_present = true;
    if (g_format.code_precompiled) return true;
    uint32_t count = 0;
    if (!region_u32(r, 0, count)) return load_error_set("the code chunk is too short for its count");
    // The product needs 64 bits: a count of 0x40000000 times 4 would wrap to 0 and pass.
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("the code chunk lists %u entries but holds room for %u", count, (r.length - 4) / 4);
    // Stored only after the checks, so a refused list leaves the count as it was.
    g_code_count = count;
    g_code_list = r.offset + 4;
    g_code_chunk_offset = r.offset;
    g_code_chunk_length = r.length;
    return true;
}

bool code_entry_get(uint32_t index, CodeEntry& out)
{
    out = CodeEntry{};
    // An index past the end answers false without setting a load error, whereas a damaged entry
    // sets one. Callers can therefore probe with an index.
    if (index >= g_code_count || !g_data_file_base) return false;
    ImageRegion code = code_region();
    uint8_t* image = g_data_file_base;
    uint32_t entry = image_load_u32(image + g_code_list + 4 * index);
    // An entry before the chunk wraps to a huge value here; the direct comparison below catches
    // that case.
    uint64_t rel = uint64_t(entry) - code.offset;
    // The newer header is 20 bytes: name, length, two 16-bit counts, offset of the byte code,
    // start. The older one is 8 bytes, name and length, with the byte code right behind it.
    bool newer = g_format.new_bytecode;
    if (entry < code.offset || !code.has(rel, newer ? 20 : 8))
        return load_error_set("code entry %u (offset %u) lies outside the code chunk", index, entry);
    if (!region_text(code, image_load_u32(image + entry), out.name))
        return load_error_set("code entry %u has a bad name offset", index);
    out.length = image_load_u32(image + entry + 4);
    uint64_t bytes_at;
    if (newer) {
        uint16_t h[2];
        std::memcpy(h, image + entry + 8, 4);
        out.locals = h[0];
        out.arguments = h[1];
        // The stored offset is signed and counts from its own field at entry + 12, so byte code
        // may lie before its header: entry 1000 with -212 gives 800.
        bytes_at = uint64_t(entry) + 12 + int64_t(image_load_i32(image + entry + 12));
        out.start = image_load_u32(image + entry + 16);
    } else {
        bytes_at = uint64_t(entry) + 8;
    }
    if (bytes_at < code.offset || !code.has(bytes_at - code.offset, out.length))
        return load_error_set("the byte code of entry %u (%u bytes) lies outside the code chunk", index, out.length);
    // The start is a byte position within the entry and has to fall on a 4-byte word. A start
    // equal to the length passes, which lets an empty entry through.
    if (out.start > out.length || (out.start & 3) != 0)
        return load_error_set("code entry %u starts at %u, outside its %u bytes", index, out.start, out.length);
    // Points into the file image and is not a copy, so it is valid only as long as the image, and
    // changes made through it alter the loaded file.
    out.bytes = image + bytes_at;
    // Debug data is optional, so the result is ignored; without a table the count is 0 and the
    // pointer null.
    debug_lines_get(index, out.line_word_count, out.line_words);
    out.debug_text = debug_source_get(index);
    return true;
}

bool strings_set(const ImageRegion& r)
{
    uint32_t count = 0;
    if (!region_u32(r, 0, count)) return load_error_set("the string chunk is too short for its count");
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("the string chunk lists %u strings but holds room for %u", count, (r.length - 4) / 4);
    // Each string is checked here once, which is what lets string_get follow the offsets without
    // testing them again.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = image_load_u32(r.data() + 4 + 4 * i);
        if (!image_has(r.image_size, at, 4))
            return load_error_set("string %u has an offset outside the file (%u)", i, at);
        uint32_t length = image_load_u32(r.image + at);
        // The extra byte is the closing NUL, which must be there because the text is handed out as
        // a C string. A string at 100 with length 5 has its text at 104 to 108 and its NUL at 109.
        if (!image_has(r.image_size, uint64_t(at) + 4, uint64_t(length) + 1) || r.image[uint64_t(at) + 4 + length] != 0)
            return load_error_set("string %u (%u bytes at offset %u) runs past the end of the file", i, length, at);
    }
    g_string_count = count;
    g_string_list = r.offset + 4;
    return true;
}

const char* string_get(uint32_t index, uint32_t* length)
{
    // Past the end the answer is null and the caller's length stays untouched. Otherwise the text
    // lies in the file image and must not be freed.
    if (index >= g_string_count || !g_data_file_base) return nullptr;
    uint32_t at = image_load_u32(g_data_file_base + g_string_list + 4 * index);
    if (length) *length = image_load_u32(g_data_file_base + at);
    return reinterpret_cast<const char*>(g_data_file_base + at + 4);
}

namespace {

bool variable_refs_load_chunk_old(const ImageRegion& r)
{
    // The older chunk has neither header nor count: records run from its first byte, and a
    // remainder shorter than a record is ignored.
    for (uint32_t at = 0; r.has(at, OLD_RECORD); at += OLD_RECORD) {
        const uint8_t* rec = r.data() + at;
        const char* name;
        if (!record_name(r, image_load_u32(rec), name, "variable")) return false;
        // Older records carry no kind or slot, so the name alone decides the id.
        int32_t id = g_link_resolver_test_seam.variable_id_by_name(name);
        if (id < 0) return load_error_set("the variable \"%s\" cannot be resolved", name);
        if (!chain_patch(name, image_load_i32(rec + 4), image_load_u32(rec + 8), id, ChainForm::VARIABLE_OLD))
            return false;
    }
    return true;
}

}  // namespace

bool variable_refs_load_chunk(const ImageRegion& r)
{
    g_vari_offset = r.offset;
    g_vari_words = r.length / 4;
    if (!g_format.new_bytecode) return variable_refs_load_chunk_old(r);
    // 32 bytes are the 12-byte header plus one record. A shorter chunk leaves the resolver's
    // tables as they are.
    if (r.length < 32) {
        load_log_debug("Variable chunk of %u bytes: nothing to link", r.length);
        return true;
    }
    std::memset(g_vari_counts, 0, sizeof g_vari_counts);
    int32_t globals = image_load_i32(r.data());
    int32_t instances = image_load_i32(r.data() + 4);
    int32_t third = image_load_i32(r.data() + 8);
    // An instance count of zero is taken as two. That is why the limit below never drops under
    // two: a 32-byte chunk has room for one record only, yet two slots are accepted.
    if (instances == 0) instances = 2;
    // Slot counts size the registry's tables: they may not exceed what the
    // chunk can describe.
    int64_t records = (int64_t(r.length) - 12) / VARI_RECORD;
    if (globals < 0 || instances < 0 || globals > records || instances > std::max<int64_t>(records, 2))
        return load_error_set("the variable chunk claims %d global and %d instance slots for %lld records", globals,
                              instances, static_cast<long long>(records));
    g_vari_counts[0] = globals;
    g_vari_counts[1] = instances;
    g_vari_counts[2] = third;
    // Has to come before the first variable_register, which relies on tables sized for these
    // counts.
    g_link_resolver_test_seam.tables_reset(globals, instances);
    load_log_info("Variables: %d global, %d instance, %d other", globals, instances, third);
    // Registered up front, so the variable exists even when the file has no record for it.
    if (g_gc_enabled) g_link_resolver_test_seam.variable_register(GC_INSTANCE_VARIABLE_NAME, KIND_INSTANCE, GC_SLOT);
    // With object references the global variables are properties of the global object, numbered
    // like every other name: two names given one slot would overwrite each other.
    std::unordered_map<int32_t, const char*> slot_names;
    for (uint32_t at = 12; r.has(at, VARI_RECORD); at += VARI_RECORD) {
        const uint8_t* rec = r.data() + at;
        uint32_t name_offset = image_load_u32(rec);
        // A name offset of 0 ends the list early, even if the chunk has room for more records.
        if (name_offset == 0) break;
        const char* name;
        if (!record_name(r, name_offset, name, "variable")) return false;
        int32_t kind = image_load_i32(rec + 4);
        int32_t slot = image_load_i32(rec + 8);
        // The slot word marks a variable looked up by name. Its kind is replaced whatever the file
        // says, and so it passes the range checks below.
        if (slot == KIND_BY_NAME) kind = KIND_BY_NAME;
        // A record with the reserved name gets the same kind and slot as the registration above.
        // The values in the file are ignored and not range-checked.
        if (g_gc_enabled && std::strcmp(name, GC_INSTANCE_VARIABLE_NAME) == 0) {
            kind = KIND_INSTANCE;
            slot = GC_SLOT;
        } else if ((kind == KIND_GLOBAL && (slot < 0 || slot >= globals)) ||
                   (kind == KIND_INSTANCE && (slot < 0 || slot >= instances)) ||
                   (kind != KIND_BY_NAME && (slot < 0 || slot > MAX_SLOT))) {
            return load_error_set("the variable \"%s\" has slot %d outside its table", name, slot);
        }
        // Globals and instance variables share one map, so a global and an instance variable in
        // slot 5 clash unless their names are equal. By-name variables have no slot to compare.
        if (g_gc_enabled && (kind == KIND_GLOBAL || kind == KIND_INSTANCE) && slot != GC_SLOT) {
            const char*& holder = slot_names[slot];
            if (holder && std::strcmp(holder, name) != 0)
                return load_error_set("the variables \"%s\" and \"%s\" share slot %d: with object references every "
                                      "variable needs a slot of its own", holder, name, slot);
            holder = name;
        }
        int32_t id = g_link_resolver_test_seam.variable_register(name, kind, slot);
        if (id < 0) return load_error_set("the variable \"%s\" cannot be resolved", name);
        if (!chain_patch(name, image_load_i32(rec + 12), image_load_u32(rec + 16), id, ChainForm::VARIABLE))
            return false;
    }
    return true;
}

bool function_refs_load_chunk(const ImageRegion& r)
{
    uint32_t at = 0, end = r.length;
    // The newer chunk is a count, the records and then the code-locals part; the older one is
    // records from the first byte to the end.
    if (g_format.new_bytecode) {
        uint32_t count = 0;
        if (!region_u32(r, 0, count)) return load_error_set("the function chunk is too short for its count");
        if (!r.has(4, uint64_t(count) * OLD_RECORD))
            return load_error_set("the function chunk lists %u functions but holds %u bytes", count, r.length);
        at = 4;
        // Cannot wrap in 32 bits, because the test above has shown that the records fit in the
        // chunk.
        end = 4 + count * OLD_RECORD;
    }
    for (; at + OLD_RECORD <= end; at += OLD_RECORD) {
        const uint8_t* rec = r.data() + at;
        const char* name;
        if (!record_name(r, image_load_u32(rec), name, "function")) return false;
        int32_t id = g_link_resolver_test_seam.function_id_by_name(name);
        if (id < 0) return load_error_set("the function \"%s\" cannot be resolved", name);
        if (!chain_patch(name, image_load_i32(rec + 4), image_load_u32(rec + 8), id, ChainForm::FUNCTION))
            return false;
    }
    if (g_format.new_bytecode) {
        g_code_locals_offset = r.offset + end;
        g_code_locals_length = r.length - end;
        std::string why;
        // An empty code-locals part is accepted; anything present must be well formed.
        if (g_code_locals_length > 0 &&
            !code_locals_read(r.image, r.image_size, g_code_locals_offset, g_code_locals_length, why))
            return load_error_set("the code-locals part of the function chunk is malformed: %s", why.c_str());
    }
    // Calls now carry their function ids: code objects made before are checked now (old byte
    // code once it is converted too).
    g_format.function_links_pending = false;
    // While old byte code still awaits conversion, the check is left to code_load_chunk. Whichever
    // of the two finishes last runs it, so the chunks may come in either order.
    if (!code_conversion_pending()) {
        std::string why;
        if (!code_objects_check_deferred(why)) return load_error_set("%s", why.c_str());
    }
    return true;
}

bool code_load_chunk(const ImageRegion& r)
{
    if (g_format.code_precompiled) return true;
    // Works from the list noted by code_list_set, not from the region passed in, so that function
    // has to run first.
    for (uint32_t i = 0; i < g_code_count; ++i) {
        CodeEntry e;
        // For the newer byte code this lookup is the whole job: it checks the bounds of every
        // entry while loading, before anything runs.
        if (!code_entry_get(i, e)) return false;
        if (!g_format.new_bytecode && !code_convert_old(e.bytes, e.length))
            return load_error_set("the byte code of entry %u ends inside an instruction", i);
    }
    if (!g_format.new_bytecode) {
        // Set only after the last entry, so a conversion that fails halfway does not count as
        // done.
        g_format.old_code_converted = true;
        // Code objects made from this code before it was converted are checked now (once the
        // function chunk has linked their calls).
        std::string why;
        if (!g_format.function_links_pending && !code_objects_check_deferred(why)) return load_error_set("%s", why.c_str());
    }
    load_log_info("Code: %u entries", g_code_count);
    return true;
}

void debug_info_free()
{
    // free accepts null, so this may be called with nothing loaded. Line tables, names and source
    // texts handed out earlier point into this image and end with it.
    std::free(g_debug_info_image);
    g_debug_info_image = nullptr;
    g_debug_info_size = 0;
    // Zero starts make the lookups below answer with nothing before they touch the image pointer.
    g_debug_lines = g_debug_lines_end = g_debug_sources = g_debug_sources_end = 0;
    g_debug_instance_count = g_debug_instances = g_debug_instances_end = 0;
}

bool debug_info_load(uint8_t* image, uint32_t size)
{
    // Takes over the buffer even if it turns out to be unreadable. An earlier image is not
    // released here, so debug_info_free has to come first.
    g_debug_info_image = image;
    g_debug_info_size = size;
    g_debug_lines = g_debug_lines_end = g_debug_sources = g_debug_sources_end = 0;
    g_debug_instance_count = g_debug_instances = g_debug_instances_end = 0;
    // A broken debug-info file is not a load error: it is ignored.
    bool had_error = load_error_pending();
    std::vector<ChunkInfo> chunks;
    if (!container_parse(image, size, chunks)) {
        // An error already pending belongs to an earlier step of the load and must survive; only
        // one raised by this parse is logged and cleared.
        if (!had_error) {
            load_log_info("Debug-info file ignored: %s", load_error_text().c_str());
            load_error_clear();
        }
        return true;
    }
    for (const ChunkInfo& c : chunks) {
        // Every section used here starts with a 4-byte word, so a shorter chunk has nothing to
        // read.
        if (c.length < 4) continue;
        char tag[5];
        chunk_tag_text(c.tag, tag);
        load_log_debug("Debug-info chunk %s, %u bytes", tag, c.length);
        if (c.tag == chunk_tag("DBGI")) {
            g_debug_lines = c.offset + 4;
            g_debug_lines_end = c.offset + c.length;
        } else if (c.tag == chunk_tag("SCPT")) {
            g_debug_sources = c.offset + 4;
            g_debug_sources_end = c.offset + c.length;
        } else if (c.tag == chunk_tag("INST")) {
            // The count is taken as it stands; debug_instance_names also stops at the end of the
            // chunk, so a count that is too large does no harm there.
            g_debug_instance_count = image_load_u32(image + c.offset);
            g_debug_instances = c.offset + 4;
            g_debug_instances_end = c.offset + c.length;
        }
    }
    return true;
}

bool debug_lines_get(uint32_t code_index, uint32_t& count, const uint8_t*& words)
{
    // Cleared before the first exit, so a caller that ignores the result still sees an empty
    // table.
    count = 0;
    words = nullptr;
    if (!g_debug_lines) return false;
    // Computed in 64 bits, so a large index lands past the end instead of wrapping back into the
    // section.
    uint64_t at = g_debug_lines + 4ull * code_index;
    if (at + 4 > g_debug_lines_end) return false;
    // The word is an offset into the debug image, leading to a count n and then n words. Both the
    // count and the words have to fit in the image before anything is handed out.
    uint32_t table = image_load_u32(g_debug_info_image + at);
    if (!image_has(g_debug_info_size, table, 4)) return false;
    uint32_t n = image_load_u32(g_debug_info_image + table);
    if (!image_has(g_debug_info_size, uint64_t(table) + 4, uint64_t(n) * 4)) return false;
    count = n;
    words = g_debug_info_image + table + 4;
    return true;
}

std::vector<const char*> debug_instance_names()
{
    // The names follow the count one after another, each ended by a NUL; a name cut by the
    // chunk's end ends the list.
    std::vector<const char*> names;
    uint32_t at = g_debug_instances;
    for (uint32_t k = 0; g_debug_instances && k < g_debug_instance_count && at < g_debug_instances_end; ++k) {
        const uint8_t* text = g_debug_info_image + at;
        // The search is limited to the rest of the chunk, so an unterminated name cannot lead into
        // the next one.
        const void* end = std::memchr(text, 0, g_debug_instances_end - at);
        if (!end) break;
        names.push_back(reinterpret_cast<const char*>(text));
        // The extra 1 steps over the NUL: a three-letter name at 200 puts the next one at 204. An
        // empty name is kept as an entry, so positions in the list still match the file.
        at += uint32_t(static_cast<const uint8_t*>(end) - text) + 1;
    }
    return names;
}

const char* debug_source_get(uint32_t code_index)
{
    if (!g_debug_sources) return nullptr;
    uint64_t at = g_debug_sources + 4ull * code_index;
    if (at + 4 > g_debug_sources_end) return nullptr;
    // One step more than for line tables: this word leads to a holder, and the holder's first word
    // is the offset of the text. Any bad step answers null, which code_entry_get passes on as no
    // source.
    uint32_t holder = image_load_u32(g_debug_info_image + at);
    if (!image_has(g_debug_info_size, holder, 4)) return nullptr;
    const char* text;
    if (!image_text(g_debug_info_image, g_debug_info_size, image_load_u32(g_debug_info_image + holder), text))
        return nullptr;
    return text;
}
