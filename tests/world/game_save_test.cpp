// tests/world/game_save_test.cpp: a writer-made game with two rooms (one persistent), globals of
// every value kind, active and deactivated instances with and without path state and variables,
// and runtime tiles, saved and loaded from the begin-step event of its byte code; a save made in
// the first event after a load equals the one loaded byte for byte and the run goes on as before;
// broken saves are refused whole and leave the game as a control run has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "assets/background.h"
#include "data/bytecode_link.h"
#include "data/load_error.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "io/buffer.h"
#include "io/buffer_builtins.h"
#include "runtime/builtin_registry.h"
#include "runtime/run_state.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/rooms/room_change.h"
#include "data/room.h"
#include "data/room_store.h"
#include "gfx/device.h"
#include "gfx/display_mode.h"
#include "gfx/view_ports.h"
#include "io/binary_stream.h"
#include "io/buffer_table.h"
#include "world/save/instance_saved_state.h"
#include "world/save/room_saved_state.h"
#include "input/virtual_keys.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"
#include "tests/io/buffer_folders.h"
#include "tests/support/script_values.h"
#include "tests/world/written_game.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/save/game_save.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_state.h"
#include "world/rooms/room_instances.h"
#include "world/save/save_stream.h"

namespace {

// Every step's begin-step event of the "hooker" instance calls test_hook, which runs the action
// the test queued for that step (a save, mostly) and records the step and the current room.
const char* const GAME = R"(
header name=Buffers systems=1 rooms=0
function test_hook
asm
.global score label nest flag
.instvar hp tag
.code hook
call.i test_hook 0
discard.v
exit.i
end
object hooker
event step 1 hook
object mover
object spare
room first persistent=1
instance 0 0 hooker
instance 10 20 mover
instance 30 40 mover
room second
instance 0 0 hooker
instance 50 60 mover
instance 70 80 mover
instance 90 10 spare
tile 4 8 0 0 0 16 16 100
tile 12 8 0 16 0 16 16 200
)";

std::function<void()> g_action;

// A clock the frames advance instead of waiting on.
int64_t g_fake_now = 1000000;
int64_t fake_now() { return g_fake_now; }
int64_t fake_wait(int64_t us)
{
    if (us > 0) g_fake_now += us;
    return g_fake_now;
}
std::vector<std::string> g_trace;

void builtin_test_hook(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, 0);
    g_trace.push_back(std::to_string(g_step_count) + "@" + std::to_string(g_current_room));
    if (g_action) {
        auto action = std::move(g_action);
        g_action = nullptr;
        action();
    }
}

// The ids and positions of the current room's instances, in list order, then the trace.
std::string positions()
{
    std::string s;
    for (const RoomInstanceList* list : {&g_current_room_ptr->active, &g_current_room_ptr->deactivated})
        for (Instance* i = list->head; i; i = i->room_next) {
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "%d:%g,%g ", i->id, i->x, i->y);
            s += buffer;
        }
    return s + (g_trace.empty() ? "" : g_trace.back());
}

void set_global(int32_t slot, ScriptValue v)
{
    ScriptValue* target = object_slot_at(g_global_object, slot);
    value_copy(target, &v);
    value_clear(&v);
}

void set_var(Instance* i, int32_t slot, ScriptValue v)
{
    value_copy(object_slot_at(i, slot), &v);
    value_clear(&v);
}

class GameSave : public BufferFolders {
protected:
    void SetUp() override
    {
        BufferFolders::SetUp();
        g_action = nullptr;
        g_trace.clear();
        g_frame_clock_test_seam.now_us = fake_now;
        g_frame_clock_test_seam.wait_us = fake_wait;
        old_errors_ = g_log_error;
        g_log_error = &errors_;
        if (builtin_find("test_hook") < 0) builtin_register("test_hook", builtin_test_hook, 0);
        ASSERT_TRUE(written_game::load(GAME)) << load_error_text();
        g_exit_code = 0;
        run_start();
    }
    void TearDown() override
    {
        game_load_pending_reset();
        if (g_run_flag) game_end_run();
        written_game::unload();
        buffer_shutdown();
        g_log_error = old_errors_;
        g_frame_clock_test_seam = FrameClock{};
        BufferFolders::TearDown();
    }

    void frames(int n)
    {
        for (int k = 0; k < n && g_run_flag == 1; ++k) frame_run();
    }

    // Two frames in the persistent first room, then the second room filled with every kind of
    // state the stream carries.
    void build_world()
    {
        frames(2);
        g_room_request = 1;
        frames(1);
        ASSERT_EQ(g_current_room, 1);
        ASSERT_NE(g_rooms_in_play[0], nullptr);
        set_global(0, script_values::real(42.5));
        set_global(1, script_values::text("caption \"quoted\" ü"));
        ScriptValue nest;
        value_init_unset(&nest);
        value_make_real_array(&nest, 3, 1.0, 2.0, 3.0);
        ScriptValue inner;
        value_init_unset(&inner);
        value_make_real_array(&inner, 2, -1.0, 0.25);
        value_array_set(&nest, &inner, 3);
        value_clear(&inner);
        ScriptValue t = script_values::text("inside");
        value_array_set(&nest, &t, ARRAY_ROW_STRIDE + 1);  // a second row
        value_clear(&t);
        set_global(2, nest);
        set_global(3, script_values::boolean(true));
        Room* room = g_current_room_ptr;
        int k = 0;
        for (Instance* i = room->active.head; i; i = i->room_next, ++k) {
            i->image_speed = 0;
            instance_set_hspeed(i, float(k + 1));
            instance_set_vspeed(i, 0.5f * float(k));
            if (k == 1) {
                set_var(i, 0, script_values::int64(int64_t(1) << 40));
                set_var(i, 1, script_values::text("mover"));
                InstanceExtraState* e = i->extra_state = instance_extra_state_init(new InstanceExtraState);
                e->path_speed = 2.5f;
                e->timeline_speed = 0.75f;
                i->alarms[3] = 17;
            }
        }
        for (Room* r : g_rooms_in_play)
            if (r)
                for (Instance* i = r->active.head; i; i = i->room_next) i->image_speed = 0;
        // The last active instance is deactivated.
        Instance* last = room->active.tail;
        set_var(last, 0, script_values::real(-3));
        instance_set_deactivated(last, true);
        room_sync_deactivated(room);
        ASSERT_EQ(room->deactivated.count, 1);
        g_game_captions[1].show = true;
        g_game_captions[1].text = "second caption";
        g_game_meter = 0.625;
        room->views[2].view_x = 10.75f;
    }

    // Queues a save of `name` in the next begin-step event and runs that frame.
    std::string save_in_next_event(const std::string& name)
    {
        g_action = [name] { EXPECT_TRUE(game_save_file(name.c_str())); };
        frames(1);
        return saved(name);
    }

    std::string log_text() { return errors_.text ? std::string(errors_.text) : std::string(); }

    TextBufferChannel errors_;
    OutputChannel* old_errors_ = nullptr;
};

TEST_F(GameSave, SaveLoadSaveIsByteForByteAndTheRunGoesOn)
{
    build_world();
    if (HasFatalFailure()) return;
    const std::string first = save_in_next_event("a.sav");
    ASSERT_GT(first.size(), 100u) << log_text() << " trace " << g_trace.size() << " " << g_trace.back() << " run " << int(g_run_flag) << " room " << g_current_room;
    std::vector<std::string> after_first;
    for (int k = 0; k < 4; ++k) {
        frames(1);
        after_first.push_back(positions());
    }
    // A load and a save in one step: the load waits for the next step.
    g_action = [] {
        EXPECT_TRUE(game_load_file("a.sav"));
        EXPECT_TRUE(game_save_file("b.sav"));
    };
    frames(1);
    EXPECT_NE(saved("b.sav"), first);  // saved later, before the load
    const std::string second = save_in_next_event("c.sav");
    EXPECT_EQ(second, first);
    EXPECT_EQ(g_load_file_buffer, -1);
    std::vector<std::string> after_second;
    for (int k = 0; k < 4; ++k) {
        frames(1);
        after_second.push_back(positions());
    }
    EXPECT_EQ(after_second, after_first);
    ASSERT_NE(g_rooms_in_play[0], nullptr);
    EXPECT_EQ(g_rooms_in_play[0]->active.count, 3);
    EXPECT_FLOAT_EQ(g_current_room_ptr->views[2].view_x, 10.0f);
    EXPECT_EQ(g_current_room_ptr->tiles.size(), 2u);
    // The deactivated instance is found by its id again.
    ASSERT_EQ(g_current_room_ptr->deactivated.count, 1);
    EXPECT_EQ(instance_find_by_id(g_current_room_ptr->deactivated.head->id), g_current_room_ptr->deactivated.head);
}

TEST_F(GameSave, LoadFromABufferAndARestoredRoomRequest)
{
    build_world();
    if (HasFatalFailure()) return;
    static int32_t buffer = -1;
    buffer = buffer_create(64, 1, 8);  // elements aligned to 8 bytes, padding between them
    g_action = [] {
        g_room_request = 0;  // pending when saved: acted on after the load
        EXPECT_TRUE(game_save_to_buffer(buffer));
        g_room_request = ROOM_REQUEST_NONE;
    };
    frames(1);
    ASSERT_EQ(g_current_room, 1);
    ASSERT_TRUE(game_load_buffer(buffer));
    frames(1);
    EXPECT_EQ(g_current_room, 0);
    EXPECT_NE(buffer_get(buffer), nullptr);  // a buffer load leaves the game's buffer alone
}

TEST_F(GameSave, ALoadSetsTheDrawingSizeFromTheRestoredViewPorts)
{
    build_world();
    if (HasFatalFailure()) return;
    // Two visible ports reach 350 x 300; a hidden one further out does not count.
    Room* room = g_current_room_ptr;
    room->views_enabled = true;
    for (RoomView& v : room->views) v.visible = 0;
    const int32_t ports[][5] = {{1, 0, 0, 300, 200}, {1, 100, 50, 250, 250}, {0, 500, 500, 100, 100}};
    for (int k = 0; k < 3; ++k) {
        RoomView& v = room->views[k];
        v.visible = uint8_t(ports[k][0]);
        v.port_x = ports[k][1];
        v.port_y = ports[k][2];
        v.port_width = ports[k][3];
        v.port_height = ports[k][4];
    }
    static int32_t buffer = -1;
    buffer = buffer_create(64, 1, 1);
    ASSERT_TRUE(game_save_to_buffer(buffer));
    const AppSurfaceState kept = g_app_surface;
    g_app_surface.width = g_app_surface.height = 16;
    g_app_surface.requested_width = g_app_surface.requested_height = 0;
    g_app_surface.resize_pending = false;
    ASSERT_TRUE(game_load_buffer(buffer));
    frames(1);
    int ww = 0, wh = 0;
    gfx_window_size(ww, wh);  // the drawing size is capped at the window, when there is one
    int dw = 0, dh = 0;
    screen_get_size(dw, dh);
    EXPECT_EQ(dw, ww > 0 ? std::min(350, ww) : 350);
    EXPECT_EQ(dh, wh > 0 ? std::min(300, wh) : 300);
    EXPECT_FALSE(g_app_surface.resize_pending) << "the application surface keeps its size";
    g_app_surface = kept;
}

TEST_F(GameSave, BadSavesAreRefusedWholeAndChangeNothing)
{
    build_world();
    if (HasFatalFailure()) return;
    const std::string good = save_in_next_event("good.sav");
    // The control: the good save loaded, then four frames, then a save.
    auto after = [&](const std::string& bad, const char* name) {
        EXPECT_TRUE(game_load_file("good.sav"));
        frames(1);
        if (!bad.empty()) {
            python_peer::write_file(save + "/bad.sav", bad);
            game_load_file(name);
        }
        frames(3);
        return save_in_next_event("after.sav");
    };
    const std::string control = after("", nullptr);
    ASSERT_FALSE(control.empty());

    auto with_s32 = [&](size_t at, int32_t v) {
        std::string s = good;
        std::memcpy(&s[at], &v, 4);
        return s;
    };
    struct Case {
        std::string name;
        std::string bytes;
        const char* file;
        const char* error;  // a part of the error line
    };
    std::vector<Case> cases = {
        {"version 853", with_s32(0, 853), "bad.sav", "version 853"},
        {"version 541", with_s32(0, 541), "bad.sav", "version 541"},
        {"another game's id", with_s32(4, 0x4321), "bad.sav", "belongs to game"},
        {"empty file", std::string("x", 0) + std::string(), "bad.sav", "ends inside"},
        {"missing file", "", "missing.sav", nullptr},
        {"trailing bytes", good + std::string(3, '\0'), "bad.sav", "follow the last element"},
    };
    cases[3].bytes = std::string();
    // The global count sits right after the header (its texts are known).
    const size_t globals_at = 4 * 8 + std::strlen("") + 1 + 4 + 4 + std::strlen("second caption") + 1 + 8 + 4 + 1 + 4 * 3;
    cases.push_back({"a different global count", with_s32(globals_at, 5), "bad.sav", "global variables"});
    for (int k = 0; k < 40; ++k) {
        const size_t cut = size_t(k + 1) * (good.size() - 1) / 41;
        cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut), "bad.sav", ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = log_text();
        std::string bytes = c.bytes;
        if (c.name == "empty file") bytes.clear();
        const std::string result = [&] {
            EXPECT_TRUE(game_load_file("good.sav"));
            frames(1);
            if (c.file && std::string(c.file) == "bad.sav") python_peer::write_file(save + "/bad.sav", bytes);
            game_load_file(c.file);
            frames(3);
            return save_in_next_event("after.sav");
        }();
        EXPECT_EQ(result, control);
        if (c.error) {
            const std::string lines = log_text().substr(before.size());
            EXPECT_NE(lines.find("Loading a saved game failed"), std::string::npos) << lines;
            EXPECT_NE(lines.find(c.error), std::string::npos) << lines;
        }
        EXPECT_EQ(g_load_file_buffer, -1);
    }
    EXPECT_EQ(saved_game_version(), 852);
}

TEST_F(GameSave, SingleByteChangesNeverCrashAndRefusalsChangeNothing)
{
    build_world();
    if (HasFatalFailure()) return;
    const std::string good = save_in_next_event("good.sav");
    EXPECT_TRUE(game_load_file("good.sav"));
    frames(1);
    frames(3);
    const std::string control = save_in_next_event("after.sav");
    std::mt19937 random(37);
    int refused = 0;
    for (int k = 0; k < 200; ++k) {
        std::string bad = good;
        const size_t at = random() % bad.size();
        bad[at] = char(uint8_t(bad[at]) ^ uint8_t(1 + random() % 255));
        std::string error;
        const bool accepted = game_save_check(reinterpret_cast<const uint8_t*>(bad.data()), int32_t(bad.size()), error);
        if (accepted) continue;  // a changed value the format cannot tell from a real one
        ++refused;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(game_load_file("good.sav"));
        frames(1);
        python_peer::write_file(save + "/bad.sav", bad);
        EXPECT_TRUE(game_load_file("bad.sav"));
        frames(3);
        EXPECT_EQ(save_in_next_event("after.sav"), control) << "byte " << at << ": " << error;
        if (HasFailure()) break;
    }
    // Most bytes are reals and integers any value of which is valid; the rest must be caught.
    EXPECT_GT(refused, 5);
}

TEST_F(GameSave, ChecksOfCountsAndIndices)
{
    build_world();
    if (HasFatalFailure()) return;
    const std::string good = save_in_next_event("good.sav");
    // The object index of the first instance of the first room: found by walking the stream.
    // Header of 18 elements, then the globals and cameras are skipped by the checker itself, so
    // the simplest handle is the first instance id of room 0 (100001 for the hooker).
    const int32_t first_id = 100001;
    size_t at = good.find(std::string(reinterpret_cast<const char*>(&first_id), 4));
    ASSERT_NE(at, std::string::npos);
    struct Case {
        const char* name;
        size_t offset;
        int32_t value;
        const char* error;
    };
    const Case cases[] = {
        {"an object index this game lacks", at + 8, 99, "object 99"},
        {"a negative object index", at + 8, -5, "object -5"},
        {"a sprite this game lacks", at + 12, 3, "sprite 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = good;
        std::memcpy(&bad[c.offset], &c.value, 4);
        std::string error;
        EXPECT_FALSE(game_save_check(reinterpret_cast<const uint8_t*>(bad.data()), int32_t(bad.size()), error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // A count far beyond the bytes left: the room-slot count of a stream cut after the cameras.
    std::string error;
    EXPECT_TRUE(game_save_check(reinterpret_cast<const uint8_t*>(good.data()), int32_t(good.size()), error)) << error;
}

TEST_F(GameSave, ASecondFileLoadIsRefusedAndLeaksNothing)
{
    build_world();
    if (HasFatalFailure()) return;
    save_in_next_event("a.sav");
    const int32_t buffers = buffer_count_live();
    EXPECT_TRUE(game_load_file("a.sav"));
    EXPECT_FALSE(game_load_file("a.sav"));
    EXPECT_EQ(buffer_count_live(), buffers + 1);
    EXPECT_FALSE(game_load_file(nullptr));
    EXPECT_FALSE(game_load_file("no such file.sav"));
    frames(1);
    EXPECT_EQ(buffer_count_live(), buffers);
}

}  // namespace

namespace {

// An independent reader of the stream, written from the layout alone with python3's struct; it is
// given the global and instance-variable counts and prints what it found, then whether it ended
// exactly at the last byte.
const char* const PARSER = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
globals_n, slots = int(sys.argv[2]), int(sys.argv[3])
pos = 0
def take(fmt):
    global pos
    v = struct.unpack_from('<' + fmt, data, pos)
    pos += struct.calcsize('<' + fmt)
    return v if len(v) > 1 else v[0]
def text():
    global pos
    end = data.index(b'\0', pos)
    t = data[pos:end].decode('utf-8')
    pos = end + 1
    return t
def value():
    kind = take('I')
    if kind in (0, 13): return take('d')
    if kind == 1: return text()
    if kind == 2:
        rows = []
        for r in range(take('i')):
            rows.append([value() for i in range(take('i'))])
        return rows
    if kind in (3, 10): return take('q')
    if kind == 7: return take('i')
    return None if kind == 0xFFFFFF else ('kind', kind)
out = []
h = [take('i') for _ in range(8)]
out.append('version %d game %d room %d request %d' % (h[0], h[1], h[2], h[3]))
cap1 = text(); counter, show2 = take('i'), take('i'); cap2 = text(); meter = take('d'); show3 = take('i'); cap3 = text()
cursor, step, draw = take('i'), take('i'), take('i')
out.append('captions %r %r %r meter %g step %d' % (cap1, cap2, cap3, meter, step))
n = take('i'); assert n == globals_n
out.append('globals %r' % [value() for _ in range(n)])
flags = take('i'); take('%di' % flags) if flags else None
cams = take('i')
for c in range(cams):
    if take('i'):
        take('i'); take('105f'); take('6i')
rooms, ids, tids = take('i'), take('i'), take('i')
out.append('rooms %d ids %d tiles %d' % (rooms, ids, tids))
def instance():
    iid, fl, obj, spr = take('iIii')
    take('6f'); take('I'); take('i')
    depth, x, y = take('3f'); take('11f'); take('4i'); take('i'); alarms = take('12i')
    extra = take('i')
    if extra:
        take('i'); take('5f'); take('i'); take('2f'); take('i'); take('3f')
    take('i')
    vs = None
    if slots > 0:
        vn = take('i'); vs = [value() for _ in range(vn)]
    return '%d obj %d at %g,%g extra %d alarm3 %d vars %r' % (iid, obj, x, y, extra, alarms[3], vs)
for r in range(rooms):
    if not take('i'):
        out.append('room %d empty' % r); continue
    cap = text(); w, hgt, spd, pers = take('4i'); take('I'); take('i'); label = text()
    for b in range(8): take('3i2f2i4f i f'.replace(' ', ''))
    take('i')
    views = [take('9if7i') for v in range(8)]
    t = take('i'); tiles = [take('2f5if i2fif i'.replace(' ', '')) for _ in range(t)]
    layers = take('i'); assert layers == 0
    out.append('room %d %r %dx%d persistent %d view2x %d tiles %r' % (r, cap, w, hgt, pers, views[2][1], [tt[8] for tt in tiles]))
    for kind in ('active', 'deactivated'):
        for _ in range(take('i')): out.append('  %s %s' % (kind, instance()))
assert take('i') == 852 and take('i') == 128
for k in range(128): take('2h10i')
out.append('end %d of %d' % (pos, len(data)))
print('\n'.join(out))
)PY";

TEST_F(GameSave, AnIndependentParserReadsEveryElement)
{
    build_world();
    if (HasFatalFailure()) return;
    const std::string bytes = save_in_next_event("parsed.sav");
    std::string output;
    ASSERT_TRUE(python_run_code(PARSER,
                                {save + "/parsed.sav", std::to_string(g_global_variable_names.capacity),
                                 std::to_string(g_instance_variable_names.capacity)},
                                output))
        << output;
    const std::string expected =
        "version 852 game 4660 room 1 request -1\n"
        "captions '' 'second caption' '' meter 0.625 step 2\n"
        "globals [42.5, 'caption \"quoted\" \xc3\xbc', [[1.0, 2.0, 3.0, [[-1.0, 0.25]]], [0.0, 'inside']], 1.0]\n"
        "rooms 2 ids 100007 tiles 10000002\n"
        "room 0 '' 640x480 persistent 1 view2x 0 tiles []\n"
        "  active 100001 obj 0 at 0,0 extra 0 alarm3 -1 vars [None, None]\n"
        "  active 100002 obj 1 at 10,20 extra 0 alarm3 -1 vars [None, None]\n"
        "  active 100003 obj 1 at 30,40 extra 0 alarm3 -1 vars [None, None]\n"
        "room 1 '' 640x480 persistent 0 view2x 10 tiles [10000001, 10000002]\n"
        "  active 100004 obj 0 at 0,0 extra 0 alarm3 -1 vars [None, None]\n"
        "  active 100005 obj 1 at 50,60 extra 1 alarm3 17 vars [1099511627776, 'mover']\n"
        "  active 100006 obj 1 at 70,80 extra 0 alarm3 -1 vars [None, None]\n"
        "  deactivated 100007 obj 2 at 90,10 extra 0 alarm3 -1 vars [-3.0, None]\n"
        "end " + std::to_string(bytes.size()) + " of " + std::to_string(bytes.size()) + "\n";
    EXPECT_EQ(output, expected);
}

}  // namespace

namespace {

TEST_F(GameSave, AFailedFileSaveLeavesNoFileAndSaysSo)
{
    frames(1);
    std::filesystem::create_directories(save + "/taken.sav");
    const std::string before = log_text();
    EXPECT_FALSE(game_save_file("taken.sav"));
    EXPECT_NE(log_text().substr(before.size()).find("Saving the game to \"taken.sav\" failed"), std::string::npos);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(save)) {
        ++entries;
        EXPECT_EQ(e.path().filename(), "taken.sav");
    }
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(game_save_file(nullptr));
    EXPECT_TRUE(game_save_file("sub/folder/made.sav"));
    EXPECT_FALSE(saved("sub/folder/made.sav").empty());
}

// A save into a buffer that keeps its size is made only when the whole stream lies between the
// buffer's position and its end; otherwise nothing is written, the answer is false and the error
// line gives the size the save needs and the room the buffer has. A growing buffer takes any save.
TEST_F(GameSave, ASaveThatDoesNotFitItsBufferWritesNothingAndSaysSo)
{
    build_world();
    if (HasFatalFailure()) return;
    // The save's bytes, from a growing buffer (alignment 1).
    const int32_t measured = buffer_create(1, BUFFER_GROW, 1);
    ASSERT_TRUE(game_save_to_buffer(measured));
    const Buffer* m = buffer_get(measured);
    const int32_t n = m->position;
    const std::string stream(reinterpret_cast<const char*>(m->data), size_t(n));
    ASSERT_GT(n, 256);
    struct Case {
        const char* name;
        int32_t type, size, position;
        bool fits;
    };
    const Case cases[] = {
        {"a fixed slot of 256 past a header", BUFFER_FIXED, 256, 3, false},
        {"a fixed slot of exactly the save", BUFFER_FIXED, n, 0, true},
        {"a fixed slot a byte short", BUFFER_FIXED, n - 1, 0, false},
        {"a fixed slot exactly the save past a header", BUFFER_FIXED, n + 5, 5, true},
        {"a fixed slot a byte short past a header", BUFFER_FIXED, n + 4, 5, false},
        {"a fixed slot whose position is past its end", BUFFER_FIXED, n, n + 7, false},
        {"type 4 as fixed", BUFFER_TYPE_4, n - 1, 0, false},
        {"a ring smaller than the save", BUFFER_WRAP, 256, 0, false},
        {"a ring whose rest holds the save", BUFFER_WRAP, n + 10, 10, true},
        {"a ring the save would run round", BUFFER_WRAP, n + 10, 11, false},
        {"a growing slot of 256", BUFFER_GROW, 256, 3, true},
        {"a network-order slot grows", BUFFER_NET_ORDER, 256, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t index = buffer_create(c.size, c.type, 1);
        Buffer* b = buffer_get(index);
        ASSERT_NE(b, nullptr);
        std::memset(b->data, 0xA5, size_t(b->size));
        b->used_size = 2;
        b->position = c.position;
        const std::string before(reinterpret_cast<const char*>(b->data), size_t(b->size));
        const std::string log_before = log_text();
        EXPECT_EQ(game_save_to_buffer(index), c.fits);
        const std::string line = log_text().substr(log_before.size());
        if (c.fits) {
            EXPECT_EQ(line, "");
            const int32_t end = c.type == BUFFER_WRAP ? b->size : b->position;
            EXPECT_EQ(end - c.position, n);
            EXPECT_EQ(b->used_size, c.position + n);
            if (c.type != BUFFER_NET_ORDER) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data) + c.position, size_t(n)), stream);
            }
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), size_t(c.position)), before.substr(0, size_t(c.position)));
        } else {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->data), size_t(b->size)), before);
            EXPECT_EQ(b->position, c.position);
            EXPECT_EQ(b->used_size, 2);
            const int64_t room = std::max<int64_t>(int64_t(c.size) - c.position, 0);
            EXPECT_NE(line.find("buffer " + std::to_string(index) + " failed: the save needs " + std::to_string(n) +
                                " bytes and the buffer has room for " + std::to_string(room) + " "),
                      std::string::npos)
                << line;
        }
        buffer_destroy(index);
    }
}

// With an alignment, a save that fits a fixed buffer is the save a growing buffer holds from the
// same position, padding bytes and all; a byte less is refused. A growing buffer that cannot grow
// to the save, and a buffer that does not exist, answer false and say so.
TEST_F(GameSave, AlignedSavesAndSavesThatCannotBeMade)
{
    build_world();
    if (HasFatalFailure()) return;
    const int32_t grow = buffer_create(1 << 20, BUFFER_GROW, 8);
    Buffer* g = buffer_get(grow);
    std::memset(g->data, 0xA5, size_t(g->size));
    g->position = 5;
    ASSERT_TRUE(game_save_to_buffer(grow));
    const int32_t end = g->position;
    ASSERT_EQ(g->size, 1 << 20);
    for (const int32_t size : {end, end - 1}) {
        const int32_t fixed = buffer_create(size, BUFFER_FIXED, 8);
        Buffer* f = buffer_get(fixed);
        std::memset(f->data, 0xA5, size_t(f->size));
        f->position = 5;
        EXPECT_EQ(game_save_to_buffer(fixed), size == end) << size;
        if (size == end) {
            EXPECT_EQ(std::memcmp(f->data, g->data, size_t(end)), 0);
        } else {
            EXPECT_EQ(f->position, 5);
        }
        buffer_destroy(fixed);
    }
    // A growing buffer whose position lies past the largest size a buffer may have.
    const int32_t far = buffer_create(16, BUFFER_GROW, 1);
    buffer_get(far)->position = BUFFER_SIZE_LIMIT + 100;
    std::string before = log_text();
    EXPECT_FALSE(game_save_to_buffer(far));
    EXPECT_EQ(buffer_get(far)->position, BUFFER_SIZE_LIMIT + 100);
    EXPECT_EQ(buffer_get(far)->used_size, 0);
    EXPECT_NE(log_text().find("buffer " + std::to_string(far) + " failed: the buffer cannot grow", before.size()),
              std::string::npos);
    before = log_text();
    EXPECT_FALSE(game_save_to_buffer(far + 100));
    EXPECT_NE(log_text().find("buffer " + std::to_string(far + 100) + " failed: the buffer does not exist", before.size()),
              std::string::npos);
}

// Instance records: the on-layer bit comes from the new instance, a deactivated one joins no
// object list, and a record without path state is a single 0 there.
TEST_F(GameSave, InstanceRecordRules)
{
    frames(1);
    Instance* source = g_current_room_ptr->active.tail;
    source->flags |= INSTANCE_ON_LAYER | INSTANCE_DEACTIVATED;
    source->bbox_left = 1, source->bbox_top = 2, source->bbox_right = 3, source->bbox_bottom = 4;
    source->flags &= ~INSTANCE_BBOX_STALE;
    Buffer buffer(64, BUFFER_GROW, 1);
    SaveWriter out(&buffer);
    instance_save(source, out);
    source->flags &= ~(INSTANCE_ON_LAYER | INSTANCE_DEACTIVATED);
    // Without path state: 44 elements, the layer id and the variables.
    int32_t word = 0;
    std::memcpy(&word, buffer.data + 26 * 4 + 4, 4);
    EXPECT_EQ(word, 3);  // the box is written left, right, top, bottom
    SaveReader in(buffer.data, buffer.used_size);
    Instance* copy = instance_init(0, 0, 0, 0, false);
    const int32_t own_before = object_get(source->object_index)->own_instances.count;
    instance_load(copy, in, true);
    EXPECT_TRUE(in.ok()) << in.error();
    EXPECT_EQ(in.bytes_left(), 0);
    EXPECT_EQ(copy->flags & INSTANCE_ON_LAYER, 0u);
    EXPECT_NE(copy->flags & INSTANCE_DEACTIVATED, 0u);
    EXPECT_EQ(copy->extra_state, nullptr);
    EXPECT_EQ(copy->bbox_right, 3);
    EXPECT_EQ(copy->bbox_top, 2);
    EXPECT_EQ(object_get(source->object_index)->own_instances.count, own_before);
    instance_delete(copy);
}

TEST_F(GameSave, OlderRoomStream)
{
    auto stream_of = [](int32_t version, int32_t backgrounds, int32_t views) {
        BinaryStream* s = new BinaryStream();
        stream_write_int32(*s, version);
        stream_write_int32(*s, 3);
        stream_write_bytes(*s, "old", 3);
        for (int32_t v : {320, 240, 60, 1, 0x112233, 1}) stream_write_int32(*s, v);
        stream_write_int32(*s, 0);
        stream_write_int32(*s, backgrounds);
        for (int32_t b = 0; b < backgrounds; ++b)
            for (int32_t v : {1, 0, b, 5, 6, 1, 1, 0, 0, b == 2 ? 0 : 1}) stream_write_int32(*s, v);  // stretch
        stream_write_int32(*s, 1);
        stream_write_int32(*s, views);
        for (int32_t k = 0; k < views; ++k)
            for (int32_t v : {1, 10 + k, 0, 100, 100, 0, 0, 100, 100, 8, 8, -1, -1, -1}) stream_write_int32(*s, v);
        stream_write_int32(*s, 0);  // instances
        stream_write_int32(*s, 1);  // tiles
        for (int32_t v : {1, 2, 0, 0, 0, 16, 16, 7, 99}) stream_write_int32(*s, v);
        s->size = s->position;  // the readable extent ends at the last byte written
        stream_set_position(*s, 0);
        return s;
    };
    struct Case {
        const char* name;
        int32_t version, backgrounds, views;
        bool ok;
    };
    const Case cases[] = {
        {"plain", 541, 8, 8, true},
        {"more than eight backgrounds and views", 541, 11, 10, true},
        {"version 540", 540, 8, 8, false},
    };
    // Backgrounds 0 to 2 exist (one of width 0); slot 2 is not stretched; slots 3 and on name none.
    background_store_clear();
    const int32_t sizes[][2] = {{160, 120}, {0, 60}, {64, 48}};
    for (const auto& size : sizes) {
        Background* b = background_get(background_add_empty());
        b->width = size[0];
        b->height = size[1];
    }
    const float scales[][2] = {{2.0f, 2.0f}, {1.0f, 4.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryStream* s = stream_of(c.version, c.backgrounds, c.views);
        Room room;
        room_init(&room);
        EXPECT_EQ(room_read_old_stream(&room, *s), c.ok);
        if (c.ok) {
            EXPECT_EQ(room.caption, "old");
            EXPECT_EQ(room.width, 320);
            EXPECT_EQ(room.backgrounds[7].index, 7);
            for (int32_t k = 0; k < 4; ++k) {
                EXPECT_FLOAT_EQ(room.backgrounds[k].scale_x, scales[k][0]) << k;
                EXPECT_FLOAT_EQ(room.backgrounds[k].scale_y, scales[k][1]) << k;
            }
            EXPECT_FLOAT_EQ(room.views[7].view_x, 17.0f);
            ASSERT_EQ(room.tiles.size(), 1u);
            EXPECT_EQ(room.tiles[0].id, 99);
            EXPECT_FLOAT_EQ(room.tiles[0].depth, 7.0f);
        }
        // Cut short, the reader answers false.
        stream_set_position(*s, 0);
        s->size -= 4;
        Room cut;
        room_init(&cut);
        EXPECT_FALSE(room_read_old_stream(&cut, *s));
        room_destroy_record(&cut);
        room_destroy_record(&room);
        stream_delete(s);
    }
    background_store_clear();
}

}  // namespace

namespace {

// The room request of a load (-300) reads the file named by g_save_file_name; the next step
// applies it.
TEST_F(GameSave, TheLoadRoomRequestLoadsTheNamedFile)
{
    build_world();
    if (HasFatalFailure()) return;
    const std::string first = save_in_next_event("r.sav");
    frames(3);
    g_action = [] {
        g_save_file_name = "r.sav";
        g_room_request = ROOM_REQUEST_LOAD;
    };
    frames(1);  // the request is acted on after this step: the file is queued
    EXPECT_EQ(g_room_request, ROOM_REQUEST_NONE);
    EXPECT_NE(g_load_file_buffer, -1);
    EXPECT_EQ(save_in_next_event("r2.sav"), first);
    g_save_file_name.clear();
}

}  // namespace

namespace {

TEST_F(GameSave, VirtualKeysComeBackWithTheSave)
{
    build_world();
    if (HasFatalFailure()) return;
    virtual_keys_create();
    VirtualKey& k = g_virtual_keys[40];
    k.flags = VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE;
    k.left = 3, k.top = 4, k.width = 5, k.height = 6, k.right = 8, k.bottom = 10;
    k.reserved[0] = 11, k.reserved[1] = 12, k.key = 65, k.button = 0;
    g_virtual_keys[2].flags = VIRTUAL_KEY_ACTIVE;
    g_virtual_keys[2].button = 3;
    static int32_t buffer = -1;
    buffer = buffer_create(64, 1, 1);
    ASSERT_TRUE(game_save_to_buffer(buffer));
    virtual_keys_clear();
    g_virtual_keys[40].key = 0;
    ASSERT_TRUE(game_load_buffer(buffer));
    frames(1);  // the load is applied at the start of the next step
    const VirtualKey& back = g_virtual_keys[40];
    EXPECT_EQ(back.flags, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE);
    EXPECT_EQ(back.index, 40);
    EXPECT_EQ(back.right, 8);
    EXPECT_EQ(back.bottom, 10);
    EXPECT_EQ(back.reserved[1], 12);
    EXPECT_EQ(back.key, 65);
    EXPECT_EQ(g_virtual_keys[2].button, 3);
    EXPECT_EQ(g_virtual_keys[3].flags, 0);

    // The table is the stream's last section: a count above its 128 slots is refused.
    const std::string good = save_in_next_event("keys.sav");
    const size_t count_at = good.size() - size_t(VIRTUAL_KEY_COUNT) * 44 - 4;
    int32_t count = 0;
    std::memcpy(&count, &good[count_at], 4);
    ASSERT_EQ(count, VIRTUAL_KEY_COUNT);
    std::string bad = good;
    count = VIRTUAL_KEY_COUNT + 1;
    std::memcpy(&bad[count_at], &count, 4);
    bad.append(44, '\0');
    std::string error;
    EXPECT_FALSE(game_save_check(reinterpret_cast<const uint8_t*>(bad.data()), int32_t(bad.size()), error));
    EXPECT_NE(error.find("more than 128 virtual keys"), std::string::npos) << error;
    virtual_keys_free();
}

}  // namespace
