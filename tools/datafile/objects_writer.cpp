// tools/datafile/objects_writer.cpp: writes the OBJT, SCPT and TMLN chunks (objects with their events, scripts, timelines) into a data file.
#include "tools/datafile/objects_writer.h"

#include <cstring>
#include <stdexcept>

namespace datafile {

namespace {

// A chunk body under construction; offsets stored in it are absolute (base + local).
struct Body {
    // Image offset at which the chunk's data starts; 0 while only the size of the body matters.
    uint32_t base = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, std::string>> texts;  // where a text offset goes, and the text

    uint32_t size() const { return uint32_t(bytes.size()); }
    // Serves both to append and to patch: with at equal to the current size it grows the body by
    // one word, with a smaller at it overwrites a word already there.
    void put(uint32_t at, uint32_t v)
    {
        if (at + 4 > bytes.size()) bytes.resize(at + 4, 0);
        std::memcpy(bytes.data() + at, &v, 4);
    }
    void u32(uint32_t v) { put(size(), v); }
    void f32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    uint32_t abs(uint32_t local) const { return base + local; }
    // Called with at equal to size() this also reserves the word, so it takes its place among the
    // record's fields like a u32 call.
    void text(uint32_t at, const std::string& s) { texts.emplace_back(at, s); put(at, 0); }
    // Appends the texts at the end and points their words at them.
    std::vector<uint8_t> finish()
    {
        // Each text ends in a zero byte and is padded to a multiple of 4: "abc" takes 4 bytes,
        // "abcd" takes 8. The word is patched before the text is appended, while size() is still
        // its start.
        for (auto& [at, s] : texts) {
            put(at, abs(size()));
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.push_back(0);
            while (bytes.size() % 4) bytes.push_back(0);
        }
        return bytes;
    }
};

// Writes the count and one zero word per item, and returns the local position of each word. With 3
// items at the start of a body these are 4, 8 and 12.
template <class T>
std::vector<uint32_t> offset_table(Body& b, const std::vector<T>& items)
{
    b.u32(uint32_t(items.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < items.size(); ++i) {
        slots.push_back(b.size());
        b.u32(0);
    }
    return slots;
}

}  // namespace

std::vector<uint8_t> objects_chunk(const AssetsDesc& a, int version, uint32_t base)
{
    Body b;
    b.base = base;
    std::vector<uint32_t> slots = offset_table(b, a.objects);
    for (size_t i = 0; i < a.objects.size(); ++i) {
        const ObjectDesc& o = a.objects[i];
        // The slot stays 0 and is not removed, so the indexes of the objects after it do not
        // shift.
        if (o.empty) continue;
        // Has to come before any field of the record is written, as size() is the record's start
        // only at this point.
        b.put(slots[i], b.abs(b.size()));
        b.text(b.size(), o.name);
        b.u32(o.sprite_word);
        b.u32(o.visible);
        b.u32(o.solid);
        b.u32(uint32_t(o.depth));
        b.u32(o.persistent);
        b.u32(uint32_t(o.parent));
        b.u32(uint32_t(o.mask));
        if (version >= 6) {
            b.u32(o.uses_physics);
            b.u32(o.sensor);
            b.u32(uint32_t(o.shape_kind));
            b.f32(o.density);
            b.f32(o.restitution);
            b.u32(uint32_t(o.collision_group));
            b.f32(o.linear_damping);
            b.f32(o.angular_damping);
            b.u32(uint32_t(o.points.size()));
            // The point count comes before these three words and the points themselves after them,
            // so the points do not directly follow their count from version 9 on.
            if (version >= 9) {
                b.f32(o.friction);
                b.u32(o.awake);
                b.u32(o.kinematic);
            }
            for (auto [x, y] : o.points) {
                b.f32(x);
                b.f32(y);
            }
        }
        // Event lists: one per type, each a counted list of entry offsets.
        for (const EventDesc& e : o.events)
            if (e.type < 0 || e.type >= a.event_types)
                throw std::invalid_argument("object " + o.name + " has an event of a type outside the lists");
        // With event_types 2 and types_at 100, the count lies at 100, the offsets at 104 and 108,
        // and the first list starts at 112.
        const uint32_t types_at = b.size();
        b.u32(uint32_t(a.event_types));
        for (int32_t t = 0; t < a.event_types; ++t) b.u32(0);
        // Picks the events out by type, keeping their given order within a type. One outside the
        // range would match no pass and vanish from the output, which is why it is refused above.
        // A type without events still gets a list, just a zero count.
        for (int32_t t = 0; t < a.event_types; ++t) {
            std::vector<const EventDesc*> list;
            for (const EventDesc& e : o.events)
                if (e.type == t) list.push_back(&e);
            b.put(types_at + 4 + 4 * uint32_t(t), b.abs(b.size()));
            const uint32_t list_at = b.size();
            b.u32(uint32_t(list.size()));
            for (size_t k = 0; k < list.size(); ++k) b.u32(0);
            for (size_t k = 0; k < list.size(); ++k) {
                // Offsets here are per entry, and each entry is two words, the event number and
                // the code.
                b.put(list_at + 4 + 4 * uint32_t(k), b.abs(b.size()));
                b.u32(uint32_t(list[k]->number));
                b.u32(uint32_t(list[k]->code));
            }
        }
    }
    return b.finish();
}

std::vector<uint8_t> scripts_chunk(const AssetsDesc& a, uint32_t base)
{
    Body b;
    b.base = base;
    std::vector<uint32_t> slots = offset_table(b, a.scripts);
    for (size_t i = 0; i < a.scripts.size(); ++i) {
        const ScriptDesc& s = a.scripts[i];
        if (s.empty) continue;
        b.put(slots[i], b.abs(b.size()));
        b.text(b.size(), s.name);
        b.u32(uint32_t(s.code));
    }
    return b.finish();
}

// Each record is followed by its {time, offset} pairs and then by the moment entries the pairs
// point at. The time is stored in both places.
std::vector<uint8_t> timelines_chunk(const AssetsDesc& a, uint32_t base)
{
    Body b;
    b.base = base;
    std::vector<uint32_t> slots = offset_table(b, a.timelines);
    for (size_t i = 0; i < a.timelines.size(); ++i) {
        const TimelineDesc& t = a.timelines[i];
        if (t.empty) continue;
        b.put(slots[i], b.abs(b.size()));
        b.text(b.size(), t.name);
        b.u32(uint32_t(t.moments.size()));
        const uint32_t pairs_at = b.size();
        for (const MomentDesc& m : t.moments) {
            b.u32(uint32_t(m.time));
            b.u32(0);
        }
        for (size_t k = 0; k < t.moments.size(); ++k) {
            // The offset is the second word of a pair: with pairs_at 40, the one of moment 2 is at
            // 40 + 16 + 4 = 60.
            b.put(pairs_at + 8 * uint32_t(k) + 4, b.abs(b.size()));
            b.u32(uint32_t(t.moments[k].time));
            b.u32(uint32_t(t.moments[k].code));
        }
    }
    return b.finish();
}

// Adds up to three chunks and builds the file two or three times: once to learn the default chunk
// order if the caller gave none, once to find where the chunks land, and once with the real
// bodies. desc is a copy, so the caller's description is not changed.
std::vector<uint8_t> build_with_assets(GameDesc desc, const AssetsDesc& a, Manifest* manifest)
{
    const int version = desc.header ? desc.header->format_version : 17;
    struct Item {
        const char* tag;
        bool write;
    };
    // The write flag allows a chunk for an empty list; its body is then a single zero count.
    const Item items[] = {{"OBJT", a.write_objects || !a.objects.empty()},
                          {"SCPT", a.write_scripts || !a.scripts.empty()},
                          {"TMLN", a.write_timelines || !a.timelines.empty()}};
    // The last return stands for TMLN; a new kind of chunk needs its own test before it. Only the
    // object layout depends on the version.
    auto make = [&](const char* tag, uint32_t base) {
        if (std::strcmp(tag, "OBJT") == 0) return objects_chunk(a, version, base);
        if (std::strcmp(tag, "SCPT") == 0) return scripts_chunk(a, base);
        return timelines_chunk(a, base);
    };
    // The chunks' sizes do not depend on where they land: lay the file out once with
    // placeholders, then write the real bodies at the offsets found.
    std::vector<size_t> raw_index;
    for (const Item& it : items) {
        if (!it.write) continue;
        raw_index.push_back(desc.raw.size());
        desc.raw.push_back({it.tag, make(it.tag, 0)});
    }
    if (desc.order.empty() && !raw_index.empty()) {
        // As in the files the player reads, scripts, timelines and objects come before the
        // byte code: FUNC resolves script names while the main pass reads it.
        Manifest layout;
        // Run only for the order of its chunks. Its offsets are of no use, as the reordering below
        // moves the chunks.
        build(desc, &layout);
        std::vector<std::string> order;
        for (const Manifest::Chunk& c : layout.chunks)
            if (c.tag != "OBJT" && c.tag != "SCPT" && c.tag != "TMLN") order.push_back(c.tag);
        // Falls back to the end when none of the four tags is present. With the order TXTR, STRG,
        // CODE, at becomes 1 and the new chunks go between TXTR and STRG.
        size_t at = order.size();
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == "STRG" || order[i] == "VARI" || order[i] == "FUNC" || order[i] == "CODE") {
                at = i;
                break;
            }
        std::vector<std::string> ours;
        // The outer loop fixes the order among the new chunks, and the inner one leaves out those
        // not being written.
        for (const char* tag : {"SCPT", "TMLN", "OBJT"})
            for (size_t k : raw_index)
                if (desc.raw[k].tag == tag) ours.push_back(tag);
        order.insert(order.begin() + std::ptrdiff_t(at), ours.begin(), ours.end());
        // Set before the next build so that the offsets it reports belong to the same order as the
        // final file.
        desc.order = order;
    }
    Manifest first;
    build(desc, &first);
    // Only the chunks added here are made again; raw chunks the caller supplied keep their bytes.
    for (size_t k : raw_index) {
        RawChunk& raw = desc.raw[k];
        uint32_t base = 0;
        for (const Manifest::Chunk& c : first.chunks)
            if (c.tag == raw.tag) base = c.offset;
        raw.data = make(raw.tag.c_str(), base);
    }
    return build(desc, manifest);
}

}  // namespace datafile
