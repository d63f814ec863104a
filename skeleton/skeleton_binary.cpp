// skeleton/skeleton_binary.cpp: the binary skeleton reader.
#include "skeleton/skeleton_binary.h"

#include <cstdio>
#include <cstring>

#include "skeleton/attachment.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/skeleton_json_internal.h"
#include "skeleton/timeline.h"

namespace er = skeleton_read_error;

namespace {

// A byte cursor whose reads never pass the end: a read beyond it marks the cursor bad and
// answers zeros; the reader checks `bad` before it uses what it read.
struct Cursor {
    // The bytes belong to the caller; the cursor only points at them and copies what it reads, so
    // nothing made here refers to `data` once the read is over.
    const unsigned char* data;
    size_t length;
    // Offset of the next unread byte. It moves only after a successful `take`, so it stays at or
    // below `length`, which the subtractions in `left` and `take` rely on.
    size_t at;
    // Once set it is never cleared: later reads answer zero, and later counts answer 0. A caller
    // can therefore read several fields in a row and test the flag once, as long as it does so
    // before a zero could pass for a real index or length.
    bool bad;

    size_t left() const { return bad ? 0 : length - at; }
    // Checks that `n` bytes are there but does not move the cursor; the caller advances `at`
    // itself. The test subtracts from `length` instead of adding to `at`, since `at + n` could
    // wrap around for a huge `n`. On failure `at` stays where the failed read began, and `cut`
    // reports that position.
    bool take(size_t n)
    {
        if (bad || length - at < n) {
            bad = true;
            return false;
        }
        return true;
    }
    uint8_t byte()
    {
        if (!take(1)) return 0;
        return data[at++];
    }
    bool boolean() { return byte() != 0; }
    uint16_t uint16()
    {
        if (!take(2)) return 0;
        // High byte first: the bytes 0x01 0x02 give 0x0102 = 258.
        const uint16_t v = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        return v;
    }
    int8_t signed_byte() { return static_cast<int8_t>(byte()); }
    int32_t int32()
    {
        if (!take(4)) return 0;
        // Also high byte first. The casts to unsigned keep a top byte of 0x80 or more from being
        // shifted into the sign bit of an int.
        const uint32_t v = static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
                           static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
        at += 4;
        return static_cast<int32_t>(v);
    }
    float real()
    {
        const int32_t bits = int32();
        float f;
        // The four bytes are the bit pattern of the float, so they are copied rather than
        // converted. A bad cursor gives pattern 0, which is 0.0.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    uint32_t varint_bits()
    {
        // Seven bits per byte, lowest group first, with the top bit saying that another byte
        // follows. For 0xAC 0x02 the first byte gives 0x2C = 44 and the second gives 2 << 7 = 256,
        // together 300. A fifth byte is shifted by 28, so only its low four bits survive in 32
        // bits, and the loop ends there even if its top bit is set. On a cut cursor `byte` answers
        // 0, which has no top bit and ends the loop.
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) {
            const uint8_t b = byte();
            v |= i < 4 ? static_cast<uint32_t>(b & 0x7F) << (7 * i) : static_cast<uint32_t>(b) << 28;
            if (!(b & 0x80)) break;
        }
        return v;
    }
    int32_t varint() { return static_cast<int32_t>(varint_bits()); }
    int32_t signed_varint()
    {
        const uint32_t v = varint_bits();
        // The lowest bit carries the sign, so small negative numbers stay short: 4 gives 2, 3
        // gives (1 ^ 0xFFFFFFFF) = -2, and 1 gives -1.
        return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1)));
    }
    /// A count of items that take at least `item_bytes` each: beyond what is left marks the cursor bad.
    int32_t count(size_t item_bytes = 1)
    {
        // Callers allocate by the number returned, so it is held against the remaining bytes
        // first: with 100 bytes left and items of 34, a count of 3 is refused because 102 > 100.
        // `item_bytes` is a lower bound for one item, so passing this test does not replace the
        // checks made while the items are read. A failure answers 0, which makes the caller's loop
        // run zero times.
        const int32_t n = varint();
        if (n < 0 || static_cast<size_t>(n) * item_bytes > left()) {
            bad = true;
            return 0;
        }
        return n;
    }
    /// An owned text, or null for the null string (and for a bad cursor).
    char* string()
    {
        // The stored number is the length plus one: 0 is the null string, 1 an empty text, and 6
        // is followed by five bytes. It is also the size to allocate with the closing zero. Null
        // comes back both for a null string and for cut data, so callers that need a text test
        // `bad` before they report a missing name.
        const int32_t n = varint();
        if (n <= 0 || !take(static_cast<size_t>(n - 1))) {
            if (n < 0) bad = true;
            return nullptr;
        }
        char* text = static_cast<char*>(runtime_alloc(static_cast<size_t>(n), __FILE__, __LINE__));
        std::memcpy(text, data + at, static_cast<size_t>(n - 1));
        text[n - 1] = 0;
        at += static_cast<size_t>(n - 1);
        return text;
    }
    void colour(RgbaColor* c)
    {
        // Separate declarators are evaluated from left to right, so the bytes are taken in the
        // order r, g, b, a. Read directly as call arguments their order would be unspecified.
        const float r = byte() / 255.0f, g = byte() / 255.0f, b = byte() / 255.0f, a = byte() / 255.0f;
        rgba_color_set(c, r, g, b, a);
    }
    void skip(size_t n)
    {
        if (take(n)) at += n;
    }
};

// Owned texts freed at the end of a scope.
struct Text {
    // Owned, and may be null. A text that must outlive the scope has to be copied out of it.
    char* text;
    explicit Text(char* t) : text(t) {}
    ~Text() { runtime_free(text); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator const char*() const { return text; }
};

// The state of one read, shared by the methods below. `read_definition` calls them in the order of
// the sections in the data; each takes its bytes from `in`, stores what it makes in `d`, and
// returns false after putting an error into the reader. Objects are stored and counted in `d` as
// soon as they exist, so after a failure `skeleton_binary_read` has one half-built definition to
// destroy.
struct Read {
    SkeletonReader* reader;
    SkeletonDefinition* d;
    Cursor in;
    // Applied to positions and lengths, through `scaled` or by the shared vertex and deform code;
    // angles, scale factors and mixes are read as they are.
    float scale;
    // Set by `header`. When true, many later records carry extra bytes that have to be read or
    // skipped, so it must be known before the first bone; a missed field would put the cursor out
    // of step for all that follows.
    bool nonessential;

    // The result is false so that callers can write `return fail(...)`.
    bool fail(const char* text, const char* detail)
    {
        skeleton_reader_set_error(reader, text, detail);
        return false;
    }
    bool cut()
    {
        // `at` was not moved by the read that failed, so the message names the byte where that
        // read began or, when a count was too large, the byte just after the count.
        char where[32];
        std::snprintf(where, sizeof where, "byte %zu", in.at);
        return fail(er::DATA_CUT_SHORT, where);
    }
    float scaled() { return in.real() * scale; }

    BoneDefinition* bone_at(int32_t index)
    {
        // The bound is the number of bones read so far, not the number announced, so an index to a
        // bone that has not been made gives null. `slot_at` works in the same way.
        return index >= 0 && index < d->bones_count ? d->bones[index] : nullptr;
    }
    SlotDefinition* slot_at(int32_t index)
    {
        return index >= 0 && index < d->slots_count ? d->slots[index] : nullptr;
    }

    bool bone_list(const char* name, int32_t* count, BoneDefinition*** bones)
    {
        // At least one byte per bone index. If the count itself is cut, `n` is 0, the loop does
        // not run and the last line reports the cut.
        const int32_t n = in.count();
        *bones = RT_CALLOC(static_cast<size_t>(n), BoneDefinition*);
        for (int32_t i = 0; i < n; ++i) {
            BoneDefinition* bone = bone_at(in.varint());
            // A cut cursor answers 0, which is the valid index of the root bone, so the cursor is
            // tested before the looked-up bone is trusted.
            if (in.bad) return cut();
            if (!bone) return fail(er::INDEX_OUT_OF_RANGE, name);
            (*bones)[(*count)++] = bone;
        }
        return !in.bad || cut();
    }

    bool header();
    bool bones();
    bool slots();
    bool constraints();
    bool vertices(VertexAttachment* a, int32_t count, const char* name);
    bool skin(const char* name, bool is_default);
    bool attachment(Skin* skin, int32_t slot_index, const char* entry);
    bool events();
    bool animation(const char* name);
    void curve(CurveTimeline* timeline, int32_t segment);
    template <typename Fill>
    bool values(TimelineCollector& list, TimelineKind kind, int32_t target, Fill fill);
};

bool Read::header()
{
    // The two texts come in this order, and both are read before either is used. A null one leaves
    // the definition's own value in place.
    Text hash(in.string()), version(in.string());
    if (hash.text) {
        runtime_free(d->hash);
        d->hash = RT_COPY_TEXT(hash);
    }
    if (version.text) {
        runtime_free(d->version);
        d->version = RT_COPY_TEXT(version);
    }
    d->width = in.real();
    d->height = in.real();
    nonessential = in.boolean();
    if (nonessential) {
        in.skip(4);
        // Read only to move the cursor past them; both texts are freed at the end of this block.
        Text images(in.string()), audio(in.string());
    }
    return !in.bad || cut();
}

bool Read::bones()
{
    // The smallest bone record has one byte of name, eight floats and one byte of inherit mode, 34
    // bytes in all. The parent index is left out because the first bone has none.
    const int32_t n = in.count(1 + 32 + 1);
    if (in.bad) return cut();
    if (n == 0) return fail(er::NO_BONES, nullptr);
    d->bones = RT_CALLOC(static_cast<size_t>(n), BoneDefinition*);
    for (int32_t i = 0; i < n; ++i) {
        Text name(in.string());
        if (in.bad) return cut();
        if (!name.text) return fail(er::MISSING_NAME, "bones");
        BoneDefinition* parent = nullptr;
        // The first bone is the root and stores no parent index; reading one here would take the
        // first byte of its rotation.
        if (i > 0) {
            const int32_t p = in.varint();
            if (in.bad) return cut();
            // A parent is an earlier bone: the world update walks parents before children.
            if (p < 0 || p >= i) return fail(er::PARENT_BONE_NOT_FOUND, name);
            parent = d->bones[p];
        }
        BoneDefinition* bone = bone_definition_create(i, name, parent);
        // Stored and counted before its fields are read, so that a bone cut off half way still
        // belongs to the definition when that is destroyed.
        d->bones[d->bones_count++] = bone;
        bone->rotation = in.real();
        bone->x = scaled();
        bone->y = scaled();
        bone->scale_x = in.real();
        bone->scale_y = in.real();
        bone->shear_x = in.real();
        bone->shear_y = in.real();
        bone->length = scaled();
        const int32_t mode = in.varint();
        // An unknown mode falls back to 0 instead of failing the read, so the enum never holds a
        // value outside 0 to 4. Blend modes and the path constraint modes below are treated alike.
        bone->inherit_mode = static_cast<InheritMode>(mode >= 0 && mode <= 4 ? mode : 0);
        if (nonessential) in.skip(4);
        if (in.bad) return cut();
    }
    return true;
}

bool Read::slots()
{
    // The smallest slot record: name, bone index, two colours of four bytes, attachment name and
    // blend mode, 12 bytes in all.
    const int32_t n = in.count(1 + 1 + 8 + 1 + 1);
    if (in.bad) return cut();
    d->slots = RT_CALLOC(static_cast<size_t>(n), SlotDefinition*);
    for (int32_t i = 0; i < n; ++i) {
        Text name(in.string());
        const int32_t bone_index = in.varint();
        if (in.bad) return cut();
        if (!name.text) return fail(er::MISSING_NAME, "slots");
        BoneDefinition* bone = bone_at(bone_index);
        if (!bone) return fail(er::SLOT_BONE_NOT_FOUND, name);
        SlotDefinition* slot = slot_definition_create(i, name, bone);
        d->slots[d->slots_count++] = slot;
        in.colour(&slot->color);
        // The second colour is stored with its fourth component first, unlike the one above. Four
        // bytes of 255 mean that the slot has no dark colour, and none is made. Otherwise the
        // first byte is dropped and the alpha is set to 1, so 255, 128, 0, 0 becomes a dark red of
        // about 0.5.
        const uint8_t a = in.byte(), r = in.byte(), g = in.byte(), b = in.byte();
        if (!(a == 255 && r == 255 && g == 255 && b == 255)) {
            slot->dark_color = rgba_color_create();
            rgba_color_set(slot->dark_color, r / 255.0f, g / 255.0f, b / 255.0f, 1);
        }
        // A null name is passed on as null; it is not an error for a slot to start without an
        // attachment.
        Text attachment(in.string());
        slot_definition_set_attachment_name(slot, attachment);
        const int32_t blend = in.varint();
        slot->blend_mode = static_cast<BlendMode>(blend >= 0 && blend <= 3 ? blend : 0);
        if (in.bad) return cut();
    }
    return true;
}

bool Read::constraints()
{
    // Three counted lists follow one another: IK, transform and path constraints. They come after
    // bones and slots because they name both by index. Each count is checked against the smallest
    // record of its kind: 12 bytes here, 46 for a transform constraint and 27 for a path
    // constraint.
    int32_t n = in.count(1 + 1 + 1 + 1 + 4 + 4);
    if (in.bad) return cut();
    d->ik_constraints = RT_CALLOC(static_cast<size_t>(n), IkConstraintDefinition*);
    for (int32_t i = 0; i < n; ++i) {
        Text name(in.string());
        if (in.bad) return cut();
        if (!name.text) return fail(er::MISSING_NAME, "ik");
        IkConstraintDefinition* c = ik_constraint_definition_create(name);
        d->ik_constraints[d->ik_constraints_count++] = c;
        c->order = in.varint();
        if (!bone_list(name, &c->bones_count, &c->bones)) return false;
        // An IK constraint works on one bone or on two; any other length of the list is refused
        // here, before the rest of the record is read.
        if (c->bones_count < 1 || c->bones_count > 2) return fail(er::IK_BONE_COUNT, name);
        c->target = bone_at(in.varint());
        c->mix = in.real();
        c->bend_direction = in.signed_byte();
        c->compress = in.boolean();
        c->stretch = in.boolean();
        c->uniform = in.boolean();
        // The cut is reported before the missing target, because on a cut cursor the target index
        // is a meaningless 0.
        if (in.bad) return cut();
        if (!c->target) return fail(er::TARGET_BONE_NOT_FOUND, name);
    }
    n = in.count(1 + 1 + 1 + 1 + 2 + 40);
    if (in.bad) return cut();
    d->transform_constraints = RT_CALLOC(static_cast<size_t>(n), TransformConstraintDefinition*);
    for (int32_t i = 0; i < n; ++i) {
        Text name(in.string());
        if (in.bad) return cut();
        if (!name.text) return fail(er::MISSING_NAME, "transform");
        TransformConstraintDefinition* c = transform_constraint_definition_create(name);
        d->transform_constraints[d->transform_constraints_count++] = c;
        c->order = in.varint();
        if (!bone_list(name, &c->bones_count, &c->bones)) return false;
        c->target = bone_at(in.varint());
        c->local = in.boolean();
        c->relative = in.boolean();
        c->offset_rotation = in.real();
        c->offset_x = scaled();
        c->offset_y = scaled();
        c->offset_scale_x = in.real();
        c->offset_scale_y = in.real();
        c->offset_shear_y = in.real();
        c->rotate_mix = in.real();
        c->translate_mix = in.real();
        c->scale_mix = in.real();
        c->shear_mix = in.real();
        if (in.bad) return cut();
        if (!c->target) return fail(er::TARGET_BONE_NOT_FOUND, name);
    }
    n = in.count(1 + 1 + 1 + 1 + 3 + 20);
    if (in.bad) return cut();
    d->path_constraints = RT_CALLOC(static_cast<size_t>(n), PathConstraintDefinition*);
    for (int32_t i = 0; i < n; ++i) {
        Text name(in.string());
        if (in.bad) return cut();
        if (!name.text) return fail(er::MISSING_NAME, "path");
        PathConstraintDefinition* c = path_constraint_definition_create(name);
        d->path_constraints[d->path_constraints_count++] = c;
        c->order = in.varint();
        if (!bone_list(name, &c->bones_count, &c->bones)) return false;
        // The target of a path constraint is a slot, while the other two kinds target a bone.
        c->target = slot_at(in.varint());
        const int32_t position = in.varint(), spacing = in.varint(), rotate = in.varint();
        c->position_mode = static_cast<PositionMode>(position == 0 || position == 1 ? position : 0);
        c->spacing_mode = static_cast<SpacingMode>(spacing >= 0 && spacing <= 2 ? spacing : 0);
        c->rotate_mode = static_cast<RotateMode>(rotate >= 0 && rotate <= 2 ? rotate : 0);
        c->offset_rotation = in.real();
        c->position = in.real();
        // The position is a length only in fixed mode, and only then takes the scale; in the other
        // mode the stored number is kept. At a scale of 0.5 a fixed position of 100 becomes 50.
        // The timelines in `animation` repeat these two tests, so the keys stay in the same units
        // as the constraint.
        if (c->position_mode == POSITION_FIXED) c->position *= scale;
        c->spacing = in.real();
        if (c->spacing_mode == SPACING_LENGTH || c->spacing_mode == SPACING_FIXED) c->spacing *= scale;
        c->rotate_mix = in.real();
        c->translate_mix = in.real();
        if (in.bad) return cut();
        if (!c->target) return fail(er::TARGET_SLOT_NOT_FOUND, name);
    }
    return true;
}

bool Read::vertices(VertexAttachment* a, int32_t count, const char* name)
{
    // Also catches a negative count from the varint. With this limit a vertex index fits the
    // 16-bit triangle list of a mesh.
    if (count < 0 || count > 65535) return fail(er::TOO_MANY_VERTICES, name);
    const bool weighted = in.boolean();
    if (!weighted) {
        // Two floats per vertex are checked in one go before the allocation, so the loop below
        // cannot run past the end.
        if (!in.take(static_cast<size_t>(count) * 8)) return cut();
        // Both lengths count floats, not vertices: 4 vertices give 8.
        a->world_vertices_length = count * 2;
        a->vertices_count = count * 2;
        a->vertices = RT_CALLOC(static_cast<size_t>(count) * 2, float);
        for (int32_t i = 0; i < count * 2; ++i) a->vertices[i] = scaled();
        return true;
    }
    // Weighted: gathered as the text form's flat list, then checked and stored by the shared code.
    if (static_cast<size_t>(count) > in.left()) return cut();
    // The final length is not known ahead, since each vertex names its own number of bones, so the
    // list doubles when it is full. A vertex with two bones adds 1 + 2 * 4 = 9 floats: the bone
    // count, then an index and three floats for each bone.
    int32_t capacity = 64, used = 0;
    float* flat = static_cast<float*>(runtime_alloc(sizeof(float) * 64, __FILE__, __LINE__));
    auto push = [&](float v) {
        if (used == capacity) {
            capacity *= 2;
            flat = static_cast<float*>(runtime_realloc(flat, sizeof(float) * static_cast<size_t>(capacity)));
        }
        flat[used++] = v;
    };
    for (int32_t v = 0; v < count && !in.bad; ++v) {
        // 13 bytes is the least a bone entry takes: one for the index and twelve for three floats.
        // A count that does not fit turns into 0 and marks the cursor, which ends the outer loop.
        const int32_t bones = in.count(13);
        push(static_cast<float>(bones));
        for (int32_t b = 0; b < bones; ++b) {
            push(static_cast<float>(in.varint()));
            push(in.real());
            push(in.real());
            push(in.real());
        }
    }
    bool ok = !in.bad || cut();
    // The shared code scales x and y; the cursor's values are unscaled here.
    if (ok) ok = skeleton_reader_set_vertices(reader, a, flat, used, count * 2, name, d->bones_count, scale);
    runtime_free(flat);
    return ok;
}

// An attachment of the kind by its constructor, to read a skipped entry's bytes into.
Attachment* skeleton_scratch_attachment(AttachmentKind kind, const char* name)
{
    switch (kind) {
    case ATTACHMENT_REGION: return region_attachment_create(name);
    case ATTACHMENT_BOUNDING_POLYGON: return bounding_polygon_attachment_create(name);
    case ATTACHMENT_MESH:
    case ATTACHMENT_LINKED_MESH: return mesh_attachment_create(name);
    case ATTACHMENT_PATH: return path_attachment_create(name);
    case ATTACHMENT_POINT: return point_attachment_create(name);
    case ATTACHMENT_CLIPPING: return clipping_attachment_create(name);
    }
    return nullptr;
}

bool Read::attachment(Skin* skin, int32_t slot_index, const char* entry)
{
    // An attachment may have its own name apart from the entry under which the skin keeps it.
    // Without one the entry serves for both. The path in turn falls back to the name.
    Text own_name(in.string());
    const char* name = own_name.text ? own_name.text : entry;
    const uint8_t kind = in.byte();
    if (in.bad) return cut();
    // The byte in the data is used directly as an `AttachmentKind`, so the order of that enum is
    // part of the format and `ATTACHMENT_CLIPPING` has to stay its last value.
    if (kind > ATTACHMENT_CLIPPING) return fail(er::UNKNOWN_ATTACHMENT_KIND, name);
    bool skip = false;
    // Only these three kinds store a path. For the others no byte may be taken here, hence null
    // without a read.
    Text path_text(kind == ATTACHMENT_REGION || kind == ATTACHMENT_MESH || kind == ATTACHMENT_LINKED_MESH ? in.string() : nullptr);
    const char* path = path_text.text ? path_text.text : name;
    bool failed = false;
    Attachment* made = skeleton_reader_make_attachment(reader, skin, static_cast<AttachmentKind>(kind), name, path, &failed);
    // The factory has two ways to answer null: with `failed` set the whole read ends, without it
    // this one attachment is to be left out.
    if (!made && failed) return false;
    if (!made) {
        // The factory skipped it: its bytes are read into a scratch attachment of the kind
        // the data names and dropped, so the entries after it stay in step.
        made = skeleton_scratch_attachment(static_cast<AttachmentKind>(kind), name);
        skip = true;
    }
    bool ok = true;
    switch (kind) {
    case ATTACHMENT_REGION: {
        auto* r = static_cast<RegionAttachment*>(made);
        runtime_free(r->path);
        r->path = RT_COPY_TEXT(path);
        r->rotation = in.real();
        r->x = scaled();
        r->y = scaled();
        r->scale_x = in.real();
        r->scale_y = in.real();
        r->width = scaled();
        r->height = scaled();
        in.colour(&r->color);
        // Comes after all the fields above are set, since the offsets are worked out from them.
        region_attachment_update_offset(r);
        ok = !in.bad || cut();
        break;
    }
    case ATTACHMENT_BOUNDING_POLYGON:
    case ATTACHMENT_CLIPPING: {
        if (kind == ATTACHMENT_CLIPPING) {
            const int32_t end = in.varint();
            // An index that names no slot leaves the end slot null and does not fail the read.
            static_cast<ClippingAttachment*>(made)->end_slot = slot_at(end);
        }
        const int32_t n = in.varint();
        ok = !in.bad ? vertices(static_cast<VertexAttachment*>(made), n, name) : cut();
        if (ok && nonessential) in.skip(4);
        ok = ok && (!in.bad || cut());
        break;
    }
    case ATTACHMENT_MESH: {
        auto* m = static_cast<MeshAttachment*>(made);
        runtime_free(m->path);
        m->path = RT_COPY_TEXT(path);
        in.colour(&m->color);
        const int32_t n = in.varint();
        if (in.bad) {
            ok = cut();
            break;
        }
        if (n < 0 || n > 65535) {
            ok = fail(er::TOO_MANY_VERTICES, name);
            break;
        }
        // Each vertex has two floats of texture coordinates, 8 bytes. The test comes before the
        // allocation, so a false count in a short file cannot ask for a large block.
        if (static_cast<size_t>(n) * 8 > in.left()) {
            ok = cut();
            break;
        }
        m->region_uvs = RT_CALLOC(static_cast<size_t>(n) * 2, float);
        for (int32_t i = 0; i < n * 2; ++i) m->region_uvs[i] = in.real();
        const int32_t t = in.count(2);
        m->triangles = RT_CALLOC(static_cast<size_t>(t), uint16_t);
        m->triangles_count = t;
        // A wrong index only sets the flag, and the loop goes on; the error is given once below,
        // after the test for a cut.
        for (int32_t i = 0; i < t; ++i) {
            const int32_t index = in.uint16();
            if (index >= n) ok = false;
            m->triangles[i] = static_cast<uint16_t>(index);
        }
        if (in.bad) {
            ok = cut();
            break;
        }
        if (!ok) {
            ok = fail(er::INDEX_OUT_OF_RANGE, name);
            break;
        }
        if (!vertices(m, n, name)) {
            // `vertices` has already set the error, so only the result is passed on here.
            ok = false;
            break;
        }
        mesh_attachment_update_uvs(m);
        // The data counts hull vertices and the field counts floats: 4 becomes 8. The doubling is
        // done unsigned because a large number would overflow a signed int.
        m->hull_length = static_cast<int32_t>(static_cast<uint32_t>(in.varint()) * 2u);
        // These hold when the optional sizes are not stored; the block below overwrites them when
        // they are.
        m->width = m->height = 32 * scale;
        if (nonessential) {
            const int32_t e = in.count(2);
            m->edges = RT_CALLOC(static_cast<size_t>(e), int32_t);
            m->edges_count = e;
            for (int32_t i = 0; i < e; ++i) m->edges[i] = in.uint16();
            m->width = scaled();
            m->height = scaled();
        }
        ok = !in.bad || cut();
        break;
    }
    case ATTACHMENT_LINKED_MESH: {
        auto* m = static_cast<MeshAttachment*>(made);
        runtime_free(m->path);
        m->path = RT_COPY_TEXT(path);
        in.colour(&m->color);
        Text skin_name(in.string()), parent(in.string());
        m->inherit_deform = in.boolean();
        m->width = m->height = 32 * scale;
        if (nonessential) {
            m->width = scaled();
            m->height = scaled();
        }
        if (in.bad) {
            ok = cut();
            break;
        }
        if (!parent.text) {
            ok = fail(er::PARENT_MESH_NOT_FOUND, name);
            break;
        }
        // The parent may be in a skin that has not been read yet, so the link is only queued here.
        // `read_definition` has the queue resolved once the last skin is in.
        skeleton_reader_add_linked(reader, parent, skin_name, slot_index, m);
        break;
    }
    case ATTACHMENT_PATH: {
        auto* p = static_cast<PathAttachment*>(made);
        p->closed = in.boolean();
        p->constant_speed = in.boolean();
        const int32_t n = in.varint();
        if (in.bad || !vertices(p, n, name)) {
            ok = in.bad ? cut() : false;
            break;
        }
        // One length for every three vertices: 12 vertices give 4 lengths. They are read from the
        // data, not computed, and take the scale like the vertices.
        const int32_t lengths = n / 3;
        if (!in.take(static_cast<size_t>(lengths) * 4)) {
            ok = cut();
            break;
        }
        p->lengths_count = lengths;
        p->lengths = RT_CALLOC(static_cast<size_t>(lengths), float);
        for (int32_t i = 0; i < lengths; ++i) p->lengths[i] = scaled();
        if (nonessential) in.skip(4);
        ok = !in.bad || cut();
        break;
    }
    case ATTACHMENT_POINT: {
        auto* p = static_cast<PointAttachment*>(made);
        p->rotation = in.real();
        p->x = scaled();
        p->y = scaled();
        if (nonessential) in.colour(&p->color);
        ok = !in.bad || cut();
        break;
    }
    default: break;
    }
    if (!ok) {
        // The attachment is not in the skin yet, so nothing else would release it.
        attachment_release(made);
        return false;
    }
    if (skip) {
        // A skipped linked mesh has just queued itself in the case above. That entry must go
        // before the scratch mesh is released, or resolving the queue would touch a freed mesh. It
        // can only be the last one, because one attachment adds at most one entry.
        LinkedMeshEntry* last = reader->linked_count ? &reader->linked[reader->linked_count - 1] : nullptr;
        if (last && last->mesh == made) {
            runtime_free(last->parent);
            runtime_free(last->skin);
            reader->linked_count--;
        }
        attachment_release(made);
        return true;
    }
    skeleton_reader_configure_attachment(reader, made);
    // Filed under `entry`, not under the attachment's own name; the deform timelines look it up by
    // the same key.
    skin_add(skin, slot_index, entry, made);
    return true;
}

bool Read::skin(const char* name, bool is_default)
{
    const int32_t slots = in.count(2);
    if (in.bad) return cut();
    // An empty default skin is not made at all, so the first named skin then gets index 0. The
    // skin indices of the deform timelines count in this list.
    if (slots == 0 && is_default) return true;
    Skin* skin = skin_create(name);
    // The skins array holds every skin the count allows (see read_definition).
    d->skins[d->skins_count++] = skin;
    if (is_default) d->default_skin = skin;
    for (int32_t s = 0; s < slots; ++s) {
        const int32_t slot_index = in.varint();
        const int32_t count = in.count(2);
        if (in.bad) return cut();
        // Tested once per slot, before any of its attachments is read.
        if (!slot_at(slot_index)) return fail(er::SLOT_NOT_FOUND, name);
        for (int32_t a = 0; a < count; ++a) {
            Text entry(in.string());
            if (in.bad) return cut();
            if (!entry.text) return fail(er::MISSING_NAME, name);
            if (!attachment(skin, slot_index, entry)) return false;
        }
    }
    return true;
}

bool Read::events()
{
    const int32_t n = in.count(1 + 1 + 4 + 1 + 1);
    if (in.bad) return cut();
    d->events = RT_CALLOC(static_cast<size_t>(n), EventDefinition*);
    for (int32_t i = 0; i < n; ++i) {
        Text name(in.string());
        if (in.bad) return cut();
        if (!name.text) return fail(er::MISSING_NAME, "events");
        EventDefinition* e = event_definition_create(name);
        d->events[d->events_count++] = e;
        e->int_value = in.signed_varint();
        e->float_value = in.real();
        // Both texts are handed to the event as they are, without a copy, so they must not be
        // wrapped in `Text`.
        e->string_value = in.string();
        e->audio_path = in.string();
        // Volume and balance are in the data only for an event with an audio path. The keys in
        // `animation` depend on the same condition.
        if (e->audio_path) {
            e->volume = in.real();
            e->balance = in.real();
        }
        if (in.bad) return cut();
    }
    return true;
}

// Segment k runs from key k to key k + 1, so callers leave it out for the last key, for which the
// data has no curve byte either. Kind 1 is stepped and kind 2 has four floats; any other byte has
// no further data and leaves the segment as it was created.
void Read::curve(CurveTimeline* timeline, int32_t segment)
{
    switch (in.byte()) {
    case 1: curve_timeline_set_stepped(timeline, segment); break;
    case 2: {
        const float cx1 = in.real(), cy1 = in.real(), cx2 = in.real(), cy2 = in.real();
        curve_timeline_set_curve(timeline, segment, cx1, cy1, cx2, cy2);
        break;
    }
    default: break;
    }
}

// A value timeline: key count, then per key the time, the values `fill` reads and (but for the
// last key) a curve.
template <typename Fill>
bool Read::values(TimelineCollector& list, TimelineKind kind, int32_t target, Fill fill)
{
    // The smallest key has a time of four bytes and one byte of value.
    const int32_t keys = in.count(5);
    if (in.bad) return cut();
    ValueTimeline* t = value_timeline_create(kind, keys);
    t->target_index = target;
    float v[8] = {};
    float time = 0;
    for (int32_t k = 0; k < keys; ++k) {
        time = in.real();
        fill(v);
        value_timeline_set_key(t, k, time, v);
        if (k + 1 < keys) curve(t, k);
        if (in.bad) {
            // Until it is added to the list the timeline belongs to this method, so it is disposed
            // here; after that the caller's `failed` disposes it with the list.
            timeline_dispose(t);
            return cut();
        }
    }
    // `time` still holds the time of the last key, or 0 without keys, and goes to the collector
    // with the timeline.
    timeline_collector_add(&list, t, time);
    return true;
}

bool Read::animation(const char* name)
{
    // Finished timelines gather in this list, section after section in the order of the data, and
    // become one animation at the end. The outer counts are not tested where they are read: a
    // failed one gives 0, its loop is passed over, the later counts give 0 as well, and the test
    // after the draw order count reports the cut.
    TimelineCollector list{};
    // Used as `return cut(), failed();`: the left side records the error, then this frees the
    // timelines gathered so far and supplies the false.
    auto failed = [&]() {
        timeline_collector_dispose(&list);
        return false;
    };
    // Slots.
    for (int32_t n = in.count(2), i = 0; i < n; ++i) {
        const int32_t slot = in.varint();
        const int32_t timelines = in.count(2);
        if (in.bad) return cut(), failed();
        if (!slot_at(slot)) return fail(er::SLOT_NOT_FOUND, name), failed();
        for (int32_t t = 0; t < timelines; ++t) {
            const uint8_t type = in.byte();
            if (in.bad) return cut(), failed();
            if (type == 0) {
                const int32_t keys = in.count(5);
                if (in.bad) return cut(), failed();
                AttachmentTimeline* timeline = attachment_timeline_create(keys);
                timeline->slot_index = slot;
                float time = 0;
                for (int32_t k = 0; k < keys; ++k) {
                    time = in.real();
                    Text attachment(in.string());
                    attachment_timeline_set_key(timeline, k, time, attachment);
                }
                // Added before the cursor is tested, so if the keys were cut, `failed` disposes
                // this timeline along with the others. The key loop is bounded by the checked
                // count and reads zeros after a cut.
                timeline_collector_add(&list, timeline, time);
                if (in.bad) return cut(), failed();
            } else if (type == 1) {
                if (!values(list, TIMELINE_COLOR, slot, [&](float* v) {
                        for (int c = 0; c < 4; ++c) v[c] = in.byte() / 255.0f;
                    }))
                    return failed();
            } else if (type == 2) {
                if (!values(list, TIMELINE_TWO_COLOR, slot, [&](float* v) {
                        for (int c = 0; c < 4; ++c) v[c] = in.byte() / 255.0f;
                        // As in `slots`, the dark colour has four bytes with the unused one first.
                        // It has to be taken from the data, but only seven values are kept.
                        in.byte();
                        for (int c = 4; c < 7; ++c) v[c] = in.byte() / 255.0f;
                    }))
                    return failed();
            } else {
                char number[8];
                std::snprintf(number, sizeof number, "%u", type);
                return fail(er::INVALID_SLOT_TIMELINE, number), failed();
            }
        }
    }
    // Bones.
    for (int32_t n = in.count(2), i = 0; i < n; ++i) {
        const int32_t bone = in.varint();
        const int32_t timelines = in.count(2);
        if (in.bad) return cut(), failed();
        if (!bone_at(bone)) return fail(er::BONE_NOT_FOUND, name), failed();
        for (int32_t t = 0; t < timelines; ++t) {
            const uint8_t type = in.byte();
            if (in.bad) return cut(), failed();
            if (type > 3) {
                char number[8];
                std::snprintf(number, sizeof number, "%u", type);
                return fail(er::INVALID_BONE_TIMELINE, number), failed();
            }
            // Only type 1 holds distances and takes the scale: at 0.5 a stored 10 becomes 5. Type
            // 0 has one float per key, the other three have two.
            const float s = type == 1 ? scale : 1;
            // Needs the bone kinds to follow `TIMELINE_ROTATE` in the enum in the order of the
            // file's types 0 to 3; the test above keeps the sum inside that range.
            const TimelineKind kind = static_cast<TimelineKind>(TIMELINE_ROTATE + type);
            if (!values(list, kind, bone, [&](float* v) {
                    v[0] = in.real() * (type == 0 ? 1 : s);
                    if (type != 0) v[1] = in.real() * s;
                }))
                return failed();
        }
    }
    // IK and transform constraints.
    for (int32_t n = in.count(2), i = 0; i < n; ++i) {
        const int32_t index = in.varint();
        if (in.bad) return cut(), failed();
        if (index < 0 || index >= d->ik_constraints_count) return fail(er::IK_CONSTRAINT_NOT_FOUND, name), failed();
        if (!values(list, TIMELINE_IK, index, [&](float* v) {
                v[0] = in.real();
                // The byte is signed: 0xFF means -1, a bend the other way. The two flags after it
                // become 1 or 0 because a value timeline holds floats.
                v[1] = in.signed_byte();
                v[2] = in.boolean() ? 1.0f : 0.0f;
                v[3] = in.boolean() ? 1.0f : 0.0f;
            }))
            return failed();
    }
    for (int32_t n = in.count(2), i = 0; i < n; ++i) {
        const int32_t index = in.varint();
        if (in.bad) return cut(), failed();
        if (index < 0 || index >= d->transform_constraints_count)
            return fail(er::TRANSFORM_CONSTRAINT_NOT_FOUND, name), failed();
        if (!values(list, TIMELINE_TRANSFORM, index, [&](float* v) {
                for (int c = 0; c < 4; ++c) v[c] = in.real();
            }))
            return failed();
    }
    // Paths.
    for (int32_t n = in.count(2), i = 0; i < n; ++i) {
        const int32_t index = in.varint();
        const int32_t timelines = in.count(2);
        if (in.bad) return cut(), failed();
        if (index < 0 || index >= d->path_constraints_count) return fail(er::PATH_CONSTRAINT_NOT_FOUND, name), failed();
        const PathConstraintDefinition* def = d->path_constraints[index];
        for (int32_t t = 0; t < timelines; ++t) {
            const uint8_t type = in.byte();
            if (in.bad) return cut(), failed();
            bool ok;
            if (type == 2) {
                ok = values(list, TIMELINE_PATH_MIX, index, [&](float* v) {
                    v[0] = in.real();
                    v[1] = in.real();
                });
            } else if (type <= 1) {
                // Whether the keys are lengths is decided by the modes of the constraint itself,
                // with the same tests as in `constraints`. Otherwise the animated value and the
                // setup value would differ by the scale.
                const bool scaled = type == 0 ? def->position_mode == POSITION_FIXED
                                              : def->spacing_mode == SPACING_LENGTH || def->spacing_mode == SPACING_FIXED;
                const float s = scaled ? scale : 1;
                ok = values(list, type == 0 ? TIMELINE_PATH_POSITION : TIMELINE_PATH_SPACING, index,
                            [&](float* v) { v[0] = in.real() * s; });
            } else {
                // Another type is skipped: its key count is read and, with no keys, nothing else
                // belongs to it. Keys of an unknown layout cannot be told apart from what follows,
                // so such data is refused.
                const int32_t keys = in.count(1);
                if (in.bad || keys != 0) return cut(), failed();
                continue;
            }
            if (!ok) return failed();
        }
    }
    // Deform.
    for (int32_t n = in.count(3), i = 0; i < n; ++i) {
        const int32_t skin_index = in.varint();
        const int32_t slots = in.count(2);
        if (in.bad) return cut(), failed();
        if (skin_index < 0 || skin_index >= d->skins_count) return fail(er::SKIN_NOT_FOUND, name), failed();
        // Skins are read before animations, so the index can be turned into a skin and the
        // attachment found in it at once.
        Skin* skin = d->skins[skin_index];
        for (int32_t s = 0; s < slots; ++s) {
            const int32_t slot = in.varint();
            const int32_t attachments = in.count(2);
            if (in.bad) return cut(), failed();
            if (!slot_at(slot)) return fail(er::SLOT_NOT_FOUND, name), failed();
            for (int32_t a = 0; a < attachments; ++a) {
                Text attachment_name(in.string());
                const int32_t keys = in.count(5);
                if (in.bad) return cut(), failed();
                Attachment* found = attachment_name.text ? skin_get(skin, slot, attachment_name) : nullptr;
                // The test for vertices is what makes the cast below valid: a region or a point
                // under this name is refused, as is a null name.
                if (!found || !attachment_has_vertices(found))
                    return fail(er::DEFORM_ATTACHMENT_NOT_FOUND, attachment_name.text ? attachment_name.text : name), failed();
                auto* attachment = static_cast<VertexAttachment*>(found);
                const int32_t length = skeleton_deform_length(attachment);
                DeformTimeline* timeline = deform_timeline_create(keys, length);
                timeline->slot_index = slot;
                timeline->attachment = attachment;
                // One buffer of the full length serves all keys of this timeline and is freed
                // after the loop, whether it ended well or not.
                float* key = RT_CALLOC(static_cast<size_t>(length), float);
                float time = 0;
                bool ok = true;
                for (int32_t k = 0; k < keys && ok; ++k) {
                    time = in.real();
                    // The number of stored floats, not an end position. 0 means that the key
                    // stores no offsets: no start and no values follow, and the shared code is
                    // called with null.
                    const int32_t end = in.varint();
                    if (end == 0) {
                        ok = skeleton_deform_key(reader, attachment, nullptr, 0, 0, 1, key, length);
                    } else {
                        const int32_t start = in.varint();
                        // Checked before the allocation: 4 bytes per float, so 10 values need 40
                        // bytes left.
                        if (in.bad || end < 0 || static_cast<size_t>(end) * 4 > in.left()) {
                            ok = cut();
                            break;
                        }
                        float* values = RT_CALLOC(static_cast<size_t>(end), float);
                        for (int32_t v = 0; v < end; ++v) values[v] = in.real();
                        ok = skeleton_deform_key(reader, attachment, values, end, start, scale, key, length);
                        runtime_free(values);
                    }
                    if (!ok) break;
                    deform_timeline_set_key(timeline, k, time, key);
                    if (k + 1 < keys) curve(timeline, k);
                    // Also catches a cut in the time or in the count: `end` was then 0, so the key
                    // passed for one without offsets.
                    if (in.bad) ok = cut();
                }
                runtime_free(key);
                if (!ok) {
                    timeline_dispose(timeline);
                    return failed();
                }
                timeline_collector_add(&list, timeline, time);
            }
        }
    }
    // Draw order.
    const int32_t order_keys = in.count(5);
    if (in.bad) return cut(), failed();
    if (order_keys > 0) {
        // The slot list is complete by now, so its length fixes the size of each order.
        const int32_t slot_count = d->slots_count;
        DrawOrderTimeline* timeline = draw_order_timeline_create(order_keys, slot_count);
        int32_t* order = RT_CALLOC(static_cast<size_t>(slot_count), int32_t);
        float time = 0;
        bool ok = true;
        for (int32_t k = 0; k < order_keys && ok; ++k) {
            time = in.real();
            const int32_t count = in.count(2);
            if (in.bad) {
                ok = cut();
                break;
            }
            // A key without moves stores null instead of an order, and its data ends with this
            // count.
            if (count == 0) {
                draw_order_timeline_set_key(timeline, k, time, nullptr);
                continue;
            }
            int32_t* slots = RT_CALLOC(static_cast<size_t>(count), int32_t);
            int32_t* offsets = RT_CALLOC(static_cast<size_t>(count), int32_t);
            for (int32_t o = 0; o < count; ++o) {
                // Each move is a slot index and a signed offset. The pairs are split into two
                // arrays for the shared code, which turns them into a full order in `order`.
                slots[o] = in.varint();
                offsets[o] = in.signed_varint();
            }
            ok = in.bad ? cut() : skeleton_draw_order(reader, slots, offsets, count, slot_count, order);
            if (ok) draw_order_timeline_set_key(timeline, k, time, order);
            runtime_free(slots);
            runtime_free(offsets);
        }
        runtime_free(order);
        if (!ok) {
            timeline_dispose(timeline);
            return failed();
        }
        timeline_collector_add(&list, timeline, time);
    }
    // Events.
    const int32_t event_keys = in.count(7);
    if (in.bad) return cut(), failed();
    if (event_keys > 0) {
        EventTimeline* timeline = event_timeline_create(event_keys);
        float time = 0;
        for (int32_t k = 0; k < event_keys; ++k) {
            time = in.real();
            const int32_t index = in.varint();
            // The cursor is tested together with the index because a cut one answers 0, which may
            // be a valid event. The branch then picks the error that fits, after the timeline has
            // been disposed.
            if (in.bad || index < 0 || index >= d->events_count) {
                timeline_dispose(timeline);
                if (in.bad) return cut(), failed();
                return fail(er::EVENT_NOT_FOUND, name), failed();
            }
            EventDefinition* def = d->events[index];
            Event* event = event_create(time, def);
            event->int_value = in.signed_varint();
            event->float_value = in.real();
            // The flag says whether the key brings its own text, which may be null. Without one
            // the definition's text is copied, so the event does not share a pointer with its
            // definition.
            event->string_value = in.boolean() ? in.string() : RT_COPY_TEXT(def->string_value);
            if (def->audio_path) {
                event->volume = in.real();
                event->balance = in.real();
            }
            // Put into the timeline before the cursor is tested, so that no event is left outside
            // it when it is disposed below.
            event_timeline_set_key(timeline, k, event);
            if (in.bad) {
                timeline_dispose(timeline);
                return cut(), failed();
            }
        }
        timeline_collector_add(&list, timeline, time);
    }
    // The collector becomes the animation here; no return after this point disposes the list. The
    // array has room because `read_definition` sized it by the number of animations.
    d->animations[d->animations_count++] = timeline_collector_finish(&list, name);
    return true;
}

bool read_definition(Read& r)
{
    // The order is that of the data and also that of the references: slots name bones, constraints
    // name both, skins name slots, and animations refer to all of these by index. The first
    // failure ends the chain, with its error already set.
    if (!r.header() || !r.bones() || !r.slots() || !r.constraints()) return false;
    // Skins: the default one (possibly absent) in a list of one, then a counted list of named
    // ones, for which the list is made long enough.
    r.d->skins = RT_CALLOC(1, Skin*);
    if (!r.skin(skeleton_default_skin_name(), true)) return false;
    const int32_t named = r.in.count(2);
    if (r.in.bad) return r.cut();
    // Room for the default skin, if there was one, plus the named ones: with a default and two
    // named skins, three places. Only the list is replaced and freed; the default skin itself
    // moves over by pointer.
    Skin** skins = RT_CALLOC(static_cast<size_t>(r.d->skins_count + named), Skin*);
    if (r.d->skins_count) skins[0] = r.d->skins[0];
    runtime_free(r.d->skins);
    r.d->skins = skins;
    for (int32_t i = 0; i < named; ++i) {
        Text name(r.in.string());
        if (r.in.bad) return r.cut();
        if (!name.text) return r.fail(er::MISSING_NAME, "skins");
        if (!r.skin(name, false)) return false;
    }
    // After the last skin, so that a parent mesh can be found wherever it is, and before the
    // animations, since a linked mesh record has no vertices of its own and deform timelines need
    // their number. The events come first too, because event keys name them by index.
    if (!skeleton_reader_resolve_linked(r.reader, r.d) || !r.events()) return false;
    const int32_t animations = r.in.count(2);
    if (r.in.bad) return r.cut();
    r.d->animations = RT_CALLOC(static_cast<size_t>(animations), Animation*);
    for (int32_t i = 0; i < animations; ++i) {
        Text name(r.in.string());
        if (r.in.bad) return r.cut();
        if (!name.text) return r.fail(er::MISSING_NAME, "animations");
        if (!r.animation(name)) return false;
    }
    return true;
}

}  // namespace

SkeletonDefinition* skeleton_binary_read(SkeletonReader* reader, const unsigned char* data, size_t length)
{
    // An error from an earlier read is dropped, so after this call the reader's error belongs to
    // this one. The caller owns the definition returned; on null the reason is in `reader->error`.
    runtime_free(reader->error);
    reader->error = nullptr;
    skeleton_reader_clear_linked(reader);
    Read r{reader, skeleton_definition_create(), Cursor{data, length, 0, false}, reader->scale, false};
    const bool ok = read_definition(r);
    // The queued links point to meshes of this definition, so they are cleared on both outcomes
    // and before a failed definition is destroyed. A later read with the same reader then starts
    // with an empty queue.
    skeleton_reader_clear_linked(reader);
    if (!ok) {
        skeleton_definition_destroy(r.d);
        return nullptr;
    }
    return r.d;
}

// Reads a binary skeleton from a file; the player reads skeletons from the data file's bytes.
SkeletonDefinition* skeleton_binary_read_file(SkeletonReader* reader, const char* path)
{
    int length = 0;
    char* data = skeleton_file_read(path, &length);
    if (!data) {
        skeleton_reader_set_error(reader, er::UNREADABLE_FILE, path);
        return nullptr;
    }
    SkeletonDefinition* d = skeleton_binary_read(reader, reinterpret_cast<unsigned char*>(data), static_cast<size_t>(length));
    // The bytes can go at once, on failure too: the definition holds copies of its texts and
    // numbers.
    runtime_free(data);
    return d;
}
