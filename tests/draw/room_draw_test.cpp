// tests/draw/room_draw_test.cpp: the room draw's order of events and passes, its edge cases, and the
// camera cache, on rooms, layers and objects built in memory with a headless device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_hooks.h"
#include "assets/background.h"
#include "assets/shader_store.h"
#include "data/event_code.h"
#include "data/event_map.h"
#include "data/object_definition.h"
#include "data/room.h"
#include "data/layer_manager.h"
#include "data/room_layer.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "draw/camera_cache.h"
#include "draw/particle_draw.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "gfx/builtin_images.h"
#include "draw/room_contents.h"
#include "draw/room_draw.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/pipeline_state.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "gfx/view_ports.h"
#include "diagnostics/debug_overlay.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/text_buffer.h"
#include "runtime/run_state.h"
#include "runtime/world_services.h"
#include "tests/data/load_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tools/datafile/shader_writer.h"
#include "tests/support/hook_table_scope.h"

namespace {

// Both the recording event handler and the hook functions the tests install are lambdas without
// captures, so what they share with the test body has to be static. SetUp empties it, which keeps
// one test's trace out of the next.
struct Trace {
    static inline std::vector<std::string> events;
    static inline std::vector<uint64_t> clears_at;  ///< device clears counted when each handler ran
    // Called after the event has been recorded, so whatever it changes can affect later events but
    // not the entry already in the trace.
    static inline void (*extra)(Instance*, int32_t) = nullptr;
};

class RoomDraw : public GfxFixture {
protected:
    Room room;
    WorldServices saved_services;
    ObjectDefinition object;
    std::vector<Instance*> instances;
    // The tests overwrite entries of this table and TearDown does not put them back by hand,
    // unlike g_world_services; that is left to this scope object.
    HookTableScope<RoomDrawHooks> draw_hooks_scope{g_room_draw_hooks};
    void SetUp() override
    {
        GfxFixture::SetUp();
        room_init(&room);
        room.width = W;
        room.height = H;
        event_map_init(object.events, 16);
        Trace::events.clear();
        Trace::clears_at.clear();
        Trace::extra = nullptr;
        // The events are run by hand here, without the world's event lists: every pass walks the instances.
        // Mechanism test: the draw events are fakes standing in for the world's event lists, so the drawing
        // order is seen directly.
        g_room_draw_hooks.any_handler = nullptr;
        saved_services = g_world_services;
        // Stands in for running an event: it records "instance:event number" and reports success.
        // add() numbers ids from 100001, so taking off 100000 leaves 1 for the first instance
        // added, 2 for the second and so on.
        g_world_services.event_perform = [](Instance* i, ScriptObject*, int32_t type, int32_t number) {
            Trace::events.push_back(std::to_string(i->id - 100000) + ":" + std::to_string(number));
            // Parallel to events: entry k is the clear count as handler k started, read before
            // extra can cause a clear of its own.
            Trace::clears_at.push_back(g_gfx_stats.clears);
            if (Trace::extra) Trace::extra(i, number);
            return true;
        };
        g_format.new_systems = false;
        g_app_surface = AppSurfaceState();
        camera_cache_clear();
    }
    void TearDown() override
    {
        for (Instance* i : instances) {
            // The definition belongs to the fixture or to a test and is shared between instances,
            // so each one is detached from it before being deleted.
            i->object = nullptr;
            instance_delete(i);
        }
        // The list is threaded through the instances themselves, so head and tail point at deleted
        // memory after the loop. They are emptied before room_destroy gets the room.
        room.active = RoomInstanceList{};
        room_destroy(&room);
        g_world_services = saved_services;
        while (g_target_depth > 0) surface_reset_target();
        // Surfaces go only after the loop above has unwound the target stack, so that none is
        // freed while it is still a render target.
        surface_free_all();
        texture_slots_free_all();
        g_app_surface = AppSurfaceState();
        g_format.new_systems = false;
        GfxFixture::TearDown();
    }
    // Gives the shared object an entry for each draw event. What counts is that the key exists:
    // the fake event_perform functions never look at the EventCode.
    void handle(std::initializer_list<int32_t> numbers)
    {
        for (int32_t n : numbers) event_map_insert(object.events, event_key(EVENT_DRAW, n), new EventCode(0));
    }
    /// An instance at a depth, appended to the room's active list (kept sorted by depth ascending).
    Instance* add(float depth)
    {
        // The id is derived from the size before push_back, so instances[k] has id 100001 + k and
        // shows up in the trace as k + 1.
        Instance* i = instance_init(0, 0, 100000 + int32_t(instances.size()) + 1, 0, false);
        i->object = &object;
        i->depth = depth;
        i->flags |= INSTANCE_VISIBLE;
        // Points at the link to be rewritten, either head or the room_next of the instance before.
        // An empty list and an insertion at the front therefore need no case of their own.
        Instance** at = &room.active.head;
        Instance* prev = nullptr;
        // Equal depths are passed over, so a new instance lands behind earlier ones of its depth.
        // Depths 5, -3, 20, 7, 5 added in that order give the list 2, 1, 5, 4, 3.
        while (*at && (*at)->depth <= depth) {
            prev = *at;
            at = &(*at)->room_next;
        }
        // The successor is read from the link before the link is overwritten with the new instance
        // further down.
        i->room_next = *at;
        i->room_prev = prev;
        if (*at) (*at)->room_prev = i;
        else room.active.tail = i;
        *at = i;
        ++room.active.count;
        instances.push_back(i);
        return i;
    }
    // Joins the events, each followed by a space, and empties the list, so an expectation covers
    // only what ran since the previous call. The expected strings need their trailing space.
    // clears_at is left alone.
    static std::string trace()
    {
        std::string s;
        for (const std::string& e : Trace::events) s += e + " ";
        Trace::events.clear();
        return s;
    }
};

// Pre-draw (76), post-draw (77) and the GUI events (74, 64, 75) run once a frame, while begin,
// normal and end (72, 0, 73) repeat for each visible view.
TEST_F(RoomDraw, EventOrderThroughTwoViews)
{
    handle({DRAW_PRE, DRAW_BEGIN, DRAW_NORMAL, DRAW_END, DRAW_POST, DRAW_GUI_BEGIN, DRAW_GUI, DRAW_GUI_END});
    add(0);
    room.views_enabled = 1;
    // The gap between 0 and 3 checks that the loop passes over invisible views instead of stopping
    // at the first one. The two ports split the window into a left and a right half.
    for (int v : {0, 3}) {
        room.views[v].visible = 1;
        room.views[v].port_width = W / 2;
        room.views[v].port_height = H;
        room.views[v].port_x = v == 0 ? 0 : W / 2;
    }
    room_draw(&room);
    EXPECT_EQ(trace(), "1:76 1:72 1:0 1:73 1:72 1:0 1:73 1:77 1:74 1:64 1:75 ");
    // Views enabled but none visible: the view loop draws nothing.
    room.views[0].visible = room.views[3].visible = 0;
    room_draw(&room);
    EXPECT_EQ(trace(), "1:76 1:77 1:74 1:64 1:75 ");
    // With views off, the begin, normal and end events run exactly once, unlike the case above
    // where views are on but none is visible.
    room.views_enabled = 0;
    room_draw(&room);
    EXPECT_EQ(trace(), "1:76 1:72 1:0 1:73 1:77 1:74 1:64 1:75 ");
}

TEST_F(RoomDraw, InstancesDrawFromTheHighestDepthAndInvisibleOnesAreSkipped)
{
    handle({DRAW_NORMAL});
    add(5);
    add(-3);
    add(20);
    Instance* hidden = add(7);
    hidden->flags &= ~INSTANCE_VISIBLE;
    // Shares depth 5 with the first instance and is visible, so the deactivated flag alone keeps
    // it out of the trace.
    add(5)->flags |= INSTANCE_DEACTIVATED;
    // The walk runs from the tail: 3 at depth 20, then 1 at 5, then 2 at -3. Instance 4 at depth 7
    // would have come between 3 and 1 if it were visible.
    room_draw(&room);
    EXPECT_EQ(trace(), "3:0 1:0 2:0 ");
}

TEST_F(RoomDraw, PreDrawClearIsDoneOnceOrOwedUntilPostDraw)
{
    handle({DRAW_PRE, DRAW_POST});
    add(1);
    add(2);
    room.clear_display = 1;
    const uint64_t before = g_gfx_stats.clears;
    room_draw(&room);
    // Two instances with two handlers each: entries 0 and 1 are the pre-draw events, 2 and 3 the
    // post-draw ones.
    ASSERT_EQ(Trace::clears_at.size(), 4u);
    EXPECT_EQ(Trace::clears_at[0], before + 1) << "cleared just before the first handler";
    EXPECT_EQ(Trace::clears_at[1], before + 1) << "and not again before the second";
    trace();
    // No pre-draw handler: the clear is owed until just before the post-draw event.
    ObjectDefinition other;
    // A definition with a post-draw event alone, so that no pre-draw handler exists to trigger the
    // clear.
    event_map_init(other.events, 8);
    event_map_insert(other.events, event_key(EVENT_DRAW, DRAW_POST), new EventCode(0));
    for (Instance* i : instances) i->object = &other;
    Trace::clears_at.clear();
    const uint64_t start = g_gfx_stats.clears;
    room_draw(&room);
    ASSERT_EQ(Trace::clears_at.size(), 2u);
    // The view pass clears once (room colour) and the owed clear comes after it.
    EXPECT_GE(Trace::clears_at[0], start + 2);
    // The instances live until TearDown, but other ends with this test, so they are pointed back
    // at the fixture's object.
    for (Instance* i : instances) i->object = &object;
}

TEST_F(RoomDraw, UnbalancedTargetStackSkipsCopyGuiAndCursor)
{
    handle({DRAW_POST, DRAW_GUI});
    add(0);
    // Static so that the lambda below can read it without a capture.
    static int32_t surface = -1;
    surface = surface_create(8, 8, -1);
    // Pushes a render target in post-draw and leaves it there, so the target stack is one deeper
    // after the event than before it.
    Trace::extra = [](Instance*, int32_t number) {
        if (number == DRAW_POST) surface_set_target(0, surface);
    };
    g_error_shown = 0;
    room_draw(&room);
    EXPECT_EQ(trace(), "1:77 ") << "no GUI event";
    EXPECT_EQ(g_error_shown, 1);
    g_error_shown = 0;
    g_exit_code = 0;
    Trace::extra = nullptr;
    // Pops the stray target. With the hook gone and the error count back at zero, the next frame
    // reaches its GUI event again, which shows that the skip lasts for one frame.
    surface_reset_target();
    room_draw(&room);
    EXPECT_EQ(trace(), "1:77 1:64 ");
}

TEST_F(RoomDraw, LayersDrawLaterEqualDepthLayerFirstAndStopAtDeactivatedInstances)
{
    handle({DRAW_NORMAL, DRAW_BEGIN});
    Layer a, b, c;
    a.depth = b.depth = 10;
    c.depth = -5;
    // Sorted ascending, a new layer after those of equal depth: c, a, b.
    for (Layer* l : {&c, &a, &b}) {
        l->prev = room.layers.tail;
        if (room.layers.tail) room.layers.tail->next = l;
        else room.layers.head = l;
        room.layers.tail = l;
        ++room.layers.count;
    }
    std::vector<InstanceElement> elements(5);
    // Links an element by hand, without the element pool or the room's layer functions. The
    // elements stay owned by the vector, whose size is fixed up front so their addresses hold.
    auto put = [&](Layer& l, InstanceElement& e, Instance* i) {
        e.instance = i;
        e.layer = &l;
        element_list_push_back(l.elements, &e);
    };
    // All instances have depth 0, so the order in the trace can come only from the layers and from
    // the elements' places in them.
    put(a, elements[0], add(0));
    put(b, elements[1], add(0));
    put(c, elements[2], add(0));
    put(c, elements[3], add(0));
    put(c, elements[4], add(0));
    instances[3]->flags |= INSTANCE_DEACTIVATED;
    // The begin events of all layers come before the first normal event. Layer c holds instances
    // 3, 4 and 5; 4 is deactivated, and 5 never draws although it is active.
    room_draw(&room);
    EXPECT_EQ(trace(), "2:72 1:72 3:72 2:0 1:0 3:0 ") << "b before a; the deactivated element ends layer c";
    // The layers and elements are locals of this test, so the room lets go of them before TearDown
    // destroys it.
    room.layers = LayerList{};
}

TEST_F(RoomDraw, LayerDrawEventsFollowWhatEarlierDrawEventsChanged)
{
    // Four instances of one object on a layer: the first one's draw event gives the second another
    // object without a draw event, the third one's takes the draw event from the object. The walk
    // asks again after each: neither the second nor the fourth runs one.
    handle({DRAW_NORMAL});
    static ObjectDefinition other;
    event_map_init(other.events, 8);
    static ObjectDefinition* shared;
    shared = &object;
    static std::vector<Instance*>* all;
    all = &instances;
    Layer layer;
    room.layers.head = room.layers.tail = &layer;
    room.layers.count = 1;
    std::vector<InstanceElement> elements(4);
    for (InstanceElement& e : elements) {
        e.instance = add(0);
        e.layer = &layer;
        element_list_push_back(layer.elements, &e);
    }
    // Runs inside the walk. Instance 1 draws and switches 2 to an object without the event, so 2
    // is skipped; 3 draws and removes the event from the shared map, so 4 finds none. That leaves
    // "1:0 3:0".
    Trace::extra = [](Instance* i, int32_t) {
        if (i == (*all)[0]) (*all)[1]->object = &other;
        if (i == (*all)[2]) event_map_remove(shared->events, event_key(EVENT_DRAW, DRAW_NORMAL));
    };
    const int rect[4] = {0, 0, W, H};
    room_draw_layers(&room, rect);
    EXPECT_EQ(trace(), "1:0 3:0 ");
    // With the event back, every instance of the object runs it again, one after another.
    handle({DRAW_NORMAL});
    instances[1]->object = &object;
    Trace::extra = nullptr;
    room_draw_layers(&room, rect);
    EXPECT_EQ(trace(), "1:0 2:0 3:0 4:0 ");
    room.layers = LayerList{};
    // other is static and outlives the test, so its map is freed by hand, after instance 2 has
    // been given its former object back.
    event_map_free(other.events);
}

TEST_F(RoomDraw, EqualDepthInstanceDrawsBeforeTheTile)
{
    // Each handler flushes first, so a tile drawn since the previous handler shows in the trace
    // before it.
    static int tiles = 0;
    tiles = 0;
    // Counts batches as they are handed on. Nothing but the tile is drawn through a batch between
    // the handlers here, so a batch stands for a tile.
    g_batch_capture_test_seam = [](int, const Texture*, int, const void*, int) { ++tiles; };
    Trace::extra = nullptr;
    g_world_services.event_perform = [](Instance* i, ScriptObject*, int32_t, int32_t number) {
        // Drawing is batched, so a tile drawn before this handler may still be pending. Without
        // the flush it would be recorded too late and the trace would show the wrong order.
        gfx_batch_flush();
        for (; tiles > 0; --tiles) Trace::events.push_back("tile");
        Trace::events.push_back(std::to_string(i->id - 100000) + ":" + std::to_string(number));
        return true;
    };
    static Background tileset;
    std::vector<uint32_t> px(16, 0xFF0000FFu);
    tileset.width = tileset.height = 4;
    tileset.texture_slot = texture_create(4, 4, px.data(), px.size() * 4);
    g_room_background_lookup_test_seam = [](int32_t index) -> Background* { return index == 0 ? &tileset : nullptr; };
    handle({DRAW_NORMAL});
    add(5);
    add(1);
    RuntimeTile tile;
    tile.background = 0;
    tile.width = tile.height = 4;
    tile.depth = 5;
    room.tiles.push_back(tile);
    room_draw(&room);
    gfx_batch_flush();
    // The instance at depth 5 comes first, then the tile at the same depth, then the instance at
    // depth 1.
    EXPECT_EQ(trace(), "1:0 tile 2:0 ");
    // TearDown does not reset the test seams, so they are put back here; background_get is the
    // regular lookup.
    g_batch_capture_test_seam = nullptr;
    g_room_background_lookup_test_seam = background_get;
    texture_free(tileset.texture_slot);
    // The tileset is static and would otherwise keep the number of a freed slot.
    tileset.texture_slot = -1;
}

TEST_F(RoomDraw, OlderMergePlacesParticleSystemsBetweenInstancesAndTiles)
{
    // Instances at 5 and 1, a tile at 5, systems at 5 and 3 (and one not drawn automatically at 4):
    // the instance at 5, the system at 5, the tile, the system at 3, the instance at 1.
    size_t size = 0;
    const uint8_t* table = builtin_images_default(&size);
    builtin_images_set(table, size);
    particles_init();
    particle_textures_init();
    static Background tileset;
    std::vector<uint32_t> px(16, 0xFF0000FFu);
    tileset.width = tileset.height = 4;
    tileset.texture_slot = texture_create(4, 4, px.data(), px.size() * 4);
    g_room_background_lookup_test_seam = [](int32_t index) -> Background* { return index == 0 ? &tileset : nullptr; };
    // Tells batches apart by texture. The first vertex of a particle lies 32 to the left of its
    // position, so a system spawned at x 5 gives a vertex at -27, and adding 32 yields "p5".
    g_batch_capture_test_seam = [](int, const Texture* t, int, const void* v, int count) {
        if (t == particle_shape_texture(2) && count > 0)
            Trace::events.push_back("p" + std::to_string(int(static_cast<const VertexTextured*>(v)[0].x + 32)));
        else if (t == texture_get(tileset.texture_slot))
            Trace::events.push_back("tile");
    };
    g_world_services.event_perform = [](Instance* i, ScriptObject*, int32_t, int32_t) {
        // Pushes pending tiles and particles through the seam before this instance's own entry,
        // which keeps the trace in drawing order.
        gfx_batch_flush();
        Trace::events.push_back(std::to_string(i->id - 100000));
        return true;
    };
    handle({DRAW_NORMAL});
    add(5);
    add(1);
    RuntimeTile tile;
    tile.background = 0;
    tile.width = tile.height = 4;
    tile.depth = 5;
    room.tiles.push_back(tile);
    const int32_t t = particle_type_create();
    particle_type_set_shape(t, 2);
    for (float depth : {3.0f, 5.0f, 4.0f}) {
        const int32_t sys = particle_system_create(-1, true);
        particle_system_set_depth(sys, depth);
        particle_spawn(sys, depth, 10, t, 1);  // the x position names the system in the trace
        // Depth 4 would fall between the tile and the system at 3, so a "p4" in the trace would
        // mean the flag was ignored.
        if (depth == 4.0f) particle_system_set_auto_draw(sys, false);
    }
    room_draw(&room);
    gfx_batch_flush();
    EXPECT_EQ(trace(), "1 p5 tile p3 2 ");
    g_batch_capture_test_seam = nullptr;
    g_room_background_lookup_test_seam = background_get;
    texture_free(tileset.texture_slot);
    tileset.texture_slot = -1;
    particles_free_all();
}

TEST_F(RoomDraw, ParticleSystemsDestroyedByADrawEventOnTheirLayer)
{
    // An instance's draw event destroys the two systems whose elements follow it on the same layer:
    // the walk goes on from the instance's element without touching theirs.
    size_t size = 0;
    const uint8_t* table = builtin_images_default(&size);
    builtin_images_set(table, size);
    particles_init();
    particle_textures_init();
    g_format.new_systems = true;
    static Room* current;
    current = &room;
    const ParticleWorldHooks saved = g_particle_world;
    // Systems are created below by layer id, and both hooks answer with the fixture's room so that
    // the id is looked up among its layers.
    g_world_services.current_room = [] { return current; };
    g_particle_world.layer_room = [] { return current; };
    Layer* layer = layer_create(&room, 0, "fx");
    handle({DRAW_NORMAL});
    Instance* inst = add(0);
    auto* ie = static_cast<InstanceElement*>(element_pool_take(LAYER_ELEMENT_INSTANCE));
    ie->instance_id = inst->id;
    ASSERT_GE(layer_element_add(&room, layer, ie, false), 0);
    // The element is tied to its instance by hand, so the draw walk finds the pointer without
    // having to resolve the id.
    ie->instance = inst;
    ie->bound = 1;
    const int32_t t = particle_type_create();
    static int32_t systems[2];
    for (int32_t& sys : systems) {
        // Creating a system on a layer adds an element behind those already there. The two checks
        // after the loop make sure the instance comes first; otherwise its event would not run
        // ahead of the systems.
        sys = particle_system_create(layer->id, false);
        ASSERT_GE(sys, 0);
        particle_spawn(sys, 10, 10, t, 3);
    }
    ASSERT_EQ(layer->elements.count, 3);
    ASSERT_EQ(layer->elements.head, ie);
    // Destroys both systems while the layer walk still stands on the instance's element, so the
    // elements that were next in line disappear during the walk.
    g_world_services.event_perform = [](Instance*, ScriptObject*, int32_t, int32_t) {
        for (int32_t sys : systems) particle_system_destroy(sys);
        return true;
    };
    const int rect[4] = {0, 0, W, H};
    room_draw_layers(&room, rect);
    EXPECT_FALSE(particle_system_exists(systems[0]));
    EXPECT_FALSE(particle_system_exists(systems[1]));
    EXPECT_EQ(layer->elements.count, 1);
    particles_free_all();
    // TearDown restores g_world_services but not this table.
    g_particle_world = saved;
    // The element goes back to the pool by hand, unlinked first so the layer keeps no pointer to
    // it, and without its instance, which TearDown deletes.
    element_list_unlink(layer->elements, ie);
    ie->instance = nullptr;
    element_pool_give(ie);
}

TEST_F(RoomDraw, LetterboxedCopyKeepsTheAspect)
{
    // A 32 x 16 surface of one colour copied into the 64 x 48 window: 64 x 32, 8 rows down.
    const int32_t s = surface_create(32, 16, -1);
    ASSERT_TRUE(surface_set_target(0, s));
    gfx_clear(0xFF00FF00u, 1.0f, 0, CLEAR_COLOUR);
    ASSERT_TRUE(surface_reset_target());
    // Comes after the target reset, so it colours the window and not the surface. The black shows
    // where the copy did not draw.
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    gpu_set_viewport(0, 0, W, H);
    gpu_set_view_projection(0, 0, W, H, 0);
    app_surface_draw_letterboxed(s, 0, 0, W, H, true, true);
    const auto px = read(0, 0, W, H);
    for (int y = 0; y < H; ++y) {
        const Rgba want = y >= 8 && y < 40 ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 0, 255};
        // The first and last pixel of each row are checked, so a copy that is too narrow fails as
        // well as one that is too short or misplaced.
        EXPECT_EQ(px[size_t(y * W)], want) << "row " << y;
        EXPECT_EQ(px[size_t(y * W + W - 1)], want) << "row " << y;
    }
}

TEST_F(RoomDraw, CameraCacheHitsAndEviction)
{
    Camera* camera = g_camera_manager.create();
    ASSERT_TRUE(camera);
    for (int frame = 0; frame < 17; ++frame) {
        g_frame_counter = uint64_t(frame);
        camera_setup_2d(camera, 10, 20, 64, 48, 0);
    }
    int used = 0;
    // A stamp of -1 marks an empty slot; the comparison adds 1 for each slot in use.
    for (const CameraCacheSlot& s : g_camera_cache) used += s.stamp != -1;
    EXPECT_EQ(used, 1) << "the same rectangle hits the cache after the first frame";
    // A hit renews the stamp, so the entry carries the last frame, 16, and not frame 0 in which it
    // was made.
    EXPECT_EQ(g_camera_cache[0].stamp, 16);
    // Seventeen new rectangles, stamped 100 to 116, are all younger than the entry stamped 16.
    // Pushing that one out requires a cache of at most 17 slots, so a larger cache needs a longer
    // loop.
    for (int k = 0; k < 17; ++k) {
        g_frame_counter = uint64_t(100 + k);
        camera_setup_2d(camera, float(k), 0, 64, 48, 0);
    }
    // The first rectangle had y 20 and the new ones have y 0, so y tells whether the old entry
    // survived.
    for (const CameraCacheSlot& s : g_camera_cache) EXPECT_NE(s.camera.view_y(), 20.0f) << "the oldest entry went first";
    EXPECT_EQ(camera->view_x(), 16.0f);
    g_camera_manager.destroy_camera(camera->id());
    g_frame_counter = 0;
}

// A layer's shader is current while the layer draws and while its scripts run, in the room draw
// and in the layer-wise event passes, and is reset after it; a layer without one draws with none.
// Sprite elements of every kind are drawn without a word on the debug channel.
TEST_F(RoomDraw, LayerShadersAreSetAroundTheirLayers)
{
    datafile::ShaderDesc tint;
    tint.name = "tint";
    // Text that is no valid shader, next to the real GLSL vertex and fragment sources in entries 2
    // and 3. Picking the wrong entry would not compile.
    tint.sources[0] = "other target";
    tint.sources[2] = "#version 330 core\nin vec3 in_position;\nvoid main() { gl_Position = vec4(in_position, 1.0); }\n";
    tint.sources[3] = "#version 330 core\nout vec4 o_colour;\nvoid main() { o_colour = vec4(1.0); }\n";
    tint.attributes = {"in_position"};
    datafile::GameDesc desc;
    desc.header->format_version = 17;
    std::vector<uint8_t> bytes = datafile::build_with_shaders(desc, {tint});
    asset_hooks_install();
    g_link_resolver_test_seam = link_resolver_default();
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    // The layer below names its shader by index 0, so the index is checked here first.
    ASSERT_EQ(shader_find("tint"), 0);

    static std::vector<std::string> seen;
    seen.clear();
    // Records "script:event number:shader", with "none" when no shader is current at the moment
    // the script runs.
    g_room_draw_hooks.run_script = [](int32_t script, ScriptObject*) {
        seen.push_back(std::to_string(script) + ":" + std::to_string(g_event_context.number) + ":" +
                       (g_shader_current ? g_shader_current->name : "none"));
    };
    TextBufferChannel channel;
    text_builder_init(channel);
    OutputChannel* saved = g_log_debug;
    // Debug output goes to a local buffer so that it can be searched afterwards. The former
    // channel is put back right after the draw, before the local one ends.
    g_log_debug = &channel;
    Layer shaded, plain;
    shaded.shader = 0;
    shaded.begin_script = 1;
    shaded.end_script = 2;
    shaded.depth = 10;
    // No shader is assigned here, so script 3 must see "none" even though it runs after a shaded
    // layer.
    plain.begin_script = 3;
    plain.depth = 0;
    // Walked from the tail: the shaded layer (deeper) first.
    room.layers.head = &plain;
    room.layers.tail = &shaded;
    plain.next = &shaded;
    shaded.prev = &plain;
    room.layers.count = 2;
    SpriteElement skeleton;
    skeleton.sprite = sprite_add_empty();
    sprite_get(skeleton.sprite)->kind = SPRITE_SKELETON;
    skeleton.layer = &shaded;
    shaded.elements.head = shaded.elements.tail = &skeleton;
    shaded.elements.count = 1;
    g_format.new_systems = true;
    room_draw(&room);
    g_log_debug = saved;
    EXPECT_EQ(g_shader_current, nullptr) << "reset after the last shaded layer";
    const std::vector<std::string> draw_pass = {"1:0:tint", "2:0:tint", "3:0:none"};
    // Holds the position plus one, so that 0 can mean not found even when the match is at the very
    // start.
    size_t at = 0;
    // Written as k + 2 < size because size is unsigned: with fewer than three entries, size - 2
    // would wrap round.
    for (size_t k = 0; k + 2 < seen.size() && at == 0; ++k)
        if (std::vector<std::string>(seen.begin() + long(k), seen.begin() + long(k) + 3) == draw_pass) at = k + 1;
    EXPECT_NE(at, 0u) << "the draw pass runs the scripts with the layer's shader";
    size_t passes = 0;
    for (const std::string& e : seen) {
        // The script numbers have one digit, so the first character identifies the script: 1 and 2
        // belong to the shaded layer, 3 to the plain one.
        const bool shaded_script = e[0] == '1' || e[0] == '2';
        EXPECT_EQ(e.substr(e.rfind(':') + 1), shaded_script ? "tint" : "none") << e;
        // Script 1 begins the shaded layer, so its entries count how often that layer was walked.
        // A count of one would mean the draw pass alone.
        passes += e[0] == '1';
    }
    EXPECT_GT(passes, 1u) << "the event passes walk the layers too";
    const std::string text = channel.text ? channel.text : "";
    // Any message containing "not" fails the test, and the captured text is printed with the
    // failure.
    EXPECT_EQ(text.find("not"), std::string::npos) << text;
    // The layers and the sprite element are locals, so the room and the layer drop them before
    // they go out of scope.
    room.layers = LayerList{};
    shaded.elements = {};
    sprite_store_delete_all();
    shader_store_clear();
}

}  // namespace
