// data/layer_manager.cpp: a room's layers in depth order, the elements on them, and instances kept consistent
// with their layer elements.
#include "data/layer_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/room.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"

namespace {

// The flag decides whether an instance is on a layer; its layer id alone does not, since an
// instance can carry the id of a layer it has yet to be attached to.
bool on_layer(const Instance* i) { return (i->flags & INSTANCE_ON_LAYER) != 0; }
bool deactivated(const Instance* i) { return (i->flags & INSTANCE_DEACTIVATED) != 0; }

// Clears flag and id together, so that no instance off a layer keeps the id of one that may since
// have gone back to the pool.
void instance_off_layer(Instance* i)
{
    i->flags &= ~INSTANCE_ON_LAYER;
    i->layer_id = -1;
}

InstanceElement* as_instance(LayerElement* e)
{
    return e && e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<InstanceElement*>(e) : nullptr;
}

// 0: instance elements of active (or unbound) instances, 1: other elements, 2: instance elements of
// deactivated instances; a layer's list is ordered by this.
int element_group(LayerElement* e)
{
    // An unbound instance element counts as active, because there is no instance whose flag could
    // be read.
    const InstanceElement* ie = as_instance(e);
    if (!ie) return 1;
    return ie->instance && deactivated(ie->instance) ? 2 : 0;
}

void layer_link_after(Room* room, Layer* layer, Layer* at)
{
    layer_link_before(room, layer, at ? at->next : room->layers.head);
}

// The copy comes from malloc because layer_set_name releases names with free. The size includes
// the terminator: "sky" takes 4 bytes.
char* text_copy(const char* s)
{
    if (!s) return nullptr;
    const size_t n = std::strlen(s) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    std::memcpy(out, s, n);
    return out;
}

// Orders a layer's list into its three groups, keeping the order within each.
void layer_regroup(Layer* layer)
{
    // Elements are dealt into three lists by group and joined again. With a background b, active
    // instances a1 and a2 and a deactivated d, the list b, a1, d, a2 becomes a1, a2, b, d.
    LayerElementList groups[3];
    for (LayerElement* e = layer->elements.head; e;) {
        // The next link is read first, because pushing the element onto another list rewrites its
        // links.
        LayerElement* next = e->next;
        element_list_push_back(groups[element_group(e)], e);
        e = next;
    }
    layer->elements = LayerElementList{};
    for (LayerElementList& g : groups)
        for (LayerElement* e = g.head; e;) {
            LayerElement* next = e->next;
            element_list_push_back(layer->elements, e);
            e = next;
        }
}

// Takes an instance element out of its layer and the room's maps and returns it to its pool.
void instance_element_drop(Room* room, Layer* layer, InstanceElement* e)
{
    element_map_remove(room, e->id);
    // The map entry goes only if it names this very element; another element may be registered
    // under the same instance id.
    if (instance_map_find(room, e->instance_id) == e) instance_map_remove(room, e->instance_id);
    element_list_unlink(layer->elements, e);
    // The one-entry cache must not outlive the element, or a later lookup by id would return
    // pooled memory.
    if (room->element_cache == e) room->element_cache = nullptr;
    element_pool_give(e);
}

// May return the layer to its pool, so callers do this last and do not touch the layer afterwards.
void drop_if_empty_dynamic(Room* room, Layer* layer)
{
    if (layer->dynamic && layer->elements.count == 0) layer_destroy(room, layer->id);
}

// Ties the element to the live instance with its instance id and removes any other element that
// instance already has on its layer, so that one instance is not held by two elements.
void layer_instance_element_bind(Room* room, Layer* layer, InstanceElement* ie)
{
    Instance* inst = instance_find_by_id(ie->instance_id);
    // Without a live instance the element stays unbound in its layer; layer_add_instance can claim
    // it once an instance with that id arrives.
    if (!inst) return;
    if (on_layer(inst) && inst->layer_id != -1) {
        if (Layer* old = layer_find_by_id(room, inst->layer_id))
            for (LayerElement* e = old->elements.head; e; e = e->next) {
                InstanceElement* other = as_instance(e);
                if (other && other != ie && other->instance == inst) {
                    element_map_remove(room, other->id);
                    if (room->element_cache == other) room->element_cache = nullptr;
                    element_list_unlink(old->elements, other);
                    element_pool_give(other);
                    break;
                }
            }
    }
    ie->instance = inst;
    inst->flags |= INSTANCE_ON_LAYER;
    // The layer the element is linked into takes precedence over the argument.
    inst->layer_id = (ie->layer ? ie->layer : layer)->id;
    ie->bound = 1;
}

}  // namespace

// Touches only the list. The layer map still finds the layer, so layer_set_depth can unlink and
// relink without registering it again, while layer_destroy has to remove the map entry itself.
void layer_unlink(Room* room, Layer* layer)
{
    if (layer->prev) layer->prev->next = layer->next;
    else room->layers.head = layer->next;
    if (layer->next) layer->next->prev = layer->prev;
    else room->layers.tail = layer->prev;
    layer->next = layer->prev = nullptr;
    --room->layers.count;
}

// Links `layer` before `at` (null: at the tail).
void layer_link_before(Room* room, Layer* layer, Layer* at)
{
    layer->next = at;
    layer->prev = at ? at->prev : room->layers.tail;
    if (layer->prev) layer->prev->next = layer;
    else room->layers.head = layer;
    if (at) at->prev = layer;
    else room->layers.tail = layer;
    ++room->layers.count;
}

// ---- Layers ----

int32_t layer_id_next()
{
    // Continues from the larger of the two counters. If the last id handed out is 7 and the
    // highest loaded one is 12, this gives 13, and the next call 14.
    const int32_t top = g_layer_id_last > g_layer_id_loaded_max ? g_layer_id_last : g_layer_id_loaded_max;
    g_layer_id_last = top + 1;
    return g_layer_id_last;
}

Layer* layer_create(Room* room, int32_t depth, const char* name)
{
    if (!room) return nullptr;
    Layer* layer = layer_pool_take();
    layer->id = layer_id_next();
    layer->depth = depth;
    layer->dynamic = 0;
    layer->name = text_copy(name);
    // Id and depth must be set by now: the insertion sorts by depth and enters the layer in the
    // map under its id.
    layer_insert(room, layer);
    return layer;
}

Layer* layer_create_dynamic(Room* room, int32_t depth)
{
    Layer* layer = layer_create(room, depth, nullptr);
    if (layer) layer->dynamic = 1;
    return layer;
}

void layer_insert(Room* room, Layer* layer)
{
    if (!room || !layer) return;
    // The test is <=, so a new layer follows its equals: among depths 0, 100, 100, 200 a new 100
    // lands just before the 200. If no layer is deeper, the walk ends on null, which links at the
    // tail.
    Layer* at = room->layers.head;
    while (at && at->depth <= layer->depth) at = at->next;
    layer_link_before(room, layer, at);
    layer_map_insert(room, layer);
}

Layer* layer_find_by_id(const Room* room, int32_t id) { return room ? layer_map_find(room, id) : nullptr; }

Layer* layer_find_by_name(const Room* room, const char* name)
{
    if (!room || !name) return nullptr;
    for (Layer* l = room->layers.head; l; l = l->next)
        if (l->name && std::strcmp(l->name, name) == 0) return l;
    return nullptr;
}

Layer* layer_find_by_depth(const Room* room, int32_t depth, bool dynamic_only)
{
    if (!room) return nullptr;
    for (Layer* l = room->layers.head; l; l = l->next) {
        if (l->depth == depth && (!dynamic_only || l->dynamic)) return l;
        // The list ascends by depth, so nothing after a deeper layer can match.
        if (l->depth > depth) return nullptr;
    }
    return nullptr;
}

// The depth is changed first, then the layer is relinked only if its neighbours no longer fit.
// After a merge the layer passed in is back in its pool, so callers must not use it again.
void layer_set_depth(Room* room, Layer* layer, int32_t depth, bool merge)
{
    if (!room || !layer || layer->depth == depth) return;
    const int32_t old = layer->depth;
    layer->depth = depth;
    if (depth < old) {
        // Walks back to the nearest layer with a smaller depth and links behind it. In 0, 50, 100,
        // 200, moving the 200 to 50 stops at 0, so the moved layer goes ahead of the existing 50.
        // With no smaller depth it becomes the head.
        Layer* found = layer->prev;
        while (found && found->depth >= depth) found = found->prev;
        if (found && found == layer->prev) return;
        layer_unlink(room, layer);
        layer_link_after(room, layer, found);
        return;
    }
    for (Layer* l = layer->next; l; l = l->next) {
        if (l->depth > depth) {
            // The next layer is already deeper, so the order holds and nothing has to move.
            if (l == layer->next) return;
            layer_unlink(room, layer);
            layer_link_before(room, layer, l);
            return;
        }
        if (l->depth == depth && merge && l->dynamic && layer->dynamic) {
            // Merge: the moving layer's elements join that layer, which then orders its list again.
            for (LayerElement* e = layer->elements.head; e;) {
                LayerElement* next = e->next;
                e->layer = l;
                // Bound instances must follow to the surviving layer's id, as the old id leaves
                // the map below. The element map needs no change, because the elements keep their
                // ids.
                if (InstanceElement* ie = as_instance(e); ie && ie->instance) ie->instance->layer_id = l->id;
                element_list_push_back(l->elements, e);
                e = next;
            }
            // The elements now belong to the other list, so the old layer must be emptied before
            // it is pooled.
            layer->elements = LayerElementList{};
            // Appending put the moved active instances behind the other layer's backgrounds and
            // deactivated instances; regrouping restores the order.
            layer_regroup(l);
            layer_unlink(room, layer);
            layer_map_remove(room, layer->id);
            layer_pool_give(layer);
            return;
        }
    }
    // No deeper layer was found and no merge took place, so the layer goes to the tail.
    layer_unlink(room, layer);
    layer_link_before(room, layer, nullptr);
}

void layer_set_name(Layer* layer, const char* name)
{
    if (!layer) return;
    // A name read from the data file points into the file's image and was not allocated on its
    // own; only names outside it are freed.
    if (layer->name && !data_file_contains(layer->name)) std::free(layer->name);
    layer->name = text_copy(name);
}

void layer_destroy(Room* room, int32_t id)
{
    Layer* layer = layer_find_by_id(room, id);
    if (!layer || layer->destroying) return;
    // Destroying an instance below can lead back here for the same layer. The mark makes such a
    // nested call return, so the layer is unlinked and pooled once.
    layer->destroying = 1;
    while (layer->elements.head) layer_element_remove(room, layer, layer->elements.head, true);
    layer_unlink(room, layer);
    layer_map_remove(room, layer->id);
    layer->destroying = 0;
    layer_pool_give(layer);
}

// ---- Elements ----

int32_t layer_element_add(Room* room, Layer* layer, LayerElement* element, bool bind)
{
    if (!room || !layer || !element) return -1;
    // The id is needed before linking, which enters the element in the room's map under it.
    // Binding comes last because it reads the layer that linking stores.
    element->id = g_layer_element_id_next++;
    layer_element_link(room, layer, element, false);
    if (bind) layer_element_bind(room, layer, element);
    return element->id;
}

int32_t layer_element_add_by_depth(Room* room, int32_t depth, LayerElement* element, bool bind, bool dynamic)
{
    if (!room || !element) return -1;
    // With `dynamic` set, an ordinary layer of the same depth is passed over and a dynamic one is
    // made beside it.
    Layer* layer = layer_find_by_depth(room, depth, dynamic);
    if (!layer) {
        if (!dynamic) return -1;
        layer = layer_create_dynamic(room, depth);
    }
    return layer_element_add(room, layer, element, bind);
}

// Places the element in the list and enters it in the maps, but does not bind it. Without `append`
// an instance element goes to the front whatever its state, so callers with a deactivated instance
// append or refresh afterwards.
void layer_element_link(Room* room, Layer* layer, LayerElement* element, bool append)
{
    if (!room || !layer || !element) return;
    if (append) {
        element_list_push_back(layer->elements, element);
    } else if (element->kind == LAYER_ELEMENT_INSTANCE) {
        element_list_push_front(layer->elements, element);
    } else {
        LayerElement* last = nullptr;
        for (LayerElement* e = layer->elements.head; e; e = e->next) {
            const InstanceElement* ie = as_instance(e);
            // Steps over the leading bound, active instances; the new element goes right behind
            // the last of them.
            if (!ie || !ie->bound || !ie->instance || deactivated(ie->instance)) break;
            last = e;
        }
        element_list_insert_after(layer->elements, last, element);
    }
    element->layer = layer;
    element_map_insert(room, element);
    if (InstanceElement* ie = as_instance(element)) instance_map_insert(room, ie->instance_id, ie);
}

void layer_element_bind(Room* room, Layer* layer, LayerElement* element)
{
    if (!element || element->bound) return;
    if (InstanceElement* ie = as_instance(element)) layer_instance_element_bind(room, layer, ie);
    else element->bound = 1;
}

// The element stays in its list and in the maps and keeps its instance id, so it can be bound
// again later.
void layer_element_unbind(LayerElement* element)
{
    if (!element) return;
    if (InstanceElement* ie = as_instance(element); ie && ie->instance) {
        instance_off_layer(ie->instance);
        ie->instance = nullptr;
    }
    element->bound = 0;
}

LayerElement* layer_element_find_by_id(Room* room, int32_t id, Layer** out_layer)
{
    LayerElement* e = nullptr;
    if (room) {
        if (room->element_cache && room->element_cache->id == id) {
            e = room->element_cache;
        } else {
            e = element_map_find(room, id);
            // Only hits are cached; a failed lookup leaves the earlier entry in place.
            if (e) room->element_cache = e;
        }
    }
    // The output is written on a miss too, as null, so callers can test the layer without setting
    // it first.
    if (out_layer) *out_layer = e ? e->layer : nullptr;
    return e;
}

LayerElement* layer_element_find_in_layer(const Layer* layer, int32_t id)
{
    if (!layer) return nullptr;
    for (LayerElement* e = layer->elements.head; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

LayerElement* layer_element_find_by_name(const Layer* layer, const char* name)
{
    if (!layer || !name) return nullptr;
    for (LayerElement* e = layer->elements.head; e; e = e->next)
        if (e->name && std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}

void layer_element_remove(Room* room, Layer* layer, LayerElement* element, bool destroy_instance)
{
    if (!room || !layer || !element) return;
    element_map_remove(room, element->id);
    if (room->element_cache == element) room->element_cache = nullptr;
    layer_element_unbind(element);
    switch (element->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* b = static_cast<BackgroundElement*>(element);
        delete b->data;
        b->data = nullptr;
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* ie = static_cast<InstanceElement*>(element);
        // Unbinding cleared the instance pointer but not the instance id, which is still the key
        // here.
        if (instance_map_find(room, ie->instance_id) == ie) instance_map_remove(room, ie->instance_id);
        if (destroy_instance && ie->instance_id != LAYER_INSTANCE_ID_KEPT) {
            // The id is copied and the element fully removed before the instance is destroyed, so
            // code run by the destruction no longer finds this element and nothing reads it after
            // it is pooled.
            const int32_t id = ie->instance_id;
            element_list_unlink(layer->elements, element);
            element_pool_give(element);
            g_layer_world.instance_destroy(id);
            return;
        }
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* t = static_cast<TilemapElement*>(element);
        // Cells inside the data file's image are not separate allocations and must not be freed.
        if (t->cells && !data_file_contains(t->cells)) std::free(t->cells);
        t->cells = nullptr;
        break;
    }
    default: break;
    }
    element_list_unlink(layer->elements, element);
    element_pool_give(element);
}

void layer_element_destroy(Room* room, int32_t id, bool drop_empty_dynamic, bool destroy_instance)
{
    Layer* layer = nullptr;
    LayerElement* e = layer_element_find_by_id(room, id, &layer);
    if (!e || !layer) return;
    layer_element_remove(room, layer, e, destroy_instance);
    if (drop_empty_dynamic) drop_if_empty_dynamic(room, layer);
}

void layer_element_move(Room* room, LayerElement* element, Layer* target)
{
    if (!room || !element || !target || element->layer == target) return;
    if (element->layer) element_list_unlink(element->layer->elements, element);
    InstanceElement* ie = as_instance(element);
    if (ie && ie->instance) {
        ie->instance->layer_id = target->id;
        ie->instance->flags |= INSTANCE_ON_LAYER;
    }
    layer_element_link(room, target, element, false);
    // Linking put the element at the front; this sends it to the tail if its instance is
    // deactivated.
    if (ie && ie->instance) room_instance_layer_refresh(room, ie->instance);
}

// ---- Instances ----

void room_instance_layer_attach(Room* room, Instance* instance)
{
    if (!g_format.new_systems || !room || !instance || on_layer(instance)) return;
    // The home is chosen in three steps: the layer named by the instance's own id, then the layer
    // of an unbound element waiting for this instance, then a dynamic layer of its depth, made if
    // missing.
    Layer* layer = instance->layer_id != -1 ? layer_find_by_id(room, instance->layer_id) : nullptr;
    // A room's instance layer may already hold an unbound element for this instance id (rooms read
    // from the file): that layer is its home, and no dynamic layer is made for its depth.
    if (!layer)
        if (const InstanceElement* e = instance_map_find(room, instance->id); e && !e->instance) layer = e->layer;
    if (!layer) {
        // The fraction is cut towards zero: depth 5.7 looks for layer 5, and -5.7 for -5.
        const int32_t depth = int32_t(instance->depth);
        layer = layer_find_by_depth(room, depth, true);
        if (!layer) layer = layer_create_dynamic(room, depth);
    }
    layer_add_instance(room, layer, instance);
}

void layer_add_instance(Room* room, Layer* layer, Instance* instance)
{
    if (!room || !layer || !instance || on_layer(instance)) return;
    InstanceElement* e = instance_map_find(room, instance->id);
    // A bound element means the instance is already placed; a second one would break the rule of
    // one element per instance.
    if (e && e->instance) {
        g_log_debug->print("Instance %d already has a layer element\n", instance->id);
        return;
    }
    const bool reused = e != nullptr;
    if (!e) {
        e = static_cast<InstanceElement*>(element_pool_take(LAYER_ELEMENT_INSTANCE));
        e->id = g_layer_element_id_next++;
        e->instance_id = instance->id;
    }
    // A waiting element keeps its place, so its own layer wins over the one passed in, and the
    // instance takes its id and depth from there.
    Layer* holder = reused && e->layer ? e->layer : layer;
    e->instance = instance;
    instance->flags |= INSTANCE_ON_LAYER;
    instance->layer_id = holder->id;
    instance->depth = float(holder->depth);
    e->bound = 1;
    // A new element is linked at the tail if its instance is deactivated, otherwise at the head. A
    // reused one is already linked and moves only when deactivated; the refresh relies on the
    // layer flag set above.
    if (!reused) layer_element_link(room, layer, e, deactivated(instance));
    else if (deactivated(instance)) room_instance_layer_refresh(room, instance);
}

void room_instance_layer_detach(Room* room, Instance* instance)
{
    if (!room || !instance || !on_layer(instance)) return;
    if (Layer* layer = layer_find_by_id(room, instance->layer_id)) room_instance_layer_detach_from(room, layer, instance);
    else instance_off_layer(instance);
}

void room_instance_layer_detach_from(Room* room, Layer* layer, Instance* instance)
{
    if (!room || !layer || !instance) return;
    InstanceElement* e = instance_map_find(room, instance->id);
    if (!e) return;
    if (e->layer != layer) {
        g_log_debug->print("Instance %d is not on layer %d\n", instance->id, layer->id);
        return;
    }
    instance_element_drop(room, layer, e);
    instance_off_layer(instance);
    // Runs after the instance has let go of the layer, because the layer may be destroyed here.
    drop_if_empty_dynamic(room, layer);
}

// Works from the id alone and neither reads nor changes an Instance.
void layer_instance_element_destroy(Room* room, Layer* layer, int32_t instance_id)
{
    if (!room || !layer) return;
    InstanceElement* e = instance_map_find(room, instance_id);
    if (!e) return;
    if (e->layer != layer) {
        g_log_debug->print("Instance %d is not on layer %d\n", instance_id, layer->id);
        return;
    }
    instance_element_drop(room, layer, e);
    drop_if_empty_dynamic(room, layer);
}

int32_t instance_layer_id(const Room* room, int32_t instance_id)
{
    const InstanceElement* e = room ? instance_map_find(room, instance_id) : nullptr;
    return e && e->layer ? e->layer->id : -1;
}

// Compares whole depths, so a change from 100 to 100.4 does nothing. A lone instance on dynamic
// layer 100 that goes to 150.5 takes its layer along to 150. At 250.7 the distance reaches the
// threshold, so it is detached and attached to a dynamic layer at 250, and its own depth becomes
// 250 as well.
void instance_layer_depth_changed(Room* room, Instance* instance)
{
    if (!room || !instance || !on_layer(instance)) return;
    Layer* layer = layer_find_by_id(room, instance->layer_id);
    if (!layer) return;
    const int32_t depth = int32_t(instance->depth);
    if (depth == layer->depth) return;
    if (std::fabs(instance->depth - float(layer->depth)) < LAYER_DEPTH_MOVE_THRESHOLD && layer->dynamic &&
        layer->elements.count == 1) {
        const InstanceElement* only = as_instance(layer->elements.head);
        // Merging is allowed, so the layer may be pooled by this call; it is not used afterwards.
        if (only && only->instance == instance) layer_set_depth(room, layer, depth, true);
        return;
    }
    room_instance_layer_detach(room, instance);
    instance->layer_id = -1;
    room_instance_layer_attach(room, instance);
}

void room_instance_layer_refresh(Room* room, Instance* instance)
{
    if (!g_format.new_systems || !room || !instance || !on_layer(instance)) return;
    InstanceElement* e = instance_map_find(room, instance->id);
    if (!e || !e->layer) return;
    // Taking the element out and pushing it to one end keeps the three groups in order without
    // sorting the whole list.
    element_list_unlink(e->layer->elements, e);
    if (deactivated(instance)) element_list_push_back(e->layer->elements, e);
    else element_list_push_front(e->layer->elements, e);
}

void layer_instances_deactivated_to_tail(Layer* layer)
{
    if (!layer) return;
    // The original tail marks the end of the walk. Moved elements land behind it, and without the
    // mark the loop would keep meeting them. With active a and b and deactivated d1 and d2, the
    // list a, d1, b, d2 becomes a, b, d1, d2.
    LayerElement* stop = layer->elements.tail;
    for (LayerElement* e = layer->elements.head; e;) {
        LayerElement* next = e->next;
        if (element_group(e) == 2) {
            element_list_unlink(layer->elements, e);
            element_list_push_back(layer->elements, e);
        }
        if (e == stop) break;
        e = next;
    }
}
