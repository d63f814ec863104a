// world/save/game_save.cpp: saving the running game into one typed stream; loading one, checked whole
// before it is applied.
#include "world/save/game_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/general_info.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
#include "data/layer_manager.h"
#include "data/room_store.h"
#include "draw/room_draw.h"
#include "gfx/camera_manager.h"
#include "input/virtual_keys.h"
#include "input/input_state.h"
#include "io/buffer_table.h"
#include "io/file_open.h"
#include "io/file_system.h"
#include "io/sandbox.h"
#include "runtime/globals_saved_state.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/run_state.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"
#include "world/save/load_function_values.h"
#include "world/save/room_saved_state.h"
#include "world/save/save_stream.h"

GameCaption g_game_captions[3] = {{false, {}}, {true, {}}, {false, {}}};
bool g_caption_changed = false;
double g_game_meter = 0.0;
int32_t g_pending_load_buffer = -1;
int32_t g_load_file_buffer = -1;
int32_t g_saved_game_version = 0;
std::string g_save_file_name;

void game_captions_reset()
{
    for (GameCaption& caption : g_game_captions) caption = GameCaption{};
    g_game_captions[1].show = true;
    g_caption_changed = false;
}

namespace {

// Virtual-key section: 128 slots of two 16-bit and ten 32-bit elements.
constexpr int32_t VIRTUAL_KEY_SLOTS = 128;
constexpr int32_t VIRTUAL_KEY_BYTES = 2 * 2 + 10 * 4;
// A camera entry: its id, six 4x4 matrices, nine reals and six integers.
constexpr int32_t CAMERA_ELEMENTS_F32 = 6 * 16 + 9;
constexpr int32_t CAMERA_ELEMENTS_S32_AFTER = 6;

struct Header {
    int32_t version = 0;
    int32_t game_id = 0;
    int32_t current_room = -1;
    int32_t room_request = -1;
    int32_t room_change_mode = 0;
    int32_t tally = 0;
    bool caption_show[3] = {};
    bool caption_changed = false;
    std::string caption_text[3];
    int32_t counter = 0;
    double meter = 0;
    int32_t cursor_sprite = -1;
    int32_t step_count = 0;
    bool draw_enabled = true;
};

// What the check read, ready to be applied.
struct Staged {
    Header header;
    GlobalsStage globals;
    int64_t cameras_at = 0;
    int64_t rooms_at = 0;
    int32_t room_slots = 0;
};

void header_write(SaveWriter& out)
{
    out.s32(GAME_SAVE_VERSION);
    out.s32(int32_t(g_game_id));
    out.s32(g_current_room);
    out.s32(g_room_request);
    out.s32(g_room_change_mode);
    out.s32(g_game_tally);
    out.s32(g_game_captions[0].show ? 1 : 0);
    out.s32(g_caption_changed ? 1 : 0);
    out.str(g_game_captions[0].text.c_str());
    out.s32(g_game_counter);
    out.s32(g_game_captions[1].show ? 1 : 0);
    out.str(g_game_captions[1].text.c_str());
    out.f64(g_game_meter);
    out.s32(g_game_captions[2].show ? 1 : 0);
    out.str(g_game_captions[2].text.c_str());
    out.s32(g_cursor_sprite);
    out.s32(int32_t(g_step_count));
    out.s32(g_room_auto_draw ? 1 : 0);
}

void header_read(SaveReader& in, Header& h)
{
    h.version = in.s32();
    if (!in.ok() || h.version != GAME_SAVE_VERSION) return;
    h.game_id = in.s32();
    h.current_room = in.s32();
    h.room_request = in.s32();
    h.room_change_mode = in.s32();
    h.tally = in.s32();
    h.caption_show[0] = in.s32() != 0;
    h.caption_changed = in.s32() != 0;
    h.caption_text[0] = in.str();
    h.counter = in.s32();
    h.caption_show[1] = in.s32() != 0;
    h.caption_text[1] = in.str();
    h.meter = in.f64();
    h.caption_show[2] = in.s32() != 0;
    h.caption_text[2] = in.str();
    h.cursor_sprite = in.s32();
    h.step_count = in.s32();
    h.draw_enabled = in.s32() != 0;
}

void header_apply(const Header& h)
{
    g_game_id = uint32_t(h.game_id);
    g_current_room = h.current_room;
    g_room_request = h.room_request;
    g_room_change_mode = h.room_change_mode;
    g_game_tally = h.tally;
    g_caption_changed = h.caption_changed;
    for (int k = 0; k < 3; ++k) {
        g_game_captions[k].show = h.caption_show[k];
        g_game_captions[k].text = h.caption_text[k];
    }
    g_game_counter = h.counter;
    g_game_meter = h.meter;
    g_cursor_sprite = h.cursor_sprite;
    g_step_count = h.step_count;
    g_room_auto_draw = h.draw_enabled ? 1 : 0;
}

// A room request is none, one of the five special requests, or a room this game has.
bool room_request_valid(int32_t request)
{
    switch (request) {
    case ROOM_REQUEST_NONE:
    case ROOM_REQUEST_END_GAME:
    case ROOM_REQUEST_RESTART:
    case ROOM_REQUEST_LOAD:
    case ROOM_REQUEST_QUIT:
        return true;
    default:
        return request >= 0 && room_exists(request);
    }
}

// Checks the camera section without keeping anything: a load changes nothing until the whole
// stream proved sound, then stream_apply seeks back here and the camera manager restores them.
void cameras_check(SaveReader& in)
{
    const int32_t count = in.count("camera", 4);
    for (int32_t k = 0; k < count && in.ok(); ++k) {
        const int32_t present = in.s32();
        if (!present) continue;
        const int32_t id = in.s32();
        if (in.ok() && (id < 0 || id >= count)) in.fail("a camera id is outside the camera table");
        for (int32_t f = 0; f < CAMERA_ELEMENTS_F32; ++f) in.f32();
        for (int32_t s = 0; s < CAMERA_ELEMENTS_S32_AFTER; ++s) in.s32();
    }
}

void virtual_keys_write(SaveWriter& out)
{
    out.s32(VIRTUAL_KEYS_SAVE_MARK);
    out.s32(VIRTUAL_KEY_SLOTS);
    for (int32_t k = 0; k < VIRTUAL_KEY_SLOTS; ++k) {
        VirtualKey key;
        key.index = int16_t(k);
        if (g_virtual_keys) key = g_virtual_keys[k];
        out.s16(key.flags);
        out.s16(key.index);
        for (int32_t w : {key.left, key.top, key.right, key.bottom, key.width, key.height, key.reserved[0],
                          key.reserved[1], key.key, key.button})
            out.s32(w);
    }
}

// The checked section again, into the table.
void virtual_keys_apply(SaveReader& in)
{
    in.s32();
    const int32_t count = in.s32();
    virtual_keys_create();
    for (int32_t k = 0; k < count && k < VIRTUAL_KEY_SLOTS && in.ok(); ++k) {
        VirtualKey& key = g_virtual_keys[k];
        key.flags = in.s16();
        key.index = in.s16();
        for (int32_t* w : {&key.left, &key.top, &key.right, &key.bottom, &key.width, &key.height, &key.reserved[0],
                           &key.reserved[1], &key.key, &key.button})
            *w = in.s32();
    }
}

void virtual_keys_check(SaveReader& in)
{
    const int32_t version = in.s32();
    if (in.ok() && version != VIRTUAL_KEYS_SAVE_MARK) in.fail("the virtual-key section does not begin with 852");
    const int32_t count = in.count("virtual key", VIRTUAL_KEY_BYTES);
    if (in.ok() && count > VIRTUAL_KEY_SLOTS) in.fail("the saved game has more than 128 virtual keys");
    for (int32_t k = 0; k < count && in.ok(); ++k) {
        const int32_t flags = in.s16(), index = in.s16();
        if (in.ok() && (flags & ~3) != 0) in.fail("virtual key " + std::to_string(k) + " has unknown flags");
        if (in.ok() && index != k) in.fail("virtual key " + std::to_string(k) + " names slot " + std::to_string(index));
        for (int w = 0; w < 10; ++w) in.s32();
    }
}

// The whole check: every element is read and checked, nothing is changed.
bool stream_check(const uint8_t* bytes, int32_t size, int32_t alignment, Staged& staged, std::string& error)
{
    SaveReader in(bytes, size, alignment);
    Header& h = staged.header;
    header_read(in, h);
    g_saved_game_version = h.version;
    if (!in.ok()) {
        error = in.error();
        return false;
    }
    if (h.version != GAME_SAVE_VERSION) {
        error = "the saved game has version " + std::to_string(h.version) + ", not " +
                std::to_string(GAME_SAVE_VERSION);
        return false;
    }
    if (uint32_t(h.game_id) != g_game_id) {
        error = "the saved game belongs to game " + std::to_string(uint32_t(h.game_id)) + ", not to this game (" +
                std::to_string(g_game_id) + ")";
        return false;
    }
    if (!room_exists(h.current_room)) {
        error = "the saved game's current room " + std::to_string(h.current_room) + " is not a room of this game";
        return false;
    }
    if (!room_request_valid(h.room_request)) {
        error = "the saved game's room request " + std::to_string(h.room_request) + " is not valid";
        return false;
    }
    // The globals are checked by this reader first, so staging them cannot meet a broken value.
    const int64_t globals_at = in.position();
    const int32_t globals = in.s32();
    if (in.ok() && globals != globals_count()) {
        error = "the saved game holds " + std::to_string(globals) + " global variables; this game has " +
                std::to_string(globals_count());
        return false;
    }
    for (int32_t k = 0; k < globals && in.ok(); ++k) in.value_skip();
    const int32_t flags = in.count("variable flag", 4);
    for (int32_t k = 0; k < flags && in.ok(); ++k) in.s32();
    if (!in.ok()) {
        error = in.error();
        return false;
    }
    in.seek(globals_at);
    if (!globals_stage_read(&in.view(), staged.globals, error)) return false;
    staged.cameras_at = in.position();
    cameras_check(in);
    staged.rooms_at = in.position();
    const int32_t slots = in.count("room slot", 4);
    if (in.ok() && slots > room_count())
        in.fail("the saved game has " + std::to_string(slots) + " room slots; this game has " +
                std::to_string(room_count()));
    if (in.ok() && h.current_room >= slots) in.fail("the saved game's current room has no slot");
    staged.room_slots = slots;
    in.s32();
    in.s32();
    for (int32_t k = 0; k < slots && in.ok(); ++k) {
        const int32_t present = in.s32();
        if (!in.ok()) break;
        if (present != 0 && present != 1) {
            in.fail("room slot " + std::to_string(k) + " has a presence flag of " + std::to_string(present));
            break;
        }
        if (!present) {
            if (k == h.current_room) in.fail("the saved game's current room slot is empty");
            continue;
        }
        if (!room_exists(k)) {
            in.fail("room slot " + std::to_string(k) + " is not a room of this game");
            break;
        }
        room_state_read(nullptr, in, false);
    }
    virtual_keys_check(in);
    if (in.ok() && in.bytes_left() != 0)
        in.fail(std::to_string(in.bytes_left()) + " bytes follow the last element of the saved game");
    if (!in.ok()) {
        error = in.error();
        return false;
    }
    return true;
}

// Replaces every room in play by the saved ones. No event code runs: the rooms replaced are
// released without their clean-up events.
void rooms_apply(SaveReader& in, int32_t slots)
{
    if (Room* room = g_current_room_ptr) {
        room_active_release_all(room);
        room_deactivated_release_all(room);
    }
    object_instance_lists_clear_all();
    for (Room*& room : g_rooms_in_play) {
        if (!room) continue;
        for (RoomView& v : room->views) v.camera_id = -1;
        room_destroy_record(room);
        delete room;
        room = nullptr;
    }
    g_current_room_ptr = nullptr;
    chained_map_clear(g_instance_id_map, MAP_DISPOSE_DELETE);
    instance_id_map_init(g_instance_id_map);

    in.s32();  // the slot count, checked already
    g_instance_id_counter = in.s32();
    g_tile_id_counter = in.s32();
    g_rooms_in_play.assign(size_t(slots), nullptr);
    for (int32_t k = 0; k < slots; ++k) {
        if (!in.s32()) continue;
        Room* room = room_init(new Room);
        room_state_read(room, in, k == g_current_room);
        if (const Room* source = room_get(k)) {
            room->name = source->name;
            room->creation_code = source->creation_code;
            room->has_creation_label = source->has_creation_label;
        }
        g_rooms_in_play[size_t(k)] = room;
    }
    // Every room of the game keeps a slot, as entering a room expects.
    if (int32_t(g_rooms_in_play.size()) < room_count()) g_rooms_in_play.resize(size_t(room_count()), nullptr);
    room_set_current(g_rooms_in_play[size_t(g_current_room)]);
    // The drawing size follows the restored room's view ports (or its size).
    room_apply_window_size(g_current_room_ptr);
    for (Instance* i = g_current_room_ptr->active.head; i; i = i->room_next) {
        if (i->id >= 0 && instance_find_by_id(i->id) == i) continue;
        instance_id_map_insert(g_instance_id_map, i->id, i);
        instance_tree_insert(i);
        room_instance_layer_attach(g_current_room_ptr, i);
    }
    instance_tree_rebuild(true);
    // The instance built-ins' cached lists named instances that are gone.
    g_active_snapshot_stale = g_deactivated_snapshot_stale = true;
}

void stream_apply(const uint8_t* bytes, int32_t size, int32_t alignment, Staged& staged)
{
    // The instances' function values, taken back by the instances the saved game restores.
    InstanceFunctions functions;
    instance_functions_collect(functions);
    header_apply(staged.header);
    globals_stage_apply(staged.globals);
    SaveReader in(bytes, size, alignment);
    in.seek(staged.cameras_at);
    g_camera_manager.load_state(in);
    in.seek(staged.rooms_at);
    rooms_apply(in, staged.room_slots);
    virtual_keys_apply(in);
    load_functions_restore(functions);
}

// Deletes the buffer a file load made.
void file_buffer_release()
{
    if (g_load_file_buffer >= 0) buffer_destroy(g_load_file_buffer);
    g_load_file_buffer = -1;
}

// Passes every element on to a buffer and remembers whether any was refused (a buffer that could
// not grow to take it).
class CheckedSink final : public TypedBuffer {
public:
    explicit CheckedSink(Buffer* buffer) : buffer_(buffer) {}
    int32_t write_typed(int32_t type, const ScriptValue* value) override
    {
        const int32_t answer = buffer_->write_typed(type, value);
        if (answer != BUFFER_OK) refused_ = true;
        return answer;
    }
    int32_t read_typed(int32_t type, ScriptValue* out) override { return buffer_->read_typed(type, out); }
    int64_t bytes_left() const override { return buffer_->bytes_left(); }
    bool refused() const { return refused_; }

private:
    Buffer* buffer_;
    bool refused_ = false;
};

// The whole stream, at the buffer's position; false when an element was refused.
bool stream_write(Buffer* buffer)
{
    CheckedSink sink(buffer);
    SaveWriter out(&sink);
    header_write(out);
    globals_write(&sink);
    g_camera_manager.save_state(out);
    out.s32(int32_t(g_rooms_in_play.size()));
    out.s32(g_instance_id_counter);
    out.s32(g_tile_id_counter);
    for (Room* room : g_rooms_in_play) {
        out.s32(room ? 1 : 0);
        if (room) room_state_write(room, out);
    }
    virtual_keys_write(out);
    return !sink.refused();
}

// Writes the stream into `scratch`, a private growing buffer of `buffer`'s alignment, started where
// the alignment falls as it does at the buffer's position: the bytes from `phase` to the scratch's
// position are the bytes the stream takes in `buffer` from its position on, padding included.
// False when there is no memory for that.
bool stream_write_beside(const Buffer* buffer, Buffer& scratch, int64_t& phase)
{
    const int64_t start = std::max(buffer->position, 0);
    phase = (start + buffer->wrap_phase) % buffer->alignment;
    if (scratch.storage_failed) return false;
    scratch.position = int32_t(phase);
    return stream_write(&scratch);
}

// The bytes the stream takes in `buffer` from its position on; -1 when there is no memory to
// measure it.
int64_t stream_size_at(const Buffer* buffer)
{
    Buffer scratch(0, BUFFER_GROW, buffer->alignment);
    int64_t phase = 0;
    if (!stream_write_beside(buffer, scratch, phase)) return -1;
    return int64_t(scratch.position) - phase;
}

// A save has one byte order, the standard one, wherever it is kept: a network-order buffer's own
// typed writes would turn its numbers round (and its reals into whole numbers), and the load,
// which reads the standard order, would find another save or none. The stream is made beside the
// buffer and its bytes copied in at the position, the buffer growing to take them.
bool stream_write_bytes(Buffer* buffer)
{
    Buffer scratch(0, BUFFER_GROW, buffer->alignment);
    int64_t phase = 0;
    if (!stream_write_beside(buffer, scratch, phase)) return false;
    const int64_t start = std::max(buffer->position, 0), n = int64_t(scratch.position) - phase;
    if (start + n > BUFFER_SIZE_LIMIT || (start + n > buffer->size && !buffer->resize(int32_t(start + n))))
        return false;
    if (n > 0) std::memcpy(buffer->data + start, scratch.data + phase, size_t(n));
    buffer->position = int32_t(start + n);
    buffer->mark_used(start + n);
    return true;
}

}  // namespace

bool game_save_to_buffer(int32_t index)
{
    Buffer* buffer = buffer_get(index);
    if (!buffer) {
        g_log_error->print("Saving the game to buffer %d failed: the buffer does not exist\n", index);
        return false;
    }
    const int32_t position = buffer->position, used = buffer->used_size, phase = buffer->wrap_phase;
    if (buffer->type != BUFFER_GROW && buffer->type != BUFFER_NET_ORDER) {
        // A buffer that keeps its size takes the save only when the whole stream lies between its
        // position and its end: a save cut short, or wrapped round onto the buffer's start, could
        // only be found broken when it is loaded. Such a save writes nothing.
        const int64_t needed = stream_size_at(buffer);
        if (needed < 0) {
            g_log_error->print("Saving the game to buffer %d failed: no memory to make the save\n", index);
            return false;
        }
        const int64_t room = std::max<int64_t>(int64_t(buffer->size) - std::max(position, 0), 0);
        if (needed > room) {
            g_log_error->print("Saving the game to buffer %d failed: the save needs %lld bytes and the buffer has "
                               "room for %lld (from its position %d to its end); nothing was written\n",
                               index, static_cast<long long>(needed), static_cast<long long>(room), position);
            return false;
        }
    }
    if (!(buffer->type == BUFFER_NET_ORDER ? stream_write_bytes(buffer) : stream_write(buffer))) {
        // Only a growing buffer gets here: it could not grow to hold the save.
        buffer->position = position;
        buffer->used_size = used;
        buffer->wrap_phase = phase;
        g_log_error->print("Saving the game to buffer %d failed: the buffer cannot grow to hold the save\n", index);
        return false;
    }
    world_debugger_notice(2, "Game saved to buffer %d", index);
    return true;
}

bool game_save_file(const char* name)
{
    if (!name) {
        g_log_error->print("Saving the game: no file name\n");
        return false;
    }
    const int32_t index = buffer_create(GAME_SAVE_BUFFER_SIZE, BUFFER_GROW, 1);
    if (index < 0) {
        g_log_error->print("Saving the game to \"%s\": no buffer could be made\n", name);
        return false;
    }
    const bool made = game_save_to_buffer(index);
    Buffer* buffer = buffer_get(index);
    const std::string path = path_resolve_save(name);
    bool ok = made && !path.empty();
    std::string why = !made ? "the save could not be made" : ok ? "" : "the name is not allowed";
    if (ok) {
        path_create_parent_directories(path.c_str());
        // Written beside the target and renamed over it, so a failed save leaves no partial file.
        ok = file_replace_all(path.c_str(), buffer->data, size_t(buffer->used_size));
        if (!ok) why = std::strerror(errno);
    }
    if (!ok) g_log_error->print("Saving the game to \"%s\" failed: %s\n", name, why.c_str());
    buffer_destroy(index);
    return ok;
}

bool game_load_file(const char* name)
{
    if (!name) {
        g_log_debug->print("Loading a saved game: no file name\n");
        return false;
    }
    if (g_load_file_buffer != -1) {
        g_log_debug->print("Loading a saved game from \"%s\": a file load is already pending\n", name);
        return false;
    }
    std::string path = path_resolve_existing(name);
    if (path.empty()) path = path_resolve_save(name);
    std::vector<uint8_t> bytes;
    // Only a regular file is read: a named pipe would hold the open until a writer comes.
    FILE* f = path.empty() ? nullptr : file_open_regular_for_reading(path.c_str());
    if (!f) {
        g_log_debug->print("Loading a saved game: cannot open \"%s\"\n", path.empty() ? name : path.c_str());
        return false;
    }
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && size <= long(BUFFER_SIZE_LIMIT) && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    if (!ok) {
        g_log_debug->print("Loading a saved game: cannot read \"%s\"\n", path.c_str());
        return false;
    }
    const int32_t index = buffer_create(int32_t(bytes.size()), BUFFER_GROW, 1);
    Buffer* buffer = buffer_get(index);
    if (!buffer) return false;
    if (!bytes.empty()) buffer->write_raw(1, bytes.data(), int32_t(bytes.size()));
    buffer->position = 0;
    if (!game_load_buffer(index)) {
        buffer_destroy(index);  // a refused load deletes only its own buffer
        return false;
    }
    g_load_file_buffer = index;
    return true;
}

bool game_load_buffer(int32_t index)
{
    if (g_load_file_buffer != -1) {
        g_log_debug->print("Loading a saved game: a file load is already pending\n");
        return false;
    }
    if (!buffer_get(index)) {
        g_log_debug->print("Loading a saved game: buffer %d does not exist\n", index);
        return false;
    }
    g_pending_load_buffer = index;
    world_debugger_notice(2, "Game load from buffer %d", index);
    return true;
}

// Checks a saved game's bytes without applying them, for tests; loading checks through stream_check.
bool game_save_check(const uint8_t* bytes, int32_t size, std::string& error)
{
    Staged staged;
    const int32_t version = g_saved_game_version;
    const bool ok = stream_check(bytes, size, 1, staged, error);
    g_saved_game_version = version;
    return ok;
}

bool game_load_pending_apply()
{
    if (g_pending_load_buffer < 0) return false;
    const int32_t index = g_pending_load_buffer;
    g_pending_load_buffer = -1;
    Buffer* buffer = buffer_get(index);
    bool applied = false;
    if (!buffer) {
        g_log_error->print("Loading a saved game: buffer %d no longer exists\n", index);
    } else {
        // A private copy: the checked bytes are the applied bytes.
        const std::vector<uint8_t> bytes(buffer->data, buffer->data + buffer->used_size);
        Staged staged;
        std::string error;
        const int32_t alignment = buffer->alignment;
        if (stream_check(bytes.data(), int32_t(bytes.size()), alignment, staged, error)) {
            stream_apply(bytes.data(), int32_t(bytes.size()), alignment, staged);
            applied = true;
        } else {
            g_log_error->print("Loading a saved game failed: %s; the game goes on unchanged\n", error.c_str());
        }
    }
    file_buffer_release();
    return applied;
}

void game_load_requested()
{
    g_room_request = ROOM_REQUEST_NONE;
    input_clear();
    game_load_file(g_save_file_name.c_str());
}

// Inspection for tests: the version word of the last saved game read.
int32_t saved_game_version() { return g_saved_game_version; }

// A load the previous game of the restart loop queued (its buffers are gone), or a test's.
void game_load_pending_reset()
{
    g_pending_load_buffer = -1;
    file_buffer_release();
}
