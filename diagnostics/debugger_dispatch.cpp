// diagnostics/debugger_dispatch.cpp: the debugger's commands, read from its packets, and their replies.
//
// Every count and offset in a request is checked against the packet before it is used; a
// request that does not fit is logged and skipped and the connection stays. References the
// debugger sends back are looked up (code words among the loaded code, instances by id,
// containers and buffers by index), never used as addresses unchecked.
//
// Structs (8) and arrays (12) are found among what the game can reach (diagnostics/debugger_live.h).
// A code block's own texts are its run's debugger string table.
#include "diagnostics/debugger_dispatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "data/bytecode_link.h"
#include "gfx/device.h"
#include "gfx/pixel_read.h"
#include "gfx/surface.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "io/buffer.h"
#include "diagnostics/debugger_data.h"
#include "diagnostics/debugger_link.h"
#include "diagnostics/debugger_live.h"
#include "diagnostics/debugger_step.h"
#include "diagnostics/debugger_reply.h"
#include "diagnostics/debugger_request.h"
#include "net/net_socket.h"
#include "net/packet_framing.h"
#include "diagnostics/profiler.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/interp.h"

namespace {

// code_block_read writes this word into the 4 bytes just before each end offset that a block
// lists.
constexpr uint32_t END_MARK_WORD = 0xC0070000u;

// These numbers travel in the packets. command_run takes them as whole commands, and the ones
// data_request also handles can be bundled as items of a CMD_LIST, sharing one reply.
enum Command : uint32_t {
    CMD_STATUS = 1, CMD_SNAPSHOT = 2, CMD_PAUSE = 3, CMD_RUN = 4, CMD_STEP = 6, CMD_INSTANCES = 7, CMD_STRUCTS = 8,
    CMD_BREAKPOINTS = 9, CMD_WATCHES = 10, CMD_FRAME = 11, CMD_ARRAYS = 12, CMD_CONTAINERS = 13, CMD_RESUME = 14,
    CMD_PICKED = 15, CMD_BUFFERS = 16, CMD_SET_VALUE = 17, CMD_IMAGES = 18, CMD_LIST = 19, CMD_DISCONNECT = 20,
    CMD_DEBUG_DATA = 21,
};

// Call it after the last field: finishing patches the total length, and the write position is
// taken as the number of bytes to send. Without an open socket the finished reply is dropped.
void send_reply(NetSocket* socket, Buffer* reply)
{
    debugger_reply_finish(reply);
    if (socket && socket->fd >= 0) net_send(socket, reply->data, size_t(reply->position));
}

/// Heap bytes in use, less the link's own receive area, reply buffer and log buffer.
uint32_t memory_in_use(const Buffer* reply)
{
    // Signed 64-bit arithmetic lets the deductions exceed the live bytes. A result of -100 is then
    // reported as 0, where a direct conversion to uint32_t would give 4294967196.
    int64_t bytes = mem_stats().live_bytes - int64_t(reply->size) - int64_t(DEBUGGER_LOG_CAPACITY);
    if (g_debugger_link && g_debugger_link->server) bytes -= int64_t(g_debugger_link->server->receive.size());
    return uint32_t(std::max<int64_t>(bytes, 0));
}

// The order of the writes is the reply layout, and the messages are present only with new_systems.
// Each status request also sets both switches: bit 0 turns the profiler on and bit 1 turns pacing
// off. Flags 3 gives profiler on and pacing off; flags 0 reverses both.
void status_write(Buffer* reply, uint32_t echo, int32_t flags)
{
    reply_u32(reply, *g_debugger_paused);
    reply_u32(reply, echo);
    debugger_frame_rates_write(reply, g_format.new_systems);
    reply_u32(reply, uint32_t(memory_in_use(reply)));
    reply_u64(reply, 0);
    if (g_format.new_systems) debugger_messages_write(reply);
    debugger_log_write(reply);
    profiler_set_enabled((flags & 1) != 0);
    if (g_debugger_world.set_pacing) g_debugger_world.set_pacing((flags & 2) == 0);
    profiler_send(reply);
}

// An instance marked destroyed may still be found by its id, so the flag is tested too. Callers
// get null for both cases and report the instance as absent.
Instance* live_instance(int32_t id)
{
    Instance* i = instance_find_by_id(id);
    return i && !(i->flags & INSTANCE_DESTROYED) ? i : nullptr;
}

/// A code block sent by the debugger, checked: every fixup and end-mark offset lies inside the
/// block on a word, and the patched block passes the check loaded code passes.
CodeObject* code_block_read(RequestReader& r, std::string& why, std::vector<std::string>& texts)
{
    // The reader only moves forward, so the sections must be read in packet order: name, code
    // bytes, variable uses, function uses, strings, end offsets. The caller owns the object
    // returned and deletes it; on null, `why` holds the reason.
    const std::string name = r.text();
    const uint32_t n = r.u32();
    const uint8_t* bytes = r.bytes(n);
    // Tested before the copy below, which needs `bytes` to point at n readable bytes.
    if (r.failed) {
        why = "the code does not fit the request";
        return nullptr;
    }
    // Patches go into this copy and leave the request bytes as they came. A breakpoint's condition
    // is read again from its kept bytes on each run, so those must stay unpatched.
    std::vector<uint8_t> code(bytes, bytes + n);
    // Answers the word at a byte offset, or null when it is negative, unaligned or not wholly
    // inside. With 12 bytes of code, 0, 4 and 8 pass, while 12 fails because 16 is past the end.
    auto word_at = [&](int64_t offset) -> uint8_t* {
        if (offset < 0 || offset % 4 != 0 || offset + 4 > int64_t(code.size())) return nullptr;
        return code.data() + offset;
    };
    // Kept apart from r.failed. After a bad offset the reading goes on, so the reader ends up
    // exactly behind this block and the next watch in the same packet can still be read.
    bool bad = false;
    const uint32_t variables = r.count(8);
    for (uint32_t v = 0; v < variables && !r.failed; ++v) {
        const std::string var = r.text();
        // 8 is the packet size of one use: a kind and an offset, 4 bytes each. Function uses below
        // have no kind and take 4.
        const uint32_t uses = r.count(8);
        for (uint32_t u = 0; u < uses && !r.failed; ++u) {
            const uint32_t kind = r.u32();
            // The word to patch is the one after the offset sent: 8 patches bytes 12 to 15.
            // Widening before the addition matters, since 0xFFFFFFFC + 4 would wrap to 0 in 32
            // bits and pass as a valid offset.
            const int64_t offset = int64_t(r.u32()) + 4;
            uint8_t* w = word_at(offset);
            if (!w) {
                bad = true;
                continue;
            }
            const int32_t id = debug_variable_id_by_name(var.c_str(), int32_t(kind), nullptr);
            uint32_t word;
            std::memcpy(&word, w, 4);
            // The top 4 bits stay as sent and the id fills the lower 28. A word 0xA0000005 with id
            // 0x123 becomes 0xA0000123.
            word = (word & 0xF0000000u) | (uint32_t(id) & 0x0FFFFFFFu);
            std::memcpy(w, &word, 4);
        }
    }
    const uint32_t functions = r.count(8);
    for (uint32_t f = 0; f < functions && !r.failed; ++f) {
        const std::string fn = r.text();
        const uint32_t uses = r.count(4);
        for (uint32_t u = 0; u < uses && !r.failed; ++u) {
            uint8_t* w = word_at(int64_t(r.u32()) + 4);
            int32_t id = -1;
            // A function name without an id refuses the block just as a bad offset does. Unlike a
            // variable id, a function id replaces the whole word.
            if (!w || !function_id_by_name(fn.c_str(), &id)) {
                bad = true;
                continue;
            }
            std::memcpy(w, &id, 4);
        }
    }
    const uint32_t strings = r.count(4);
    for (uint32_t s = 0; s < strings && !r.failed; ++s) texts.push_back(r.text());
    const uint32_t ends = r.count(4);
    for (uint32_t e = 0; e < ends && !r.failed; ++e) {
        // An end offset points just past the word to overwrite, so 24 marks bytes 20 to 23. An end
        // offset of 0 gives -4, which word_at refuses.
        uint8_t* w = word_at(int64_t(r.u32()) - 4);
        if (!w) {
            bad = true;
            continue;
        }
        std::memcpy(w, &END_MARK_WORD, 4);
    }
    // Comes before the test of `bad` because callers treat the two differently: a failed reader
    // drops the whole request, while a bad offset refuses this one block.
    if (r.failed) {
        why = "the code block does not fit the request";
        return nullptr;
    }
    if (bad) {
        why = "an offset lies outside the code or off a word";
        return nullptr;
    }
    return code_object_from_bytes(name.c_str(), code.data(), int32_t(code.size()), 0, 0, 0, why);
}

// Stands in as self and other for blocks run while no game code is running. It is created on first
// need and then reused.
Instance* s_watch_self = nullptr;

/// Runs a checked block with errors trapped, its texts as the debugger string table; an error
/// gives the error text (and answers true).
bool code_block_run(CodeObject* code, const std::vector<std::string>& texts, ScriptValue* result)
{
    // With code running, the block gets that code's self and other, so a watch sees the variables
    // of the place where the game is held.
    ScriptObject* self = nullptr;
    ScriptObject* other = nullptr;
    if (g_running_context) {
        self = g_running_context->self;
        other = g_running_context->other;
    } else {
        if (!s_watch_self) s_watch_self = instance_init(0, 0, INT32_MAX - 1, 0, false);
        self = other = s_watch_self;
    }
    // A block can run in the middle of held game code. The running context, the trap setting and
    // the string table are therefore saved here and put back after the run.
    VmContext* running = g_running_context;
    const uint8_t trapped = g_errors_trapped;
    g_errors_trapped = 1;
    // Cleared before the run so that the flag read afterwards tells of this block alone, and
    // cleared again after it so the error does not reach the game.
    g_error_happened = 0;
    std::vector<const char*> table;
    // The table holds pointers into `texts`, which must stay unchanged during the run. The
    // previous table goes back before this one leaves scope.
    for (const std::string& t : texts) table.push_back(t.c_str());
    const VmDebugStrings previous = vm_debug_strings_install(table.data(), int32_t(table.size()));
    vm_execute(code, self, other, result, nullptr, 0, nullptr, nullptr);
    vm_debug_strings_restore(previous);
    const bool failed = g_error_happened != 0;
    g_error_happened = 0;
    g_errors_trapped = trapped;
    g_running_context = running;
    if (failed) {
        // A block may have set a result before its error; that value is released before the text
        // takes its place.
        value_clear(result);
        value_set_string(result, DEBUGGER_CODE_ERROR_TEXT);
    }
    return failed;
}

/// A code word of loaded code: inside a listed code's bytes, on an instruction start.
bool code_word_valid(uint64_t reference)
{
    for (CodeObject* code = g_code_list_head; code; code = code->next) {
        CodeRecord* r = code->record;
        if (!r || !r->bytes) continue;
        const uint64_t start = uint64_t(reinterpret_cast<uintptr_t>(r->bytes));
        // The end is exclusive: bytes starting at 1000 with length 40 cover 1000 to 1039. The
        // first block that contains the reference decides the answer.
        if (reference < start || reference >= start + uint64_t(r->length)) continue;
        const int64_t offset = int64_t(reference - start);
        if (offset % 4) return false;
        // Code not decoded yet is decoded here to learn where its instructions start. Code whose
        // check is deferred is left alone, so while it is undecoded its words are refused.
        if (!r->decoded && !code->check_deferred) vm_predecode(r);
        if (!r->decoded) return false;
        // The index gives the instruction for a word, and comparing offsets rejects words inside
        // an instruction. With an instruction at 8 and its operand at 12, 8 is accepted and 12 is
        // not.
        const int32_t i = r->instruction_index[offset / 4];
        return i < r->instruction_count && r->decoded[i].offset == offset;
    }
    return false;
}

/// The condition blocks of the breakpoints, as the debugger sent them, by code word address
/// (the breakpoint table points into these; an entry lives while its breakpoint does).
std::map<uintptr_t, std::vector<uint8_t>> s_conditions;

// Entries take effect one by one, so those ahead of an entry that does not fit stay applied.
// Enabling an address that already has a breakpoint changes nothing, its condition included; a new
// condition needs a disable first.
void breakpoints_apply(RequestReader& r)
{
    // Conditions of breakpoints removed since (the disconnect clears the table) go first.
    for (auto it = s_conditions.begin(); it != s_conditions.end();)
        it = debug_breakpoint_find(it->first) ? std::next(it) : s_conditions.erase(it);
    // 12 bytes is an entry without a condition: 8 for the reference and 4 for the enabled word.
    // With new_systems a length and the condition bytes follow.
    const uint32_t n = r.count(12);
    for (uint32_t i = 0; i < n && !r.failed; ++i) {
        const uint64_t reference = r.u64();
        const uint32_t enabled = r.u32();
        const uint8_t* condition = nullptr;
        uint32_t length = 0;
        if (g_format.new_systems) {
            length = r.u32();
            condition = r.bytes(length);
        }
        if (r.failed) break;
        if (!code_word_valid(reference)) {
            g_log_debug->print("Debugger: breakpoint at a place that is no instruction of loaded code ignored\n");
            continue;
        }
        // Patches come out before the table is edited, so the code holds none for an entry that
        // has just been removed.
        debug_breakpoints_unpatch();
        const uintptr_t address = uintptr_t(reference);
        if (!enabled) {
            // The table entry goes first because it points into the condition bytes erased on the
            // next line.
            debug_breakpoint_remove(address);
            s_conditions.erase(address);
        } else if (!debug_breakpoint_find(address)) {
            const uint8_t* kept = nullptr;
            if (length > 0) {
                // The breakpoint outlives the packet, so it needs its own copy of the condition.
                // Map nodes do not move, which keeps this pointer valid while other breakpoints
                // are added or removed.
                std::vector<uint8_t>& copy = s_conditions[address];
                copy.assign(condition, condition + length);
                kept = copy.data();
            }
            debug_breakpoint_add(address, int32_t(length), kept);
            if (!debug_breakpoint_find(address)) s_conditions.erase(address);  // the table is full
        }
    }
}

/// One image entry: the texture (or the surface's texture) read back, 4 bytes per pixel row by
/// row; s32 -1 without a device or for an unknown id.
void image_write(Buffer* reply, int32_t id, bool is_texture)
{
    // A texture is sent with surface id -1, a surface with both its own id and its texture's. Each
    // way of finding nothing leaves `t` or `pixels` null and ends in the single -1 below.
    int32_t texture_id = -1, surface_id = -1, width = 0, height = 0;
    Texture* t = nullptr;
    if (gfx_device_ready()) {
        if (is_texture) {
            texture_id = id;
            const TextureSlot* slot = texture_slot_get(id);
            t = slot && slot->used ? slot->texture : nullptr;
            if (t) width = slot->width, height = slot->height;  // the picture, not its padding
        } else if (surface_exists(id)) {
            surface_id = id;
            texture_id = surface_get_texture(id);
            t = texture_get(texture_id);
            width = surface_get_width(id);
            height = surface_get_height(id);
        }
    }
    uint32_t* pixels = nullptr;
    if (t && width > 0 && height > 0) {
        // Draws still waiting in the batch would be missing from the picture read back, so they
        // are submitted first.
        gfx_batch_flush();
        pixels = gfx_texture_get_pixels(t, 0, 0, width, height);
    }
    if (!pixels) {
        reply_s32(reply, -1);
        return;
    }
    reply_s32(reply, texture_id);
    reply_s32(reply, surface_id);
    reply_u32(reply, uint32_t(width));
    reply_u32(reply, uint32_t(height));
    const size_t bytes = size_t(width) * size_t(height) * 4;
    reply_u32(reply, uint32_t(bytes));
    reply_bytes(reply, pixels, bytes);
    // The pixels belong to this function after the read and are released with free, not delete[].
    std::free(pixels);
}

/// The reply fields of one data request type; false when the request did not fit.
bool data_request(uint32_t type, RequestReader& r, Buffer* reply, Buffer* request_buffer)
{
    // Cases with input read all of it and test r.failed before writing a field or acting, so an
    // item that does not fit has no effect of its own. On false the caller drops the whole reply.
    switch (type) {
    case CMD_STATUS: {
        const uint32_t echo = r.u32();
        const int32_t flags = r.s32();
        if (r.failed) return false;
        status_write(reply, echo, flags);
        return true;
    }
    case CMD_INSTANCES: {
        const uint32_t n = r.count(4);
        std::vector<int32_t> ids(n);
        for (uint32_t i = 0; i < n; ++i) ids[i] = r.s32();
        if (r.failed) return false;
        reply_u32(reply, n);
        for (int32_t id : ids) {
            reply_u32(reply, uint32_t(id));
            Instance* in = live_instance(id);
            reply_u32(reply, in ? 1u : 0u);
            if (in) debugger_instance_write(reply, in);
        }
        return true;
    }
    case CMD_STRUCTS:
    case CMD_ARRAYS: {
        // A struct is asked for by its 8-byte reference alone; an array adds a 4-byte first row.
        const size_t item = type == CMD_ARRAYS ? 12 : 8;
        const uint32_t n = r.count(item);
        std::vector<std::pair<uint64_t, int32_t>> refs(n);
        for (uint32_t i = 0; i < n; ++i) {
            refs[i].first = r.u64();
            refs[i].second = type == CMD_ARRAYS ? r.s32() : 0;
        }
        if (r.failed) return false;
        reply_u32(reply, n);
        for (const auto& [ref, first] : refs) {
            reply_u64(reply, ref);
            if (type == CMD_ARRAYS) {
                debugger_array_page_write(reply, debugger_live_array(ref), first);
            } else if (ScriptObject* o = debugger_live_struct(ref)) {
                reply_u32(reply, 1);
                debugger_struct_vars_write(reply, o, true);
            } else {
                reply_u32(reply, 0);
            }
        }
        return true;
    }
    case CMD_WATCHES: {
        const uint32_t n = r.count(8);
        struct Watch {
            uint32_t id;
            CodeObject* code;
            std::vector<std::string> texts;
        };
        std::vector<Watch> watches;
        // Every block is read before the first one runs, so a packet that turns out too short runs
        // none of them. A refused block keeps its place with null code and is answered with the
        // error text, which keeps the entry count right.
        for (uint32_t i = 0; i < n && !r.failed; ++i) {
            Watch w{r.u32(), nullptr, {}};
            std::string why;
            w.code = code_block_read(r, why, w.texts);
            if (!w.code && !r.failed) g_log_debug->print("Debugger: watch %u refused: %s\n", w.id, why.c_str());
            watches.push_back(std::move(w));
        }
        if (r.failed) {
            // Blocks already built are owned by this list and must be released on the way out;
            // deleting the null ones does nothing.
            for (auto& w : watches) delete w.code;
            return false;
        }
        reply_u32(reply, n);
        for (auto& [id, code, texts] : watches) {
            reply_u32(reply, id);
            ScriptValue result;
            value_init_unset(&result);
            if (code)
                code_block_run(code, texts, &result);
            else
                value_set_string(&result, DEBUGGER_CODE_ERROR_TEXT);
            debugger_value_write(&result, reply);
            value_clear(&result);
            delete code;
        }
        return true;
    }
    case CMD_FRAME: {
        const uint32_t flags = uint32_t(r.s32());
        if (r.failed) return false;
        reply_u32(reply, *g_debugger_paused);
        // A running game gets the world block. A held one gets memory use and a zero 64-bit field
        // first, then the frame of the held code.
        if (!*g_debugger_paused) {
            debugger_world_write(reply, flags);
        } else {
            reply_u32(reply, uint32_t(memory_in_use(reply)));
            reply_u64(reply, 0);
            debugger_current_frame_write(reply, flags);
        }
        return true;
    }
    case CMD_CONTAINERS: {
        const uint32_t n = r.count(12);
        struct Entry {
            uint32_t kind, index;
            int32_t start;
        };
        std::vector<Entry> entries(n);
        // A braced list evaluates its reads from left to right, which keeps them in packet order.
        // Arguments of an ordinary function call would give no such guarantee.
        for (Entry& e : entries) e = {r.u32(), r.u32(), r.s32()};
        if (r.failed) return false;
        reply_u32(reply, n);
        for (const Entry& e : entries) {
            reply_u32(reply, e.kind);
            reply_u32(reply, e.index);
            // A negative start is echoed as 0, so -5 is reported as 0, while the page writer
            // receives the value as sent.
            reply_u32(reply, uint32_t(e.start < 0 ? 0 : e.start));
            debugger_container_write(reply, e.kind, int32_t(e.index), e.start);
        }
        return true;
    }
    case CMD_PICKED: reply_u32(reply, uint32_t(g_debugger_picked_id)); return true;
    case CMD_BUFFERS: {
        const uint32_t n = r.count(8);
        std::vector<std::pair<int32_t, uint32_t>> asks(n);
        for (auto& a : asks) a = {r.s32(), r.u32()};
        if (r.failed) return false;
        reply_u32(reply, n);
        for (auto& [id, kb] : asks) debugger_buffer_write(reply, id, kb, request_buffer);
        return true;
    }
    case CMD_SET_VALUE: {
        const uint32_t kind = r.u32(), index = r.u32(), a = r.u32(), b = r.u32(), value_kind_word = r.u32();
        ScriptValue value;
        value_init_unset(&value);
        // Whatever the kind word, a value that is not a string arrives as an 8-byte double and is
        // stored as a real.
        if (value_kind_word == VALUE_STRING) {
            const std::string text = r.text();
            if (!r.failed) value_set_string(&value, text.c_str());
        } else {
            const double d = r.f64();
            value_set_real(&value, d);
        }
        if (r.failed) {
            value_clear(&value);
            return false;
        }
        reply_u32(reply, debugger_container_set(kind, int32_t(index), int32_t(a), int32_t(b), &value) ? 1u : 0u);
        value_clear(&value);
        return true;
    }
    case CMD_IMAGES: {
        const uint32_t n = r.count(8);
        std::vector<std::pair<int32_t, uint32_t>> asks(n);
        for (auto& a : asks) a = {r.s32(), r.u32()};
        if (r.failed) return false;
        reply_u32(reply, n);
        for (auto& [id, is_texture] : asks) image_write(reply, id, is_texture != 0);
        return true;
    }
    default: g_log_debug->print("Debugger: unknown data request type %u\n", type); return true;
    }
}

// A return means the command was handled. A break means it did not fit its packet: control reaches
// the log line at the end and no reply is sent. What was already written to the buffer is
// overwritten by the next command.
void command_run(NetSocket* socket, Buffer* reply, uint32_t command, RequestReader& r, Buffer* request_buffer)
{
    switch (command) {
    case CMD_SNAPSHOT:
        debugger_snapshot_write(reply);
        send_reply(socket, reply);
        return;
    case CMD_PAUSE:
        // Pausing also ends a step in progress. Like run, step and resume, it sends no reply.
        profiler_set_paused(true);
        *g_debugger_paused = 1;
        debugger_step_end();
        return;
    case CMD_RUN: debugger_resume_game(); return;
    case CMD_STEP: {
        const uint32_t mode = r.u32();
        if (r.failed) break;
        // Masking the top bit keeps the mode from turning negative: 0x80000002 becomes 2.
        debugger_step_begin(int32_t(mode & 0x7FFFFFFF));
        *g_debugger_paused = 0;
        return;
    }
    case CMD_BREAKPOINTS:
        breakpoints_apply(r);
        // Reports the misfit only; breakpoints applied before it remain.
        if (r.failed) break;
        return;
    case CMD_RESUME:
        debug_breakpoints_unpatch();
        g_debugger_repatch = true;
        if (*g_debugger_paused) debugger_resume_game();
        return;
    case CMD_PICKED:
        debugger_reply_begin(reply, DEBUGGER_PICKED_WORD);
        reply_u32(reply, uint32_t(g_debugger_picked_id));
        send_reply(socket, reply);
        return;
    case CMD_DISCONNECT:
        g_log_debug->print("Debugger: disconnect requested\n");
        g_debugger_close_request = true;
        return;
    case CMD_DEBUG_DATA:
        // This reply carries no word after its header, just the debug info, or a single 0 when
        // there is none.
        debugger_reply_begin(reply, 0, false);
        if (g_debug_info_image && g_debug_info_size > 0)
            reply_bytes(reply, g_debug_info_image, g_debug_info_size);
        else
            reply_u32(reply, 0);
        send_reply(socket, reply);
        return;
    case CMD_LIST: {
        const uint32_t n = r.count(4);
        debugger_reply_begin(reply, CMD_LIST);
        reply_u32(reply, n);
        for (uint32_t i = 0; i < n && !r.failed; ++i) {
            const uint32_t type = uint32_t(r.s32());
            reply_u32(reply, type);
            // A misfit in one item ends the loop and discards the reply for the whole list, though
            // earlier items have already acted. Lists do not nest, since data_request has no case
            // for CMD_LIST.
            if (!data_request(type, r, reply, request_buffer)) r.failed = true;
        }
        if (r.failed) break;
        send_reply(socket, reply);
        return;
    }
    case CMD_STATUS:
    case CMD_INSTANCES:
    case CMD_STRUCTS:
    case CMD_WATCHES:
    case CMD_FRAME:
    case CMD_ARRAYS:
    case CMD_CONTAINERS:
    case CMD_BUFFERS:
    case CMD_SET_VALUE:
    case CMD_IMAGES:
        debugger_reply_begin(reply, command);
        if (!data_request(command, r, reply, request_buffer)) break;
        send_reply(socket, reply);
        return;
    default: g_log_error->print("Debugger: unknown command %u ignored\n", command); return;
    }
    g_log_debug->print("Debugger: command %u does not fit its packet; skipped\n", command);
}

}  // namespace

// The block is read, patched and checked anew on each call, and the code object lives for this one
// run. A negative length counts as empty. code_block_run leaves the error flag at 0, so it is
// raised again at the end.
void debugger_condition_run(ScriptValue* result, const uint8_t* block, int32_t length)
{
    RequestReader r(block, length > 0 ? size_t(length) : 0);
    std::string why;
    std::vector<std::string> texts;
    CodeObject* code = code_block_read(r, why, texts);
    bool failed = true;
    if (code) {
        failed = code_block_run(code, texts, result);
        delete code;
    } else {
        g_log_debug->print("Debugger: breakpoint condition refused: %s\n", why.c_str());
        value_clear(result);
        value_set_string(result, DEBUGGER_CODE_ERROR_TEXT);
    }
    // The break handler stops on an error as it does on a true condition.
    if (failed) g_error_happened = 1;
}

void debugger_command_dispatch(NetSocket* socket, Buffer* buffer, const uint8_t* packet, size_t length)
{
    if (!buffer || length < 16) return;
    uint32_t total = 0, command = 0;
    std::memcpy(&total, packet + 8, 4);
    std::memcpy(&command, packet + 12, 4);
    // Bytes past the packet's own total are not part of the command. With 64 bytes received and a
    // total of 40, the reader gets the 24 bytes after the 16-byte header.
    const size_t end = std::min<size_t>(length, total);
    if (end < 16) return;
    RequestReader reader(packet + 16, end - 16);
    // The write position doubles as the reply length, so it must return to 0 before each command.
    buffer->seek(0, 0);
    command_run(socket, buffer, command, reader, buffer);
}

void debugger_client_connected(NetSocket* socket)
{
    g_debugger_client = socket;
    debugger_set_connected(true);
}

void debugger_client_lost(NetSocket* socket)
{
    // While another socket is the client, losing this one changes nothing. With no client
    // recorded, the link is still marked as disconnected.
    if (g_debugger_client != socket && g_debugger_client) return;
    debugger_set_connected(false);
}
