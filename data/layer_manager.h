// data/layer_manager.h: a room's layers in depth order, the elements on them, and instances kept consistent
// with their layer elements when they are made, change depth, are (de)activated, move or are destroyed.
//
// Every operation works on the room it is given. Invariants kept:
// - the room's layer list is sorted by depth, ascending (drawing walks it from the tail);
// - within a layer: instance elements of active instances, then other elements, then instance
//   elements of deactivated instances;
// - every element of a layer is in the room's element map under its id, every instance element also
//   in the instance map under its instance id;
// - an instance is on a layer exactly when its INSTANCE_ON_LAYER flag is set, and then its layer id
//   names the layer that holds its element.
// Null rooms, layers or elements make every operation answer its neutral result.
#pragma once

#include <cstdint>

#include "data/room_layer.h"

struct Instance;
struct Room;

/// An instance's depth may differ from its dynamic layer's by less than this and still move the
/// layer along, when it is alone there.
inline constexpr float LAYER_DEPTH_MOVE_THRESHOLD = 100.0f;
/// An instance element with this instance id is never destroyed with its layer.
inline constexpr int32_t LAYER_INSTANCE_ID_KEPT = -14;

// --- Layers ------------------------------------------------------------------------------------------

/// Takes a layer out of the room's list (its links cleared, the count lowered).
void layer_unlink(Room* room, Layer* layer);
/// Links a layer before `at` (null: at the tail).
void layer_link_before(Room* room, Layer* layer, Layer* at);
/// A new layer with the next run-time id at that depth (the name copied when given), linked into the
/// room's list after the layers of equal depth.
Layer* layer_create(Room* room, int32_t depth, const char* name);
/// The same without a name, marked dynamic.
Layer* layer_create_dynamic(Room* room, int32_t depth);
/// The next run-time layer id: above every id handed out and every id read from the file.
int32_t layer_id_next();
/// Links a layer before the first deeper one and enters it in the layer map.
void layer_insert(Room* room, Layer* layer);
Layer* layer_find_by_id(const Room* room, int32_t id);
/// First layer in list order whose name equals the text byte for byte.
Layer* layer_find_by_name(const Room* room, const char* name);
/// First layer of exactly that depth (and dynamic, when asked); null past it.
Layer* layer_find_by_depth(const Room* room, int32_t depth, bool dynamic_only);
/// Moves the layer to a new depth: before the layers of that depth when it goes up, after them when it
/// goes down; going down onto a dynamic layer of that depth merges into it when `merge` is set and
/// both are dynamic (the moving layer then returns to the pool).
void layer_set_depth(Room* room, Layer* layer, int32_t depth, bool merge);
void layer_set_name(Layer* layer, const char* name);
/// Removes every element (destroying the instances on it) and the layer; a layer already being
/// destroyed is left alone.
void layer_destroy(Room* room, int32_t id);

// --- Elements ------------------------------------------------------------------------------------------

/// Gives the element the next element id, links it into the layer and binds it when asked; -1 for
/// null arguments.
int32_t layer_element_add(Room* room, Layer* layer, LayerElement* element, bool bind);
/// Adds to the layer of that depth (the dynamic one when `dynamic`, made when missing); -1 when there
/// is no such layer and `dynamic` is off.
int32_t layer_element_add_by_depth(Room* room, int32_t depth, LayerElement* element, bool bind, bool dynamic);
void layer_element_link(Room* room, Layer* layer, LayerElement* element, bool append);
void layer_element_bind(Room* room, Layer* layer, LayerElement* element);
void layer_element_unbind(LayerElement* element);
/// The element of that id (through the room's one-entry cache); its layer into `out_layer`.
LayerElement* layer_element_find_by_id(Room* room, int32_t id, Layer** out_layer = nullptr);
LayerElement* layer_element_find_in_layer(const Layer* layer, int32_t id);
LayerElement* layer_element_find_by_name(const Layer* layer, const char* name);
/// Takes the element out of the room and returns it to its pool; an instance element destroys its
/// instance when asked.
void layer_element_remove(Room* room, Layer* layer, LayerElement* element, bool destroy_instance);
void layer_element_destroy(Room* room, int32_t id, bool drop_empty_dynamic, bool destroy_instance);
void layer_element_move(Room* room, LayerElement* element, Layer* target);

// --- Instances -----------------------------------------------------------------------------------------

/// Puts an instance that is on no layer onto its layer (when its layer id names one, or an unbound
/// element of the room holds its id) or onto the
/// dynamic layer of its depth. Only with the newer systems.
void room_instance_layer_attach(Room* room, Instance* instance);
void layer_add_instance(Room* room, Layer* layer, Instance* instance);
void room_instance_layer_detach(Room* room, Instance* instance);
void room_instance_layer_detach_from(Room* room, Layer* layer, Instance* instance);
/// Removes the element of an instance known only by id (rooms that are not current).
void layer_instance_element_destroy(Room* room, Layer* layer, int32_t instance_id);
/// Id of the layer that holds the instance's element (found by the instance id), or -1.
int32_t instance_layer_id(const Room* room, int32_t instance_id);
/// After an instance's depth changed: moves its lone dynamic layer along, or moves it to the dynamic
/// layer of its new depth.
void instance_layer_depth_changed(Room* room, Instance* instance);
/// After an instance's deactivated flag changed: its element goes to the tail (deactivated) or head.
void room_instance_layer_refresh(Room* room, Instance* instance);
void layer_instances_deactivated_to_tail(Layer* layer);
