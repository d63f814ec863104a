// tests/skeleton/skeleton_dump.h: the canonical dump of a read definition, line for line as
// tools/skeleton_fixture/skeleton_fixture.py prints it from its own reading of the files, and
// a comparison of two dumps with float32 tolerance.
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <algorithm>
#include <cstring>

#include "skeleton/attachment.h"
#include "skeleton/attachment_factory.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/timeline.h"

namespace skeleton_dump {

/// A factory making every kind by its constructor (no atlas): the fixtures' regions and meshes
/// need no images. Kinds named in `skip` give null without an error (the reader skips them).
struct PlainFactory : AttachmentFactory {
    // A kind equal to this value makes plain_create return null before it looks at the kind any
    // further; plain_factory() puts it back to -1 on every call.
    int32_t skip_kind = -1;
};

// The constructor is picked by kind alone: the skin and the last string are ignored, so nothing is
// looked up. Null comes back in two ways that the caller must tell apart, silently for the skipped
// kind and with an error set on the factory for a kind no case handles.
inline Attachment* plain_create(AttachmentFactory* factory, Skin*, AttachmentKind kind, const char* name, const char*)
{
    // This comes before the switch so that a kind the switch could build can be skipped too.
    if (static_cast<PlainFactory*>(factory)->skip_kind == kind) return nullptr;
    switch (kind) {
    case ATTACHMENT_REGION: return region_attachment_create(name);
    case ATTACHMENT_BOUNDING_POLYGON: return bounding_polygon_attachment_create(name);
    case ATTACHMENT_MESH:
    case ATTACHMENT_LINKED_MESH: return mesh_attachment_create(name);
    case ATTACHMENT_PATH: return path_attachment_create(name);
    case ATTACHMENT_POINT: return point_attachment_create(name);
    case ATTACHMENT_CLIPPING: return clipping_attachment_create(name);
    }
    // Reached only when no case returned; setting the error first is what separates this null from
    // the one for a skipped kind.
    attachment_factory_set_unknown_kind_error(factory, kind);
    return nullptr;
}

// The factory is a function-local static in plain_factory(), so there is nothing to free.
inline void plain_dispose(AttachmentFactory*) {}

// Every call hands out the same static object. Set skip_kind after the call, and expect a later
// call to clear it for earlier holders of the pointer as well.
inline PlainFactory* plain_factory()
{
    // Static because the factory keeps a pointer to the table after this function returns.
    static const AttachmentFactoryOps ops = {plain_create, nullptr, nullptr, plain_dispose};
    static PlainFactory factory;
    factory.ops = &ops;
    factory.skip_kind = -1;
    return &factory;
}

// Builds one dump line: a tag, then fields that each put a single space before themselves, so no
// line ends in a stray space. The methods return the line for chaining; in a chain begun on a
// temporary, the text must be copied within the same statement, as push_back does.
struct Line {
    std::string text;
    explicit Line(const char* tag) : text(tag) {}
    // Null becomes -, an empty string becomes a pair of quotes, and other text becomes two hex
    // digits per byte, so "ab" gives 6162. A name with spaces or line breaks therefore stays one
    // token, and null stays distinct from empty.
    Line& s(const char* value)
    {
        text += ' ';
        if (!value) {
            text += '-';
        } else if (!*value) {
            text += "\"\"";
        } else {
            static const char digits[] = "0123456789abcdef";
            // Read as unsigned char because a byte of 0x80 or more could be negative as plain
            // char, and the shift would then index before the digits.
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
                text += digits[*p >> 4];
                text += digits[*p & 15];
            }
        }
        return *this;
    }
    // Nine significant digits are enough to tell any two float32 values apart: 0.1f is written as
    // 0.100000001. The longest such number fits well within the buffer.
    Line& f(float value)
    {
        char number[32];
        std::snprintf(number, sizeof number, " %.9g", static_cast<double>(value));
        text += number;
        return *this;
    }
    // Flags and enum values also come through here by implicit conversion, so true is written as
    // 1.
    Line& i(long value)
    {
        text += ' ' + std::to_string(value);
        return *this;
    }
    // Marks an absent value with the same - that s() writes for null.
    Line& none()
    {
        text += " -";
        return *this;
    }
};

// Writes three lines for the kinds that carry vertices: bones, vertices and world length. The
// arrays go out raw, with their counts first, so weighted data is not interpreted here.
inline void vertex_lines(const VertexAttachment* a, std::vector<std::string>& out)
{
    Line bones("  bones");
    // No bone array gives -, while an array with a count of zero would give 0.
    if (!a->bones) bones.none();
    else {
        bones.i(a->bones_count);
        for (int32_t k = 0; k < a->bones_count; ++k) bones.i(a->bones[k]);
    }
    out.push_back(bones.text);
    Line vertices("  vertices");
    vertices.i(a->vertices_count);
    for (int32_t k = 0; k < a->vertices_count; ++k) vertices.f(a->vertices[k]);
    out.push_back(vertices.text);
    out.push_back(Line("  world").i(a->world_vertices_length).text);
}

// Returns the line it was given, so callers can take .text straight from the call.
inline Line& colour(Line& line, const RgbaColor& c)
{
    return line.f(c.r).f(c.g).f(c.b).f(c.a);
}

// Writes one entry line and then deeper-indented lines chosen by kind. The kind also decides each
// static_cast below, so a new case must cast to the struct that really belongs to that kind.
inline void attachment_lines(const SkeletonDefinition* d, const SkinEntry* e, std::vector<std::string>& out)
{
    const Attachment* a = e->attachment;
    // Both names are written because the entry's name in the skin and the attachment's own name
    // are separate fields and may differ.
    out.push_back(Line(" entry").i(e->slot_index).s(e->name).i(a->kind).s(a->name).text);
    switch (a->kind) {
    case ATTACHMENT_REGION: {
        auto* r = static_cast<const RegionAttachment*>(a);
        Line line("  region");
        line.s(r->path).f(r->x).f(r->y).f(r->scale_x).f(r->scale_y).f(r->rotation).f(r->width).f(r->height);
        out.push_back(colour(line, r->color).text);
        break;
    }
    case ATTACHMENT_CLIPPING:
    case ATTACHMENT_BOUNDING_POLYGON:
        // Clipping shares the polygon's vertex lines and only adds its end slot ahead of them,
        // with -1 when there is none.
        if (a->kind == ATTACHMENT_CLIPPING) {
            const SlotDefinition* end = static_cast<const ClippingAttachment*>(a)->end_slot;
            out.push_back(Line("  end").i(end ? end->index : -1).text);
        }
        vertex_lines(static_cast<const VertexAttachment*>(a), out);
        break;
    case ATTACHMENT_MESH:
    case ATTACHMENT_LINKED_MESH: {
        auto* m = static_cast<const MeshAttachment*>(a);
        Line line("  mesh");
        line.s(m->path).f(m->width).f(m->height);
        out.push_back(colour(line, m->color).text);
        if (m->parent_mesh) out.push_back(Line("  linked").s(m->parent_mesh->name).i(m->inherit_deform).text);
        Line triangles("  triangles");
        triangles.i(m->triangles_count);
        for (int32_t k = 0; k < m->triangles_count; ++k) triangles.i(m->triangles[k]);
        out.push_back(triangles.text);
        Line uvs("  uvs");
        // The world length counts floats, not vertices: with an x and a y each, 4 vertices give 8,
        // which is also the number of u and v values.
        uvs.i(m->world_vertices_length);
        for (int32_t k = 0; k < m->world_vertices_length; ++k) uvs.f(m->region_uvs[k]);
        out.push_back(uvs.text);
        vertex_lines(m, out);
        Line hull("  hull");
        hull.i(m->hull_length).i(m->edges_count);
        for (int32_t k = 0; k < m->edges_count; ++k) hull.i(m->edges[k]);
        out.push_back(hull.text);
        break;
    }
    case ATTACHMENT_PATH: {
        auto* p = static_cast<const PathAttachment*>(a);
        Line line("  path");
        line.i(p->closed).i(p->constant_speed);
        // No count is written before the lengths; a differing number of them still shows, because
        // compare() rejects lines whose token counts differ.
        for (int32_t k = 0; k < p->lengths_count; ++k) line.f(p->lengths[k]);
        out.push_back(line.text);
        vertex_lines(p, out);
        break;
    }
    case ATTACHMENT_POINT: {
        auto* p = static_cast<const PointAttachment*>(a);
        Line line("  point");
        line.f(p->x).f(p->y).f(p->rotation);
        out.push_back(colour(line, p->color).text);
        break;
    }
    }
    (void)d;
}

// Entries are gathered from the skin's linked list and sorted, so the dump does not depend on the
// order in which they were linked.
inline void skin_lines(const SkeletonDefinition* d, std::vector<std::string>& out)
{
    for (int32_t k = 0; k < d->skins_count; ++k) {
        const Skin* skin = d->skins[k];
        out.push_back(Line("skin").i(k).s(skin->name).i(skin == d->default_skin).text);
        std::vector<const SkinEntry*> entries;
        for (const SkinEntry* e = skin->entries; e; e = e->next) entries.push_back(e);
        // Orders by slot, then by name: (2, "b") comes before (3, "a"). strcmp needs every entry
        // name to be non-null.
        std::sort(entries.begin(), entries.end(), [](const SkinEntry* a, const SkinEntry* b) {
            return a->slot_index != b->slot_index ? a->slot_index < b->slot_index : std::strcmp(a->name, b->name) < 0;
        });
        for (const SkinEntry* e : entries) attachment_lines(d, e, out);
    }
}

// Declared ahead because definition_lines calls it before its body appears.
inline void animation_lines(const SkeletonDefinition* d, const Animation* a, std::vector<std::string>& out);

// The order of the sections is part of the format, since compare() pairs lines by position:
// header, bones, slots, the ik, transform and path constraints, skins, events, animations. Links
// to bones are written as indices, never as pointers.
inline void definition_lines(const SkeletonDefinition* d, std::vector<std::string>& out)
{
    // A null hash or version is written like an empty one, so the dump does not distinguish the
    // two.
    out.push_back(Line("skeleton").s(d->hash ? d->hash : "").s(d->version ? d->version : "").f(d->width).f(d->height).text);
    for (int32_t k = 0; k < d->bones_count; ++k) {
        const BoneDefinition* b = d->bones[k];
        out.push_back(Line("bone").i(k).s(b->name).i(b->parent ? b->parent->index : -1).f(b->length).f(b->x).f(b->y)
                          .f(b->rotation).f(b->scale_x).f(b->scale_y).f(b->shear_x).f(b->shear_y).i(b->inherit_mode).text);
    }
    for (int32_t k = 0; k < d->slots_count; ++k) {
        const SlotDefinition* s = d->slots[k];
        Line line("slot");
        line.i(k).s(s->name).i(s->bone->index).f(s->color.r).f(s->color.g).f(s->color.b).f(s->color.a);
        // Three numbers when there is a dark colour, otherwise a single - in their place.
        if (s->dark_color) line.f(s->dark_color->r).f(s->dark_color->g).f(s->dark_color->b);
        else line.none();
        out.push_back(line.s(s->attachment_name).i(s->blend_mode).text);
    }
    for (int32_t k = 0; k < d->ik_constraints_count; ++k) {
        const IkConstraintDefinition* c = d->ik_constraints[k];
        Line line("ik");
        line.i(k).s(c->name).i(c->order).i(c->bones_count);
        for (int32_t b = 0; b < c->bones_count; ++b) line.i(c->bones[b]->index);
        out.push_back(line.i(c->target->index).i(c->bend_direction).i(c->compress).i(c->stretch).i(c->uniform).f(c->mix).text);
    }
    for (int32_t k = 0; k < d->transform_constraints_count; ++k) {
        const TransformConstraintDefinition* c = d->transform_constraints[k];
        Line line("transform");
        line.i(k).s(c->name).i(c->order).i(c->bones_count);
        for (int32_t b = 0; b < c->bones_count; ++b) line.i(c->bones[b]->index);
        out.push_back(line.i(c->target->index).i(c->local).i(c->relative).f(c->offset_rotation).f(c->offset_x)
                          .f(c->offset_y).f(c->offset_scale_x).f(c->offset_scale_y).f(c->offset_shear_y)
                          .f(c->rotate_mix).f(c->translate_mix).f(c->scale_mix).f(c->shear_mix).text);
    }
    for (int32_t k = 0; k < d->path_constraints_count; ++k) {
        const PathConstraintDefinition* c = d->path_constraints[k];
        Line line("path");
        line.i(k).s(c->name).i(c->order).i(c->bones_count);
        for (int32_t b = 0; b < c->bones_count; ++b) line.i(c->bones[b]->index);
        out.push_back(line.i(c->target->index).i(c->position_mode).i(c->spacing_mode).i(c->rotate_mode)
                          .f(c->offset_rotation).f(c->position).f(c->spacing).f(c->rotate_mix).f(c->translate_mix).text);
    }
    skin_lines(d, out);
    for (int32_t k = 0; k < d->events_count; ++k) {
        const EventDefinition* e = d->events[k];
        Line line("event");
        line.s(e->name).i(e->int_value).f(e->float_value).s(e->string_value).s(e->audio_path);
        // Two marks stand in for volume and balance, so event lines have the same number of tokens
        // with or without audio.
        if (e->audio_path) line.f(e->volume).f(e->balance);
        else line.none().none();
        out.push_back(line.text);
    }
    for (int32_t k = 0; k < d->animations_count; ++k) animation_lines(d, d->animations[k], out);
}

// There is no default case, so compilers that check enum switches can point out a kind without a
// word; a value outside the enum falls through to the question mark.
inline const char* kind_word(TimelineKind kind)
{
    switch (kind) {
    case TIMELINE_ROTATE: return "rotate";
    case TIMELINE_TRANSLATE: return "translate";
    case TIMELINE_SCALE: return "scale";
    case TIMELINE_SHEAR: return "shear";
    case TIMELINE_ATTACHMENT: return "attachment";
    case TIMELINE_COLOR: return "color";
    case TIMELINE_DEFORM: return "deform";
    case TIMELINE_EVENT: return "events";
    case TIMELINE_DRAW_ORDER: return "draw_order";
    case TIMELINE_IK: return "ik";
    case TIMELINE_TRANSFORM: return "transform";
    case TIMELINE_PATH_POSITION: return "position";
    case TIMELINE_PATH_SPACING: return "spacing";
    case TIMELINE_PATH_MIX: return "path_mix";
    case TIMELINE_TWO_COLOR: return "two_color";
    }
    return "?";
}

// Segment k lies between keys k and k + 1 and starts at k * CURVE_SEGMENT_FLOATS. Its first float
// holds the curve type; the rest are written only for a bezier, and any type other than stepped or
// bezier counts as linear.
inline void curve(Line& line, const CurveTimeline* t, int32_t segment)
{
    const float* c = t->curves + segment * CURVE_SEGMENT_FLOATS;
    if (static_cast<int32_t>(c[0]) == CURVE_STEPPED) {
        line.text += " stepped";
    } else if (static_cast<int32_t>(c[0]) == CURVE_BEZIER) {
        line.text += " bezier";
        for (int32_t i = 1; i < CURVE_SEGMENT_FLOATS; ++i) line.f(c[i]);
    } else {
        line.text += " linear";
    }
}

inline void animation_lines(const SkeletonDefinition* d, const Animation* a, std::vector<std::string>& out)
{
    out.push_back(Line("animation").s(a->name).f(a->duration).i(a->timelines_count).text);
    for (int32_t i = 0; i < a->timelines_count; ++i) {
        const AnimationTimeline* t = a->timelines[i];
        Line head(" timeline");
        // The kind word is added directly rather than through s(), which would turn it into hex.
        head.text += std::string(" ") + kind_word(t->kind);
        switch (t->kind) {
        case TIMELINE_ATTACHMENT: {
            auto* at = static_cast<const AttachmentTimeline*>(t);
            out.push_back(head.i(at->slot_index).i(at->frames_count).text);
            for (int32_t k = 0; k < at->frames_count; ++k)
                out.push_back(Line("  key").f(at->frames[k]).s(at->attachment_names[k]).text);
            break;
        }
        case TIMELINE_DEFORM: {
            auto* dt = static_cast<const DeformTimeline*>(t);
            out.push_back(head.i(dt->slot_index).i(dt->frames_count).s(dt->attachment->name).text);
            for (int32_t k = 0; k < dt->frames_count; ++k) {
                Line key("  key");
                key.f(dt->frames[k]).i(dt->vertex_count);
                // A key with no vertex array is written as vertex_count zeros, the same as an
                // array full of zeros.
                for (int32_t v = 0; v < dt->vertex_count; ++v)
                    key.f(dt->frame_vertices[k] ? dt->frame_vertices[k][v] : 0);
                // The last key has no segment after it: 3 keys have curves 0 and 1 only.
                if (k + 1 < dt->frames_count) curve(key, dt, k);
                out.push_back(key.text);
            }
            break;
        }
        case TIMELINE_DRAW_ORDER: {
            auto* dt = static_cast<const DrawOrderTimeline*>(t);
            // This kind has no slot or bone of its own, so -1 fills the index column.
            out.push_back(head.i(-1).i(dt->frames_count).text);
            for (int32_t k = 0; k < dt->frames_count; ++k) {
                Line key("  key");
                key.f(dt->frames[k]);
                // A null order is written as -, otherwise the key lists slot_count indices.
                if (!dt->draw_orders[k]) key.none();
                else
                    for (int32_t s = 0; s < dt->slot_count; ++s) key.i(dt->draw_orders[k][s]);
                out.push_back(key.text);
            }
            break;
        }
        case TIMELINE_EVENT: {
            auto* et = static_cast<const EventTimeline*>(t);
            out.push_back(head.i(-1).i(et->frames_count).text);
            for (int32_t k = 0; k < et->frames_count; ++k) {
                const Event* e = et->events[k];
                // Finds the event's definition by pointer identity; if it is not in the list, the
                // index ends up equal to events_count.
                int32_t index = 0;
                while (index < d->events_count && d->events[index] != e->definition) ++index;
                Line key("  key");
                key.f(et->frames[k]).i(index).i(e->int_value).f(e->float_value).s(e->string_value);
                // The definition's audio path decides whether there is sound, but the volume and
                // balance are those of this key's event.
                if (e->definition->audio_path) key.f(e->volume).f(e->balance);
                else key.none().none();
                out.push_back(key.text);
            }
            break;
        }
        // The remaining kinds share one layout, a flat float array with a fixed number of floats
        // per key. frames_count counts floats here, not keys: with a step of 3, 12 floats make 4
        // keys, and key 2 starts at frames[6].
        default: {
            auto* vt = static_cast<const ValueTimeline*>(t);
            const int32_t step = timeline_entries(t->kind);
            const int32_t keys = vt->frames_count / step;
            out.push_back(head.i(vt->target_index).i(keys).text);
            for (int32_t k = 0; k < keys; ++k) {
                Line key("  key");
                for (int32_t v = 0; v < step; ++v) key.f(vt->frames[k * step + v]);
                if (k + 1 < keys) curve(key, vt, k);
                out.push_back(key.text);
            }
            break;
        }
        }
    }
}

// A final line break adds no empty line at the end, and empty text gives no lines; blank lines in
// the middle are kept.
inline std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

/// Empty when equal (numbers within float32 rounding), else the first differing lines.
inline std::string compare(const std::vector<std::string>& ours, const std::vector<std::string>& theirs)
{
    std::string report;
    // Runs to the end of the longer dump, so missing lines are reported against (none). The size
    // is tested before each line, so the last report may carry the text past 2000 characters.
    for (size_t k = 0; k < std::max(ours.size(), theirs.size()) && report.size() < 2000; ++k) {
        const std::string a = k < ours.size() ? ours[k] : "(none)";
        const std::string b = k < theirs.size() ? theirs[k] : "(none)";
        if (a == b) continue;
        std::istringstream sa(a), sb(b);
        std::string ta, tb;
        bool same = true;
        while (same) {
            // Both tokens are read on every pass, which keeps the two streams in step.
            const bool ga = static_cast<bool>(sa >> ta), gb = static_cast<bool>(sb >> tb);
            if (!ga || !gb) {
                // Lines match only if they run out of tokens together.
                same = ga == gb;
                break;
            }
            if (ta == tb) continue;
            char *ea = nullptr, *eb = nullptr;
            const double x = std::strtod(ta.c_str(), &ea), y = std::strtod(tb.c_str(), &eb);
            // Both tokens must parse as numbers to their last character. The tolerance is absolute
            // up to 1 and relative above: 0 and 0.000001 match, and near 1000 a difference of
            // 0.001 passes (the limit is 0.002) while 0.003 does not.
            same = *ea == 0 && *eb == 0 && std::fabs(x - y) <= 2e-6 * std::max(1.0, std::fabs(x));
        }
        if (!same) report += "line " + std::to_string(k + 1) + ":\n  ours:   " + a + "\n  theirs: " + b + "\n";
    }
    return report;
}

}  // namespace skeleton_dump
