// skeleton/skeleton_json.cpp: the skeleton text reader.
#include "skeleton/skeleton_json.h"

#include <cstdio>
#include <cstring>

#include "skeleton/attachment_factory.h"
#include "skeleton/json.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json_internal.h"

namespace skeleton_read_error {
// Turns skeleton text into a SkeletonDefinition, with one error message kept on the reader when
// that fails. skeleton_json_read parses the text into a tree, and read_definition runs one section
// reader after another over it, stopping at the first failure. The sections refer to each other by
// name, so the order matters: bones come before slots, and both before the constraints that look
// them up. New objects join the definition as soon as they are made, so a failed read can drop
// everything by destroying that one definition. The reader can be used for further reads, each of
// which starts by clearing the last error and linked mesh entries.
const char* const INVALID_TEXT = "invalid skeleton text: ";
const char* const PARENT_BONE_NOT_FOUND = "parent bone not found: ";
const char* const SLOT_BONE_NOT_FOUND = "slot bone not found: ";
const char* const IK_BONE_NOT_FOUND = "IK bone not found: ";
const char* const TARGET_BONE_NOT_FOUND = "target bone not found: ";
const char* const TRANSFORM_BONE_NOT_FOUND = "transform constraint bone not found: ";
const char* const PATH_BONE_NOT_FOUND = "path bone not found: ";
const char* const TARGET_SLOT_NOT_FOUND = "target slot not found: ";
const char* const UNKNOWN_ATTACHMENT_KIND = "unknown attachment kind: ";
const char* const SKIN_NOT_FOUND = "skin not found: ";
const char* const PARENT_MESH_NOT_FOUND = "parent mesh not found: ";
const char* const SLOT_NOT_FOUND = "slot not found: ";
const char* const BONE_NOT_FOUND = "bone not found: ";
const char* const INVALID_SLOT_TIMELINE = "invalid timeline type for a slot: ";
const char* const INVALID_BONE_TIMELINE = "invalid timeline type for a bone: ";
const char* const IK_CONSTRAINT_NOT_FOUND = "IK constraint not found: ";
const char* const TRANSFORM_CONSTRAINT_NOT_FOUND = "transform constraint not found: ";
const char* const PATH_CONSTRAINT_NOT_FOUND = "path constraint not found: ";
const char* const DEFORM_ATTACHMENT_NOT_FOUND = "deform attachment not found: ";
const char* const EVENT_NOT_FOUND = "event not found: ";
const char* const UNREADABLE_FILE = "unable to read the skeleton file: ";
const char* const MISSING_NAME = "missing name in ";
const char* const MISSING_COLOUR = "missing colour in ";
const char* const NO_BONES = "the skeleton has no bones";
const char* const IK_BONE_COUNT = "an IK constraint needs one or two bones: ";
const char* const INDEX_OUT_OF_RANGE = "index out of range in ";
const char* const VERTICES_CUT_SHORT = "weighted vertices cut short: ";
const char* const TOO_MANY_VERTICES = "too many vertices: ";
const char* const DEFORM_OUT_OF_RANGE = "deform key beyond the vertices: ";
const char* const DRAW_ORDER_OUT_OF_RANGE = "draw order offset out of range: ";
const char* const DRAW_ORDER_REPEATED = "draw order lists a slot twice: ";
const char* const PARENT_NOT_A_MESH = "linked mesh parent is not a mesh: ";
const char* const DATA_CUT_SHORT = "skeleton data cut short or malformed at ";
}  // namespace skeleton_read_error

namespace er = skeleton_read_error;

// A scale of 1 keeps lengths as written; change it before reading, as each read takes its own
// copy. The factory passed in is not marked as owned by the reader.
SkeletonReader* skeleton_reader_create(AttachmentFactory* factory)
{
    SkeletonReader* reader = RT_NEW(SkeletonReader);
    reader->scale = 1;
    reader->factory = factory;
    return reader;
}

// The attachment factory is made here for the atlas, so the reader is marked as its owner.
SkeletonReader* skeleton_reader_create_for_atlas(TextureAtlas* atlas)
{
    SkeletonReader* reader = skeleton_reader_create(atlas_attachment_factory_create(atlas));
    reader->owns_factory = true;
    return reader;
}

// Frees the names each entry holds but not its mesh, and keeps the array itself so that the next
// read can fill it again.
void skeleton_reader_clear_linked(SkeletonReader* reader)
{
    for (int32_t i = 0; i < reader->linked_count; ++i) {
        runtime_free(reader->linked[i].parent);
        runtime_free(reader->linked[i].skin);
    }
    reader->linked_count = 0;
}

// Stores its own copies of both names, which skeleton_reader_clear_linked frees later, while the
// mesh is held by pointer alone.
void skeleton_reader_add_linked(SkeletonReader* reader, const char* parent, const char* skin, int32_t slot_index,
                                MeshAttachment* mesh)
{
    if (reader->linked_count == reader->linked_capacity) {
        // Room grows from 0 to 8, then doubles to 16, 32 and so on, so adding many meshes seldom
        // reallocates. A pointer into the array may go stale after an add.
        const int32_t capacity = reader->linked_capacity < 4 ? 8 : reader->linked_capacity * 2;
        reader->linked = static_cast<LinkedMeshEntry*>(
            runtime_realloc(reader->linked, sizeof(LinkedMeshEntry) * static_cast<size_t>(capacity)));
        reader->linked_capacity = capacity;
    }
    reader->linked[reader->linked_count++] = {RT_COPY_TEXT(parent), RT_COPY_TEXT(skin), slot_index, mesh};
}

// The linked entries are cleared before their array is freed, because clearing reads the names out
// of it. The error text goes too, so a caller that still needs it must copy it first. Null is
// accepted.
void skeleton_reader_destroy(SkeletonReader* reader)
{
    if (!reader) return;
    skeleton_reader_release_factory(reader);
    skeleton_reader_clear_linked(reader);
    runtime_free(reader->linked);
    runtime_free(reader->error);
    runtime_free(reader);
}

// Replaces the previous error, so the reader holds one message at a time. Text and detail are
// joined and cut to 255 characters; a null part counts as empty.
void skeleton_reader_set_error(SkeletonReader* reader, const char* text, const char* detail)
{
    char message[256];
    std::snprintf(message, sizeof message, "%s%s", text ? text : "", detail ? detail : "");
    // The old error is freed only after the new message is composed, so text or detail may point
    // into it.
    runtime_free(reader->error);
    reader->error = RT_COPY_TEXT(message);
}

namespace {

// Keys of the skeleton text.
constexpr const char* INHERIT_WORDS[] = {"normal", "only_translation", "no_rotation_or_reflection", "no_scale",
                                         "no_scale_or_reflection"};
// The position of a word in these tables is cast to the matching enum, so their order must follow
// the enum's. This table has no word for the normal mode, which is why read_slots adds 1 to the
// index.
constexpr const char* BLEND_WORDS[] = {"additive", "multiply", "screen"};
constexpr const char* POSITION_WORDS[] = {"fixed", "percent"};
constexpr const char* SPACING_WORDS[] = {"length", "fixed", "percent"};
constexpr const char* ROTATE_WORDS[] = {"tangent", "chain", "chain_scale"};

// Finds the exact, case-sensitive word and returns its position. A missing or unknown word gives
// the fallback rather than an error, so a misspelt mode does not stop the read.
template <size_t N>
int32_t word_index(const char* const (&words)[N], const char* text, int32_t fallback)
{
    if (!text) return fallback;
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(words[i], text) == 0) return static_cast<int32_t>(i);
    return fallback;
}

// What the section readers share during one read. The definition is filled in step by step and may
// be incomplete until the last section has succeeded.
struct Read {
    SkeletonReader* reader;
    SkeletonDefinition* definition;
    float scale;

    // Returns false so that a reader can record the error and leave in one statement.
    bool fail(const char* text, const char* detail)
    {
        skeleton_reader_set_error(reader, text, detail);
        return false;
    }
};

// Makes an array of pointers sized from the node's item count, so the readers append without
// checking for room. A negative count is taken as 0.
template <typename T>
T** new_list(int32_t count)
{
    return RT_CALLOC(static_cast<size_t>(count > 0 ? count : 0), T*);
}

// A name that is present but not a string counts as missing, so callers need just one null test.
const char* name_of(const JsonNode* node)
{
    const JsonNode* n = json_item(node, "name");
    return n && n->type == JSON_STRING ? n->text : nullptr;
}

// Resolves the listed bone names against the bones already read. The count must start at 0 and
// rises only after a bone is found, so after a failure it covers just the filled entries. A
// missing list succeeds with no bones; read_ik rejects that itself.
bool read_bone_list(Read& r, const JsonNode* node, const char* what, int32_t* count, BoneDefinition*** bones,
                    const char* not_found)
{
    const JsonNode* list = json_item(node, "bones");
    const int32_t n = list ? list->size : 0;
    *bones = new_list<BoneDefinition>(n);
    for (const JsonNode* b = list ? list->child : nullptr; b; b = b->next) {
        BoneDefinition* bone = skeleton_definition_find_bone(r.definition, b->text);
        if (!bone) return r.fail(not_found, b->text ? b->text : what);
        (*bones)[(*count)++] = bone;
    }
    return true;
}

// The one section that must exist and hold at least one item. A parent is looked up among the
// bones read so far, so it must be listed before its children, and a bone cannot name itself as
// parent.
bool read_bones(Read& r, const JsonNode* root)
{
    const JsonNode* list = json_item(root, "bones");
    if (!list || list->type != JSON_ARRAY || list->size == 0) return r.fail(er::NO_BONES, nullptr);
    SkeletonDefinition* d = r.definition;
    d->bones = new_list<BoneDefinition>(list->size);
    for (const JsonNode* b = list->child; b; b = b->next) {
        const char* name = name_of(b);
        if (!name) return r.fail(er::MISSING_NAME, "bones");
        BoneDefinition* parent = nullptr;
        const char* parent_name = json_text(b, "parent", nullptr);
        if (parent_name) {
            parent = skeleton_definition_find_bone(d, parent_name);
            if (!parent) return r.fail(er::PARENT_BONE_NOT_FOUND, parent_name);
        }
        BoneDefinition* bone = bone_definition_create(d->bones_count, name, parent);
        // The bone was created with bones_count as its index, so index and array position agree as
        // long as the count rises only here.
        d->bones[d->bones_count++] = bone;
        // Length and position follow the reader's scale; rotation, scale and shear do not depend
        // on the unit of length and stay as written. With a scale of 0.5, an x of 40 becomes 20.
        bone->length = json_float(b, "length", 0) * r.scale;
        bone->x = json_float(b, "x", 0) * r.scale;
        bone->y = json_float(b, "y", 0) * r.scale;
        bone->rotation = json_float(b, "rotation", 0);
        bone->scale_x = json_float(b, "scale_x", 1);
        bone->scale_y = json_float(b, "scale_y", 1);
        bone->shear_x = json_float(b, "shear_x", 0);
        bone->shear_y = json_float(b, "shear_y", 0);
        bone->inherit_mode = static_cast<InheritMode>(word_index(INHERIT_WORDS, json_text(b, "inherit", INHERIT_WORDS[0]), 0));
    }
    return true;
}

// A missing section succeeds with no slots. Bones must have been read already, since each slot has
// to find its bone by name.
bool read_slots(Read& r, const JsonNode* root)
{
    const JsonNode* list = json_item(root, "slots");
    if (!list) return true;
    SkeletonDefinition* d = r.definition;
    d->slots = new_list<SlotDefinition>(list->size);
    for (const JsonNode* s = list->child; s; s = s->next) {
        const char* name = name_of(s);
        if (!name) return r.fail(er::MISSING_NAME, "slots");
        const char* bone_name = json_text(s, "bone", nullptr);
        BoneDefinition* bone = skeleton_definition_find_bone(d, bone_name);
        // When the text gives no bone name, the message shows the slot's own name so that the
        // faulty entry can still be found.
        if (!bone) return r.fail(er::SLOT_BONE_NOT_FOUND, bone_name ? bone_name : name);
        SlotDefinition* slot = slot_definition_create(d->slots_count, name, bone);
        d->slots[d->slots_count++] = slot;
        if (const char* colour = json_text(s, "color", nullptr)) skeleton_colour_from_text(colour, 4, &slot->color);
        if (const char* dark = json_text(s, "dark", nullptr)) {
            // The dark colour is allocated only when the text gives one, and skeleton_draw sends a
            // black tint for a slot without it. Setting it to 0, 0, 0, 1 first matters because the
            // three-channel read below takes alpha from what is already there.
            slot->dark_color = rgba_color_create();
            rgba_color_set(slot->dark_color, 0, 0, 0, 1);
            skeleton_colour_from_text(dark, 3, slot->dark_color);
        }
        const JsonNode* attachment = json_item(s, "attachment");
        if (attachment && attachment->type == JSON_STRING) slot_definition_set_attachment_name(slot, attachment->text);
        // A missing or unknown word gives -1 + 1 = 0, the normal mode; "additive" gives 0 + 1 = 1,
        // "multiply" 2 and "screen" 3.
        slot->blend_mode = static_cast<BlendMode>(word_index(BLEND_WORDS, json_text(s, "blend", nullptr), -1) + 1);
    }
    return true;
}

// Each constraint joins the definition before its bones and target are checked, so that a failure
// further on still leaves it where it will be destroyed.
bool read_ik(Read& r, const JsonNode* root)
{
    const JsonNode* list = json_item(root, "ik");
    if (!list) return true;
    SkeletonDefinition* d = r.definition;
    d->ik_constraints = new_list<IkConstraintDefinition>(list->size);
    for (const JsonNode* c = list->child; c; c = c->next) {
        const char* name = name_of(c);
        if (!name) return r.fail(er::MISSING_NAME, "ik");
        IkConstraintDefinition* ik = ik_constraint_definition_create(name);
        d->ik_constraints[d->ik_constraints_count++] = ik;
        ik->order = json_integer(c, "order", 0);
        if (!read_bone_list(r, c, name, &ik->bones_count, &ik->bones, er::IK_BONE_NOT_FOUND)) return false;
        // Checked after the list is read, because a missing or empty list passes read_bone_list
        // with a count of 0.
        if (ik->bones_count < 1 || ik->bones_count > 2) return r.fail(er::IK_BONE_COUNT, name);
        const char* target = json_text(c, "target", nullptr);
        ik->target = skeleton_definition_find_bone(d, target);
        if (!ik->target) return r.fail(er::TARGET_BONE_NOT_FOUND, target ? target : name);
        // The number becomes a sign: 0 gives -1, and any other value, or none at all, gives 1.
        ik->bend_direction = json_integer(c, "bend_positive", 1) ? 1 : -1;
        ik->compress = json_integer(c, "compress", 0) != 0;
        ik->stretch = json_integer(c, "stretch", 0) != 0;
        ik->uniform = json_integer(c, "uniform", 0) != 0;
        ik->mix = json_float(c, "mix", 1);
    }
    return true;
}

// Only the x and y offsets are lengths and take the reader's scale. Offsets default to 0 and mixes
// to 1, so a constraint that leaves them out applies in full with no offset.
bool read_transform(Read& r, const JsonNode* root)
{
    const JsonNode* list = json_item(root, "transform");
    if (!list) return true;
    SkeletonDefinition* d = r.definition;
    d->transform_constraints = new_list<TransformConstraintDefinition>(list->size);
    for (const JsonNode* c = list->child; c; c = c->next) {
        const char* name = name_of(c);
        if (!name) return r.fail(er::MISSING_NAME, "transform");
        TransformConstraintDefinition* t = transform_constraint_definition_create(name);
        d->transform_constraints[d->transform_constraints_count++] = t;
        t->order = json_integer(c, "order", 0);
        if (!read_bone_list(r, c, name, &t->bones_count, &t->bones, er::TRANSFORM_BONE_NOT_FOUND)) return false;
        const char* target = json_text(c, "target", nullptr);
        t->target = skeleton_definition_find_bone(d, target);
        if (!t->target) return r.fail(er::TARGET_BONE_NOT_FOUND, target ? target : name);
        t->local = json_integer(c, "local", 0) != 0;
        t->relative = json_integer(c, "relative", 0) != 0;
        t->offset_rotation = json_float(c, "rotation", 0);
        t->offset_x = json_float(c, "x", 0) * r.scale;
        t->offset_y = json_float(c, "y", 0) * r.scale;
        t->offset_scale_x = json_float(c, "scale_x", 0);
        t->offset_scale_y = json_float(c, "scale_y", 0);
        t->offset_shear_y = json_float(c, "shear_y", 0);
        t->rotate_mix = json_float(c, "rotate_mix", 1);
        t->translate_mix = json_float(c, "translate_mix", 1);
        t->scale_mix = json_float(c, "scale_mix", 1);
        t->shear_mix = json_float(c, "shear_mix", 1);
    }
    return true;
}

// The target is a slot here, not a bone as in the other constraints, so slots must be read before
// this section.
bool read_paths(Read& r, const JsonNode* root)
{
    const JsonNode* list = json_item(root, "path");
    if (!list) return true;
    SkeletonDefinition* d = r.definition;
    d->path_constraints = new_list<PathConstraintDefinition>(list->size);
    for (const JsonNode* c = list->child; c; c = c->next) {
        const char* name = name_of(c);
        if (!name) return r.fail(er::MISSING_NAME, "path");
        PathConstraintDefinition* p = path_constraint_definition_create(name);
        d->path_constraints[d->path_constraints_count++] = p;
        p->order = json_integer(c, "order", 0);
        if (!read_bone_list(r, c, name, &p->bones_count, &p->bones, er::PATH_BONE_NOT_FOUND)) return false;
        const char* target = json_text(c, "target", nullptr);
        p->target = skeleton_definition_find_slot(d, target);
        if (!p->target) return r.fail(er::TARGET_SLOT_NOT_FOUND, target ? target : name);
        p->position_mode = static_cast<PositionMode>(
            word_index(POSITION_WORDS, json_text(c, "position_mode", "percent"), POSITION_PERCENT));
        p->spacing_mode = static_cast<SpacingMode>(
            word_index(SPACING_WORDS, json_text(c, "spacing_mode", "length"), SPACING_LENGTH));
        p->rotate_mode = static_cast<RotateMode>(word_index(ROTATE_WORDS, json_text(c, "rotate_mode", "tangent"), ROTATE_TANGENT));
        p->offset_rotation = json_float(c, "rotation", 0);
        p->position = json_float(c, "position", 0);
        // A fixed position is a length and is scaled, while a percentage is not. With a scale of
        // 0.5, a fixed 100 becomes 50 but a percentage of 0.25 stays 0.25. The mode must therefore
        // be known before this line.
        if (p->position_mode == POSITION_FIXED) p->position *= r.scale;
        p->spacing = json_float(c, "spacing", 0);
        // Spacing has two modes measured as lengths, and both are scaled; percent spacing stays as
        // written.
        if (p->spacing_mode == SPACING_LENGTH || p->spacing_mode == SPACING_FIXED) p->spacing *= r.scale;
        p->rotate_mix = json_float(c, "rotate_mix", 1);
        p->translate_mix = json_float(c, "translate_mix", 1);
    }
    return true;
}

// An event's name is the key of its entry, not a "name" item inside it as with bones, slots and
// constraints.
bool read_events(Read& r, const JsonNode* root)
{
    const JsonNode* list = json_item(root, "events");
    if (!list) return true;
    SkeletonDefinition* d = r.definition;
    d->events = new_list<EventDefinition>(list->size);
    for (const JsonNode* e = list->child; e; e = e->next) {
        if (!e->name) return r.fail(er::MISSING_NAME, "events");
        EventDefinition* event = event_definition_create(e->name);
        d->events[d->events_count++] = event;
        event->int_value = json_integer(e, "int", 0);
        event->float_value = json_float(e, "float", 0);
        event->string_value = RT_COPY_TEXT(json_text(e, "string", nullptr));
        event->audio_path = RT_COPY_TEXT(json_text(e, "audio", nullptr));
        // Volume and balance are read only for an event with an audio path; without one, the event
        // keeps whatever its creation gave it.
        if (event->audio_path) {
            event->volume = json_float(e, "volume", 1);
            event->balance = json_float(e, "balance", 0);
        }
    }
    return true;
}

// The "skeleton" block is optional and adds only descriptive values. The chain stops at the first
// section that fails, so the error kept is that section's, and reordering it would break lookups
// such as slot to bone or path to slot.
bool read_definition(Read& r, const JsonNode* root)
{
    SkeletonDefinition* d = r.definition;
    if (const JsonNode* skeleton = json_item(root, "skeleton")) {
        if (const char* hash = json_text(skeleton, "hash", nullptr)) {
            // The definition owns this text, so the old one is freed before the pointer is
            // replaced; the version below is handled the same way.
            runtime_free(d->hash);
            d->hash = RT_COPY_TEXT(hash);
        }
        if (const char* version = json_text(skeleton, "version", nullptr)) {
            runtime_free(d->version);
            d->version = RT_COPY_TEXT(version);
        }
        d->width = json_float(skeleton, "width", 0);
        d->height = json_float(skeleton, "height", 0);
    }
    return read_bones(r, root) && read_slots(r, root) && read_ik(r, root) && read_transform(r, root) &&
           read_paths(r, root) && skeleton_json_read_skins(r.reader, d, root) && read_events(r, root) &&
           skeleton_json_read_animations(r.reader, d, root);
}

}  // namespace

// Reads two hex digits a channel in the order red, green, blue, alpha. With 3 channels the alpha
// already in the colour is kept. A pair that is missing or not hex becomes -1: "ff80" read as 4
// channels gives 1, about 0.502, -1 and -1.
void skeleton_colour_from_text(const char* text, int32_t channels, RgbaColor* colour)
{
    float values[4] = {colour->r, colour->g, colour->b, colour->a};
    const size_t length = std::strlen(text);
    for (int32_t i = 0; i < channels; ++i) {
        float value = -1;
        // Pair i needs i * 2 + 2 characters, so the third channel needs 6. Testing this first
        // keeps the reads below inside the text.
        if (length >= static_cast<size_t>(i * 2 + 2)) {
            int digits[2];
            for (int k = 0; k < 2; ++k) {
                const char c = text[i * 2 + k];
                digits[k] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            }
            // Both digits must be valid, or the whole pair is refused: "80" gives 8 * 16 + 0 =
            // 128, which is 128 / 255, while "8g" leaves -1.
            if (digits[0] >= 0 && digits[1] >= 0) value = static_cast<float>(digits[0] * 16 + digits[1]) / 255.0f;
        }
        values[i] = value;
    }
    rgba_color_set(colour, values[0], values[1], values[2], values[3]);
}

// Returns a definition that the caller then owns, or null with the reason in the reader's error.
// The error is cleared at the start, so after a successful parse a leftover message cannot be
// mistaken for a new one.
SkeletonDefinition* skeleton_json_read(SkeletonReader* reader, const char* text, size_t length)
{
    runtime_free(reader->error);
    reader->error = nullptr;
    skeleton_reader_clear_linked(reader);
    const char* error_at = nullptr;
    JsonNode* root = json_parse(text, length, &error_at);
    if (!root) {
        // The detail is the text where parsing stopped (at most a line's worth).
        char detail[64];
        // Counts the bytes from the stopping point to the end, so the copy stays inside the text
        // even if it has no closing zero. With 10 bytes left it copies 10, with 500 it copies 63
        // and leaves room for the terminator.
        const size_t left = static_cast<size_t>(text + length - error_at);
        const size_t n = left < sizeof detail - 1 ? left : sizeof detail - 1;
        std::memcpy(detail, error_at, n);
        detail[n] = 0;
        skeleton_reader_set_error(reader, er::INVALID_TEXT, detail);
        return nullptr;
    }
    Read r{reader, skeleton_definition_create(), reader->scale};
    const bool ok = read_definition(r, root);
    // The tree goes whether or not the read succeeded, so anything the definition keeps from it
    // must be a copy by now. The error message already is one.
    json_destroy(root);
    skeleton_reader_clear_linked(reader);
    if (!ok) {
        // The definition may be half filled here; destroying it also drops the bones, slots and
        // constraints attached before the failure.
        skeleton_definition_destroy(r.definition);
        return nullptr;
    }
    return r.definition;
}

// Reads a skeleton description from a file.
SkeletonDefinition* skeleton_json_read_file(SkeletonReader* reader, const char* path)
{
    // The length is passed on with the text, so the parser is given the end of the data
    // explicitly.
    int length = 0;
    char* text = skeleton_file_read(path, &length);
    if (!text) {
        skeleton_reader_set_error(reader, er::UNREADABLE_FILE, path);
        return nullptr;
    }
    SkeletonDefinition* definition = skeleton_json_read(reader, text, static_cast<size_t>(length));
    // The buffer is freed only after skeleton_json_read returns, since a parse error copies its
    // detail straight out of it.
    runtime_free(text);
    return definition;
}
