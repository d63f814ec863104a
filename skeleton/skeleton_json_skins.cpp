// skeleton/skeleton_json_skins.cpp: the skins section of skeleton text, and what both readers
// share for attachments: checked vertex lists and the resolution of linked meshes.
#include <cstring>

#include "skeleton/attachment.h"
#include "skeleton/attachment_factory.h"
#include "skeleton/json.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/skeleton_json_internal.h"

namespace er = skeleton_read_error;

namespace {

// A word's position here is cast straight to AttachmentKind, so the order has to match that enum,
// and the search loop's bound of 7 has to match the length. The first word doubles as the default
// when an entry gives no "type".
constexpr const char* KIND_WORDS[] = {"region", "bounding_polygon", "mesh", "linked_mesh", "path", "point", "clipping"};
constexpr const char* DEFAULT_SKIN_NAME = "default";

// Returns false whatever the message, so a bool function can write return fail(...), and
// read_attachment can write *failed = !fail(...) to record the error and raise its flag in one
// statement.
bool fail(SkeletonReader* reader, const char* text, const char* detail)
{
    skeleton_reader_set_error(reader, text, detail);
    return false;
}

// The floats of a JSON array (numbers; anything else reads as 0).
float* json_floats(const JsonNode* list, int32_t* count)
{
    *count = list ? list->size : 0;
    // The fill loop has no bound of its own and relies on size being the number of linked
    // children. The caller owns the result: read_json_vertices frees it, while a mesh keeps it as
    // region_uvs and a path as lengths. A null list gives a count of 0.
    float* values = RT_CALLOC(static_cast<size_t>(*count), float);
    int32_t i = 0;
    for (const JsonNode* v = list ? list->child : nullptr; v; v = v->next) values[i++] = v->number;
    return values;
}

// The float list is temporary: skeleton_reader_set_vertices copies what it keeps into the
// attachment, so the list is freed on success and on failure alike.
bool read_json_vertices(SkeletonReader* reader, const JsonNode* node, VertexAttachment* attachment, int32_t length,
                        const char* name, int32_t bones_count, float scale)
{
    int32_t count = 0;
    float* values = json_floats(json_item(node, "vertices"), &count);
    const bool ok = skeleton_reader_set_vertices(reader, attachment, values, count, length, name, bones_count, scale);
    runtime_free(values);
    return ok;
}

// Has three outcomes: an attachment the caller then owns, null with *failed true when the whole
// read must stop, and null with *failed false when the factory made nothing without an error and
// the entry is skipped.
Attachment* read_attachment(SkeletonReader* reader, SkeletonDefinition* d, Skin* skin, int32_t slot_index,
                            const JsonNode* a, bool* failed)
{
    const float scale = reader->scale;
    // Each text falls back to the one before it. An entry "head" with name "head2" and no path
    // gets the path "head2", yet the skin still lists it under "head", because the caller stores
    // it by the entry key.
    const char* entry = a->name;
    const char* name = json_text(a, "name", entry);
    const char* path = json_text(a, "path", name);
    const char* kind_text = json_text(a, "type", KIND_WORDS[0]);
    int32_t kind = -1;
    for (int32_t k = 0; k < 7 && kind_text; ++k)
        if (std::strcmp(KIND_WORDS[k], kind_text) == 0) kind = k;
    if (kind < 0) {
        *failed = !fail(reader, er::UNKNOWN_ATTACHMENT_KIND, kind_text ? kind_text : entry);
        return nullptr;
    }
    if (!name) {
        *failed = !fail(reader, er::MISSING_NAME, "skins");
        return nullptr;
    }
    Attachment* made = skeleton_reader_make_attachment(reader, skin, static_cast<AttachmentKind>(kind), name, path, failed);
    if (!made) return nullptr;
    // From here this function owns made. Cases report failure by clearing ok and breaking rather
    // than returning, so that the single exit below the switch releases the attachment along with
    // the arrays already attached to it.
    bool ok = true;
    switch (kind) {
    case ATTACHMENT_REGION: {
        auto* region = static_cast<RegionAttachment*>(made);
        runtime_free(region->path);
        region->path = RT_COPY_TEXT(path);
        region->x = json_float(a, "x", 0) * scale;
        region->y = json_float(a, "y", 0) * scale;
        region->scale_x = json_float(a, "scale_x", 1);
        region->scale_y = json_float(a, "scale_y", 1);
        region->rotation = json_float(a, "rotation", 0);
        // The default size is scaled like a size that was read: with no width and a reader scale
        // of 0.5 the region is 16 wide. Scale factors and rotation are not lengths, so they stay
        // unscaled.
        region->width = json_float(a, "width", 32) * scale;
        region->height = json_float(a, "height", 32) * scale;
        if (const char* colour = json_text(a, "color", nullptr)) skeleton_colour_from_text(colour, 4, &region->color);
        // Has to come after position, scale, rotation and size are assigned, so that the offsets
        // are worked out from the final values.
        region_attachment_update_offset(region);
        break;
    }
    case ATTACHMENT_BOUNDING_POLYGON:
    case ATTACHMENT_CLIPPING: {
        // The text counts vertices while the vertex reader takes floats, two per vertex: a
        // vertex_count of 4 asks for a length of 8. Checking the range first also keeps n * 2 from
        // overflowing.
        const int32_t n = json_integer(a, "vertex_count", 0);
        ok = n >= 0 && n <= 65535 ? read_json_vertices(reader, a, static_cast<VertexAttachment*>(made), n * 2, name,
                                                       d->bones_count, scale)
                                  : fail(reader, er::TOO_MANY_VERTICES, name);
        if (kind == ATTACHMENT_CLIPPING)
            static_cast<ClippingAttachment*>(made)->end_slot = skeleton_definition_find_slot(d, json_text(a, "end", nullptr));
        break;
    }
    case ATTACHMENT_MESH:
    case ATTACHMENT_LINKED_MESH: {
        auto* mesh = static_cast<MeshAttachment*>(made);
        runtime_free(mesh->path);
        mesh->path = RT_COPY_TEXT(path);
        if (const char* colour = json_text(a, "color", nullptr)) skeleton_colour_from_text(colour, 4, &mesh->color);
        mesh->width = json_float(a, "width", 32) * scale;
        mesh->height = json_float(a, "height", 32) * scale;
        // The "parent" key decides whether a mesh is linked, not the type word. Its geometry is
        // left empty here, since the parent may not have been read yet;
        // skeleton_reader_resolve_linked shares the parent's arrays and updates the UVs later. The
        // recorded pointer is borrowed, and ok stays true on this route, so the exit below does
        // not release the mesh.
        if (const char* parent = json_text(a, "parent", nullptr)) {
            mesh->inherit_deform = json_integer(a, "inherit_deform", 1);
            skeleton_reader_add_linked(reader, parent, json_text(a, "skin", nullptr), slot_index, mesh);
            break;
        }
        int32_t uv_count = 0;
        mesh->region_uvs = json_floats(json_item(a, "uvs"), &uv_count);
        // The list holds u, v pairs, so an odd count is malformed. The limit of 65535 vertices
        // lets each accepted triangle index fit the uint16_t cast below.
        if (uv_count % 2 || uv_count / 2 > 65535) {
            ok = fail(reader, er::TOO_MANY_VERTICES, name);
            break;
        }
        const JsonNode* triangles = json_item(a, "triangles");
        mesh->triangles_count = triangles ? triangles->size : 0;
        mesh->triangles = RT_CALLOC(static_cast<size_t>(mesh->triangles_count), uint16_t);
        int32_t t = 0;
        for (const JsonNode* v = triangles ? triangles->child : nullptr; v; v = v->next) {
            // Indices are checked against the UV pairs: 8 UV floats make 4 vertices, so 0 to 3
            // pass and 4 fails the read.
            if (v->integer < 0 || v->integer >= uv_count / 2) {
                ok = fail(reader, er::INDEX_OUT_OF_RANGE, name);
                break;
            }
            mesh->triangles[t++] = static_cast<uint16_t>(v->integer);
        }
        // The break inside the loop leaves just the loop, so this second test is what leaves the
        // case after a bad index.
        if (!ok) break;
        // Passing uv_count as the length demands one position for each u, v pair, which makes the
        // triangle check above hold for the vertices too.
        ok = read_json_vertices(reader, a, mesh, uv_count, name, d->bones_count, scale);
        if (!ok) break;
        mesh_attachment_update_uvs(mesh);
        mesh->hull_length = json_integer(a, "hull", 0);
        if (const JsonNode* edges = json_item(a, "edges")) {
            mesh->edges_count = edges->size;
            mesh->edges = RT_CALLOC(static_cast<size_t>(edges->size), int32_t);
            int32_t e = 0;
            for (const JsonNode* v = edges->child; v; v = v->next) mesh->edges[e++] = v->integer;
        }
        break;
    }
    case ATTACHMENT_PATH: {
        auto* p = static_cast<PathAttachment*>(made);
        p->closed = json_integer(a, "closed", 0) != 0;
        p->constant_speed = json_integer(a, "constant_speed", 1) != 0;
        const int32_t n = json_integer(a, "vertex_count", 0);
        if (n < 0 || n > 65535) {
            ok = fail(reader, er::TOO_MANY_VERTICES, name);
            break;
        }
        ok = read_json_vertices(reader, a, p, n * 2, name, d->bones_count, scale);
        if (!ok) break;
        int32_t count = 0;
        float* lengths = json_floats(json_item(a, "lengths"), &count);
        // One length is needed for every three vertices: 6 vertices need 2. Extra values are
        // accepted but not counted. The array does not belong to the path yet, so it must be freed
        // here; the common exit would not reach it.
        if (count < n / 3) {
            runtime_free(lengths);
            ok = fail(reader, er::VERTICES_CUT_SHORT, name);
            break;
        }
        p->lengths_count = n / 3;
        p->lengths = lengths;
        // Lengths are distances along the path, so they take the same scale as the vertices.
        for (int32_t i = 0; i < p->lengths_count; ++i) p->lengths[i] *= scale;
        break;
    }
    case ATTACHMENT_POINT: {
        auto* point = static_cast<PointAttachment*>(made);
        point->x = json_float(a, "x", 0) * scale;
        point->y = json_float(a, "y", 0) * scale;
        point->rotation = json_float(a, "rotation", 0);
        if (const char* colour = json_text(a, "color", nullptr)) skeleton_colour_from_text(colour, 4, &point->color);
        break;
    }
    default: break;
    }
    if (!ok) {
        attachment_release(made);
        *failed = true;
        return nullptr;
    }
    // Runs last so that the factory sees a completely filled attachment, and is not reached for
    // one that failed.
    skeleton_reader_configure_attachment(reader, made);
    return made;
}

}  // namespace

bool skeleton_reader_set_vertices(SkeletonReader* reader, VertexAttachment* attachment, const float* values,
                                  int32_t count, int32_t length, const char* name, int32_t bones_count, float scale)
{
    if (length < 0 || length / 2 > 65535) return fail(reader, er::TOO_MANY_VERTICES, name);
    attachment->world_vertices_length = length;
    // Equal counts mark plain x, y pairs. A weighted vertex with at least one bone takes 5 or more
    // floats against 2 here, so such lists come out longer than length.
    if (count == length) {
        attachment->vertices = RT_CALLOC(static_cast<size_t>(count), float);
        attachment->vertices_count = count;
        for (int32_t i = 0; i < count; ++i) attachment->vertices[i] = scale == 1 ? values[i] : values[i] * scale;
        return true;
    }
    // Weighted: per vertex a bone count b, then b groups of (bone index, x, y, weight). The
    // list must hold exactly length / 2 vertices.
    int32_t bones_needed = 0, floats_needed = 0, vertices_seen = 0;
    // This pass checks and measures without allocating, so the second can copy with no checks. For
    // the list 1, 0, 5, 6, 1 and length 2, n is 1 and the 4 floats left suffice, giving
    // bones_needed 2, floats_needed 3 and vertices_seen 1.
    for (int32_t i = 0; i < count;) {
        const float b = values[i];
        // Written as a negated range so that NaN fails as well, and done before the cast, since
        // converting an out-of-range float to an integer is undefined.
        if (!(b >= 0 && b <= static_cast<float>(count))) return fail(reader, er::VERTICES_CUT_SHORT, name);
        const int32_t n = static_cast<int32_t>(b);
        if (count - i - 1 < n * 4) return fail(reader, er::VERTICES_CUT_SHORT, name);
        for (int32_t g = 0; g < n; ++g) {
            const float index = values[i + 1 + g * 4];
            if (!(index >= 0 && index < static_cast<float>(bones_count))) return fail(reader, er::INDEX_OUT_OF_RANGE, name);
        }
        bones_needed += 1 + n;
        floats_needed += n * 3;
        ++vertices_seen;
        i += 1 + n * 4;
    }
    if (vertices_seen * 2 != length) return fail(reader, er::VERTICES_CUT_SHORT, name);
    attachment->bones = RT_CALLOC(static_cast<size_t>(bones_needed), int32_t);
    attachment->vertices = RT_CALLOC(static_cast<size_t>(floats_needed), float);
    int32_t bi = 0, vi = 0;
    // Both passes must step through the list identically or the writes would outrun the arrays.
    // The example above becomes bones 1, 0 and vertices 5, 6, 1 at scale 1. Weights are
    // proportions, so scale is not applied to them.
    for (int32_t i = 0; i < count;) {
        const int32_t n = static_cast<int32_t>(values[i]);
        attachment->bones[bi++] = n;
        for (int32_t g = 0; g < n; ++g) {
            const float* group = values + i + 1 + g * 4;
            attachment->bones[bi++] = static_cast<int32_t>(group[0]);
            attachment->vertices[vi++] = group[1] * scale;
            attachment->vertices[vi++] = group[2] * scale;
            attachment->vertices[vi++] = group[3];
        }
        i += 1 + n * 4;
    }
    attachment->bones_count = bi;
    attachment->vertices_count = vi;
    return true;
}

Attachment* skeleton_reader_make_attachment(SkeletonReader* reader, Skin* skin, AttachmentKind kind, const char* name,
                                            const char* path, bool* failed)
{
    *failed = false;
    if (!reader->factory) {
        *failed = !fail(reader, er::UNKNOWN_ATTACHMENT_KIND, name);
        return nullptr;
    }
    Attachment* made = attachment_factory_make(reader->factory, skin, kind, name, path);
    // The factory's error text is what separates a failure from a deliberate skip; it is passed on
    // to the reader, where callers look for it.
    if (!made && reader->factory->error) {
        *failed = true;
        skeleton_reader_set_error(reader, reader->factory->error, reader->factory->error_detail);
    }
    return made;
}

void skeleton_reader_configure_attachment(SkeletonReader* reader, Attachment* attachment)
{
    if (reader->factory) attachment_factory_configure(reader->factory, attachment);
}

void skeleton_reader_release_factory(SkeletonReader* reader)
{
    // A borrowed factory is left to its owner. Clearing both fields makes a second call harmless,
    // and any later attempt to make an attachment fails with an error.
    if (reader->owns_factory) attachment_factory_destroy(reader->factory);
    reader->factory = nullptr;
    reader->owns_factory = false;
}

const char* skeleton_default_skin_name()
{
    return DEFAULT_SKIN_NAME;
}

// Must run after every skin is read, because a parent may stand in a later skin or entry. The
// parent is sought under the linked mesh's own slot index. The recorded list is left as it is.
bool skeleton_reader_resolve_linked(SkeletonReader* reader, SkeletonDefinition* d)
{
    for (int32_t i = 0; i < reader->linked_count; ++i) {
        const LinkedMeshEntry& e = reader->linked[i];
        Skin* skin = e.skin ? skeleton_definition_find_skin(d, e.skin) : d->default_skin;
        if (!skin) return fail(reader, er::SKIN_NOT_FOUND, e.skin ? e.skin : DEFAULT_SKIN_NAME);
        Attachment* parent = skin_get(skin, e.slot_index, e.parent);
        if (!parent) return fail(reader, er::PARENT_MESH_NOT_FOUND, e.parent);
        // The kind has to be checked before the cast to MeshAttachment below. A mesh naming itself
        // as parent is refused too.
        if (parent->kind != ATTACHMENT_MESH || parent == e.mesh) return fail(reader, er::PARENT_NOT_A_MESH, e.parent);
        MeshAttachment* mesh = e.mesh;
        mesh_attachment_set_parent_mesh(mesh, static_cast<MeshAttachment*>(parent));
        mesh_attachment_update_uvs(mesh);
        skeleton_reader_configure_attachment(reader, mesh);
    }
    return true;
}

// Bones and slots must already be in the definition: slot names and clipping end slots are looked
// up there, and weighted vertices are checked against bones_count. A failure leaves the skins read
// so far in the definition, for whoever destroys it.
bool skeleton_json_read_skins(SkeletonReader* reader, SkeletonDefinition* d, const JsonNode* root)
{
    const JsonNode* skins = json_item(root, "skins");
    if (skins) {
        d->skins = RT_CALLOC(static_cast<size_t>(skins->size), Skin*);
        for (const JsonNode* s = skins->child; s; s = s->next) {
            if (!s->name) return fail(reader, er::MISSING_NAME, "skins");
            Skin* skin = skin_create(s->name);
            // Listed before it is filled, so an early return below still leaves the skin reachable
            // through the definition. The count grows with each skin made and so covers no empty
            // places in the array.
            d->skins[d->skins_count++] = skin;
            if (std::strcmp(s->name, DEFAULT_SKIN_NAME) == 0) d->default_skin = skin;
            for (const JsonNode* slot = s->child; slot; slot = slot->next) {
                const int32_t slot_index = skeleton_definition_find_slot_index(d, slot->name);
                if (slot_index < 0) return fail(reader, er::SLOT_NOT_FOUND, slot->name ? slot->name : s->name);
                for (const JsonNode* a = slot->child; a; a = a->next) {
                    if (!a->name) return fail(reader, er::MISSING_NAME, "skins");
                    bool failed = false;
                    Attachment* attachment = read_attachment(reader, d, skin, slot_index, a, &failed);
                    if (failed) return false;
                    // The skin takes ownership and files the attachment under the entry key, which
                    // is also the name a linked mesh must use for its parent.
                    if (attachment) skin_add(skin, slot_index, a->name, attachment);
                }
            }
        }
    }
    return skeleton_reader_resolve_linked(reader, d);
}

