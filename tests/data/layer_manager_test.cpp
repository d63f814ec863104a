// tests/data/layer_manager_test.cpp: layer records, pools and id maps, and the layer manager: the documented
// cases as a table, and a long random run of layer, element and instance operations checked from outside after
// every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/layer_manager.h"
#include "data/room.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "tests/support/hook_table_scope.h"

namespace {

// A room of the newer systems with instances made and destroyed by the test itself.
class Layers : public ::testing::Test {
public:
    HookTableScope<LayerWorldHooks> layer_world_scope{g_layer_world};
    void SetUp() override
    {
        g_format.new_systems = true;
        room_init(&room);
        instance_id_map_init(g_instance_id_map);
        fixture = this;
        // Mechanism test: the layer world's instance destroy is a fake, as the layer manager is driven
        // without a world.
        g_layer_world.instance_destroy = [](int32_t id) { fixture->destroy(id); };
        saved_debug = g_log_debug;
        g_log_debug = &debug;
    }
    void TearDown() override
    {
        g_log_debug = saved_debug;
        while (!instances.empty()) destroy(instances.begin()->first);
        room_layers_free(&room);
        g_format.new_systems = false;
        fixture = nullptr;
    }

    Instance* make(float depth, bool attach = true)
    {
        const int32_t id = next_id++;
        auto* i = new Instance(0, 0, id, -1, false);
        i->depth = depth;
        instances[id] = i;
        instance_id_map_insert(g_instance_id_map, id, i);
        if (attach) room_instance_layer_attach(&room, i);
        return i;
    }
    void destroy(int32_t id)
    {
        auto it = instances.find(id);
        if (it == instances.end()) return;
        Instance* i = it->second;
        instances.erase(it);
        room_instance_layer_detach(&room, i);
        instance_id_map_remove(g_instance_id_map, id);
        destroyed.push_back(id);
        delete i;
    }
    std::vector<int32_t> depths() const
    {
        std::vector<int32_t> d;
        for (Layer* l = room.layers.head; l; l = l->next) d.push_back(l->depth);
        return d;
    }
    std::vector<Layer*> layers() const
    {
        std::vector<Layer*> out;
        for (Layer* l = room.layers.head; l; l = l->next) out.push_back(l);
        return out;
    }
    LayerElement* sprite()
    {
        return element_pool_take(LAYER_ELEMENT_SPRITE);
    }

    // Everything the manager promises, checked without its help.
    ::testing::AssertionResult consistent() const
    {
        auto fail = [](const std::string& why) { return ::testing::AssertionFailure() << why; };
        int32_t layer_count = 0, element_count = 0, instance_elements = 0;
        std::map<const Instance*, const InstanceElement*> holder;
        const Layer* prev = nullptr;
        for (const Layer* l = room.layers.head; l; prev = l, l = l->next) {
            ++layer_count;
            if (l->prev != prev) return fail("layer links broken at " + std::to_string(l->id));
            if (prev && prev->depth > l->depth) return fail("layers out of depth order at " + std::to_string(l->id));
            if (layer_map_find(&room, l->id) != l) return fail("layer " + std::to_string(l->id) + " not in the map");
            if (l->dynamic && l->elements.count == 0) return fail("empty dynamic layer " + std::to_string(l->id));
            int group = 0, n = 0, instance_n = 0;
            const LayerElement* eprev = nullptr;
            for (const LayerElement* e = l->elements.head; e; eprev = e, e = e->next) {
                ++n;
                if (e->prev != eprev || e->layer != l) return fail("element links broken in layer " + std::to_string(l->id));
                if (element_map_find(&room, e->id) != e) return fail("element " + std::to_string(e->id) + " not in the map");
                int g = 1;
                if (e->kind == LAYER_ELEMENT_INSTANCE) {
                    const auto* ie = static_cast<const InstanceElement*>(e);
                    ++instance_elements;
                    ++instance_n;
                    if (instance_map_find(&room, ie->instance_id) != ie) return fail("instance map misses " + std::to_string(ie->instance_id));
                    g = ie->instance && (ie->instance->flags & INSTANCE_DEACTIVATED) ? 2 : 0;
                    if (ie->instance) {
                        if (holder.count(ie->instance)) return fail("an instance on two elements");
                        holder[ie->instance] = ie;
                    }
                }
                if (g < group) return fail("element groups out of order in layer " + std::to_string(l->id));
                group = g;
            }
            if (l->elements.tail != eprev || n != l->elements.count) return fail("element count or tail wrong");
            if (instance_n != l->elements.instances) return fail("instance element count wrong in layer " + std::to_string(l->id));
            element_count += n;
        }
        if (layer_count != room.layers.count || room.layer_map.count != layer_count) return fail("layer counts differ");
        if (room.element_map.count != element_count) return fail("element map holds " + std::to_string(room.element_map.count) + " of " + std::to_string(element_count));
        if (room.instance_map.count != instance_elements) return fail("instance map count differs");
        for (const auto& [id, inst] : instances) {
            const bool flagged = (inst->flags & INSTANCE_ON_LAYER) != 0;
            auto it = holder.find(inst);
            if (flagged != (it != holder.end())) return fail("flag 0x400 of instance " + std::to_string(id) + " disagrees");
            if (flagged && inst->layer_id != it->second->layer->id) return fail("layer id of instance " + std::to_string(id));
            if (instance_layer_id(&room, id) != (flagged ? inst->layer_id : -1))
                return fail("the layer found for instance " + std::to_string(id) + " is not the one holding it");
        }
        return ::testing::AssertionSuccess();
    }

    static inline Layers* fixture = nullptr;
    Room room;
    std::map<int32_t, Instance*> instances;
    std::vector<int32_t> destroyed;
    int32_t next_id = 100000;
    TextBufferChannel debug;
    OutputChannel* saved_debug = nullptr;
};

TEST_F(Layers, DocumentedCases)
{
    // Layers of depths 100, 0, 100 stand as 0, 100 (first), 100 (second).
    Layer* a = layer_create(&room, 100, "a");
    Layer* b = layer_create(&room, 0, "b");
    Layer* c = layer_create(&room, 100, "c");
    EXPECT_EQ(layers(), (std::vector<Layer*>{b, a, c}));
    EXPECT_EQ(layer_find_by_name(&room, "c"), c);
    EXPECT_EQ(layer_find_by_name(&room, "C"), nullptr);
    EXPECT_EQ(layer_find_by_depth(&room, 100, false), a);
    EXPECT_EQ(layer_find_by_depth(&room, 50, false), nullptr);
    // 50 -> 100 goes after the layers of 100; 150 -> 100 before them.
    Layer* up = layer_create(&room, 50, "up");
    Layer* down = layer_create(&room, 150, "down");
    layer_set_depth(&room, up, 100, false);
    EXPECT_EQ(layers(), (std::vector<Layer*>{b, a, c, up, down}));
    layer_set_depth(&room, down, 100, false);
    EXPECT_EQ(layers(), (std::vector<Layer*>{b, down, a, c, up}));
    EXPECT_TRUE(consistent());
    // Adding by depth without dynamic layers: -1, nothing linked, when no layer has that depth.
    LayerElement* lost = sprite();
    EXPECT_EQ(layer_element_add_by_depth(&room, 77, lost, true, false), -1);
    EXPECT_EQ(lost->layer, nullptr);
    element_pool_give(lost);
    // A non-instance element goes after the leading active instances.
    Instance* i1 = make(0, false);
    layer_add_instance(&room, b, i1);
    EXPECT_EQ(i1->layer_id, b->id);
    LayerElement* s = sprite();
    const int32_t sid = layer_element_add(&room, b, s, true);
    EXPECT_EQ(b->elements.head->next, s);
    // Ids are not reused: a removed element taken again gets a new one.
    layer_element_destroy(&room, sid, true, false);
    LayerElement* again = sprite();
    EXPECT_EQ(layer_element_add(&room, b, again, true), sid + 1);
    EXPECT_EQ(layer_element_find_by_id(&room, sid), nullptr);
    Layer* where = nullptr;
    EXPECT_EQ(layer_element_find_by_id(&room, sid + 1, &where), again);
    EXPECT_EQ(where, b);
    EXPECT_TRUE(consistent());
    // Deactivating moves the instance's element to the tail, reactivating to the head (the refresh
    // itself, called here by hand: the housekeeping and the activation built-ins call it in games).
    Instance* i2 = make(0, false);
    layer_add_instance(&room, b, i2);
    i2->flags |= INSTANCE_DEACTIVATED;
    room_instance_layer_refresh(&room, i2);
    EXPECT_EQ(static_cast<InstanceElement*>(b->elements.tail)->instance, i2);
    EXPECT_TRUE(consistent());
    i2->flags &= ~INSTANCE_DEACTIVATED;
    room_instance_layer_refresh(&room, i2);
    EXPECT_EQ(static_cast<InstanceElement*>(b->elements.head)->instance, i2);
    EXPECT_TRUE(consistent());
}

TEST_F(Layers, InstancesFollowTheirDepth)
{
    Instance* solo = make(10);
    Layer* own = room.layers.head;
    ASSERT_NE(own, nullptr);
    const int32_t own_id = own->id;
    EXPECT_TRUE(own->dynamic);
    EXPECT_EQ(own->depth, 10);
    // 10 -> 10.5: same whole part, nothing moves.
    solo->depth = 10.5f;
    instance_layer_depth_changed(&room, solo);
    EXPECT_EQ(own->depth, 10);
    // Alone on its dynamic layer: a small change moves the layer itself.
    solo->depth = 20;
    instance_layer_depth_changed(&room, solo);
    EXPECT_EQ(layer_find_by_id(&room, solo->layer_id), own);
    EXPECT_EQ(own->depth, 20);
    // Going up to the depth of another dynamic layer merges the two.
    Instance* other = make(40);
    const int32_t other_layer = other->layer_id;
    solo->depth = 40;
    instance_layer_depth_changed(&room, solo);
    EXPECT_EQ(room.layers.count, 1);
    EXPECT_EQ(solo->layer_id, other_layer);
    EXPECT_EQ(layer_find_by_id(&room, own_id), nullptr);
    EXPECT_TRUE(consistent());
    // Sharing a layer: the changed instance leaves it for the dynamic layer of its new depth.
    solo->depth = 30;
    instance_layer_depth_changed(&room, solo);
    EXPECT_NE(solo->layer_id, other_layer);
    EXPECT_EQ(layer_find_by_id(&room, solo->layer_id)->depth, 30);
    EXPECT_EQ(room.layers.count, 2);
    // Going down to the depth of another dynamic layer: the moved layer stands in front and both remain.
    Instance* third = make(25);
    third->depth = 30;  // alone at 25, going up to 30: merged into the layer of 30
    instance_layer_depth_changed(&room, third);
    EXPECT_EQ(room.layers.count, 2);
    EXPECT_EQ(third->layer_id, solo->layer_id);
    Instance* fourth = make(35);
    const int32_t fourth_layer = fourth->layer_id;
    fourth->depth = 30;
    instance_layer_depth_changed(&room, fourth);
    EXPECT_EQ(fourth->layer_id, fourth_layer);
    EXPECT_EQ(room.layers.count, 3);
    std::vector<Layer*> order = layers();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0]->id, fourth_layer);
    EXPECT_EQ(order[0]->depth, 30);
    EXPECT_EQ(order[1]->depth, 30);
    EXPECT_TRUE(consistent());
    // Destroying a layer destroys its instances, but not an element kept by the reserved id.
    Layer* holder = layer_find_by_id(&room, other_layer);
    auto* kept = static_cast<InstanceElement*>(element_pool_take(LAYER_ELEMENT_INSTANCE));
    kept->instance_id = LAYER_INSTANCE_ID_KEPT;
    layer_element_add(&room, holder, kept, false);
    // An element answers for its instance id even while no instance is bound to it.
    EXPECT_EQ(instance_layer_id(&room, LAYER_INSTANCE_ID_KEPT), other_layer);
    EXPECT_EQ(instance_layer_id(&room, 555555), -1);
    EXPECT_EQ(instance_layer_id(nullptr, other->id), -1);
    destroyed.clear();
    const int32_t other_id = other->id;
    layer_destroy(&room, other_layer);
    EXPECT_EQ(destroyed, std::vector<int32_t>{other_id});
    EXPECT_EQ(layer_find_by_id(&room, other_layer), nullptr);
    EXPECT_TRUE(consistent());
}

TEST_F(Layers, DestroyingALayerTwiceWhileItRunsDoesNothing)
{
    Layer* l = layer_create(&room, 5, "l");
    const int32_t id = l->id;
    Instance* a = make(0, false);
    Instance* b = make(0, false);
    layer_add_instance(&room, l, a);
    layer_add_instance(&room, l, b);
    // The destroy event of the first instance asks for the layer again.
    g_layer_world.instance_destroy = [](int32_t i) {
        layer_destroy(&fixture->room, fixture->room.layers.head ? fixture->room.layers.head->id : -1);
        fixture->destroy(i);
    };
    layer_destroy(&room, id);
    EXPECT_EQ(room.layers.count, 0);
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_TRUE(consistent());
}

TEST_F(Layers, PoolsIdsAndMaps)
{
    // A pool refills with its batch, which doubles each time.
    layer_pools_init();
    std::vector<Layer*> taken;
    while (layer_pool_state(0).free_count > 0) taken.push_back(layer_pool_take());
    const LayerPoolState before = layer_pool_state(0);
    taken.push_back(layer_pool_take());
    const LayerPoolState after = layer_pool_state(0);
    EXPECT_EQ(after.made - before.made, before.batch);
    EXPECT_EQ(after.batch, before.batch * 2);
    EXPECT_EQ(layer_pool_state(LAYER_ELEMENT_TILE).initial, 1024);
    EXPECT_EQ(layer_pool_state(LAYER_ELEMENT_INSTANCE).initial, 256);
    for (Layer* l : taken) layer_pool_give(l);
    // Run-time layer ids stay above the file's ids.
    g_layer_id_last = 3;
    g_layer_id_loaded_max = 57;
    EXPECT_EQ(layer_create(&room, 0, nullptr)->id, 58);
    g_layer_id_loaded_max = 100;
    EXPECT_EQ(layer_create(&room, 0, nullptr)->id, 101);
    EXPECT_EQ(layer_create(&room, 0, nullptr)->id, 102);
    // A map past 128 x 0.75 entries doubles before the next insertion and still finds every key.
    LayerIdMap m;
    layer_id_map_init(m, 128);
    std::vector<int32_t> keys;
    std::mt19937 rng(7);
    for (int k = 0; k < 300; ++k) keys.push_back(int32_t(rng() % 2000000) - 1000000);
    keys.push_back(0);
    keys.push_back(-1);
    for (size_t k = 0; k < keys.size(); ++k) {
        if (m.count == 97) {
            EXPECT_EQ(m.capacity, 128);
        }
        layer_id_map_insert(m, keys[k], &keys[k]);
        if (m.count == 98) {
            EXPECT_EQ(m.capacity, 256);
        }
    }
    for (size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(layer_id_map_find(m, keys[k]), &keys[k]);
    layer_id_map_insert(m, keys[5], &keys[6]);  // same key: replaced in place
    EXPECT_EQ(m.count, int32_t(keys.size()));
    EXPECT_EQ(layer_id_map_find(m, keys[5]), &keys[6]);
    for (size_t k = 0; k < keys.size(); k += 2) EXPECT_TRUE(layer_id_map_remove(m, keys[k]));
    for (size_t k = 0; k < keys.size(); ++k)
        EXPECT_EQ(layer_id_map_find(m, keys[k]) != nullptr, k % 2 == 1) << k;
    EXPECT_FALSE(layer_id_map_remove(m, keys[0]));
}

TEST_F(Layers, RandomRunKeepsEveryInvariant)
{
    std::mt19937 rng(35);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const int32_t depth_set[] = {-100, -10, 0, 0, 5, 10, 10, 20, 50, 100, 150, 400};
    auto depth = [&]() { return depth_set[pick(12)]; };
    std::vector<int32_t> named;   // ids of named layers
    std::vector<int32_t> loose;   // ids of elements other than instances
    auto named_layer = [&]() -> Layer* {
        while (!named.empty()) {
            const size_t at = size_t(pick(int(named.size())));
            if (Layer* l = layer_find_by_id(&room, named[at])) return l;
            named.erase(named.begin() + long(at));
        }
        return nullptr;
    };
    auto any_instance = [&]() -> Instance* {
        if (instances.empty()) return nullptr;
        auto it = instances.begin();
        std::advance(it, pick(int(instances.size())));
        return it->second;
    };
    const uint32_t kinds[] = {LAYER_ELEMENT_BACKGROUND, LAYER_ELEMENT_SPRITE, LAYER_ELEMENT_TILEMAP,
                              LAYER_ELEMENT_PARTICLE_SYSTEM, LAYER_ELEMENT_TILE};
    for (int step = 0; step < 20000; ++step) {
        const int op = pick(17);
        switch (op) {
        case 0:
            named.push_back(layer_create(&room, depth(), ("n" + std::to_string(step)).c_str())->id);
            break;
        case 1:
        case 2:
            if (instances.size() < 60) make(float(depth()) + (pick(2) ? 0.5f : 0.0f));
            break;
        case 3:
        case 4:
        case 5:
            if (Instance* i = any_instance()) {
                i->depth = pick(2) ? i->depth + float(pick(21) - 10) : float(depth());
                instance_layer_depth_changed(&room, i);
            }
            break;
        case 6:
            if (Instance* i = any_instance()) {
                i->flags ^= INSTANCE_DEACTIVATED;
                room_instance_layer_refresh(&room, i);
            }
            break;
        case 7:
            if (Layer* l = named_layer()) {
                LayerElement* e = element_pool_take(kinds[pick(5)]);
                loose.push_back(layer_element_add(&room, l, e, true));
            }
            break;
        case 8: {
            LayerElement* e = element_pool_take(kinds[pick(5)]);
            const int32_t id = layer_element_add_by_depth(&room, depth(), e, true, pick(2) == 0);
            if (id < 0) element_pool_give(e);
            else loose.push_back(id);
            break;
        }
        case 9:
            if (!loose.empty()) {
                const size_t at = size_t(pick(int(loose.size())));
                layer_element_destroy(&room, loose[at], true, true);
                loose.erase(loose.begin() + long(at));
            }
            break;
        case 10:
            // Elements move between named layers only: a dynamic layer emptied by a move is left standing.
            if (!loose.empty()) {
                Layer* from = nullptr;
                LayerElement* e = layer_element_find_by_id(&room, loose[size_t(pick(int(loose.size())))], &from);
                Layer* to = named_layer();
                if (e && from && !from->dynamic && to) layer_element_move(&room, e, to);
            }
            break;
        case 11:
            if (Instance* i = any_instance()) {
                if (i->flags & INSTANCE_ON_LAYER) room_instance_layer_detach(&room, i);
                else room_instance_layer_attach(&room, i);
            }
            break;
        case 12:
            if (Instance* i = any_instance(); i && !(i->flags & INSTANCE_ON_LAYER))
                if (Layer* l = named_layer()) layer_add_instance(&room, l, i);
            break;
        case 13:
            if (Layer* l = named_layer()) layer_set_depth(&room, l, depth(), false);
            break;
        case 14:
            if (pick(4) == 0 && room.layers.count > 0) {
                std::vector<Layer*> all = layers();
                layer_destroy(&room, all[size_t(pick(int(all.size())))]->id);
            }
            break;
        case 15:
            if (Instance* i = any_instance()) destroy(i->id);
            break;
        default:
            if (Layer* l = named_layer()) layer_set_name(l, pick(2) ? "renamed" : nullptr);
            break;
        }
        // Elements destroyed with their layers leave the list of loose ids.
        if (step % 64 == 0)
            loose.erase(std::remove_if(loose.begin(), loose.end(),
                                       [&](int32_t id) { return element_map_find(&room, id) == nullptr; }),
                        loose.end());
        ASSERT_TRUE(consistent()) << "after step " << step << " (operation " << op << ")";
    }
}

}  // namespace
