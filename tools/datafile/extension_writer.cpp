// tools/datafile/extension_writer.cpp: writes the EXTN chunk into a data file.
#include "tools/datafile/extension_writer.h"

#include "tools/datafile/chunk_bytes.h"

namespace datafile {

namespace {

// Builds the EXTN body front to back in one growing buffer, then adds the chunk to a data file.
// Offsets point forward, so each is first written as 0 and patched once its target's place is
// known: list slots when their record begins, text words after all records are written. Stored
// offsets are image offsets, base plus the position in the buffer, while the positions handed to
// put_u32 are local. Because they depend on base, build_with_extensions runs the inner build
// twice, first to find the chunk's place and then with the real body.
struct Layout {
    std::vector<uint8_t> b;
    uint32_t base = 0;
    std::vector<std::pair<uint32_t, const std::string*>> texts;

    void text(const std::string& s)
    {
        // Only the string's address is kept, so the string must outlive the final patch loop; a
        // temporary must not be passed. An empty text is not recorded and its word stays 0.
        if (!s.empty()) texts.emplace_back(uint32_t(b.size()), &s);
        append_u32(b, 0);
    }
    // Reserves a counted offset list; answers where the first offset goes.
    uint32_t list(size_t count)
    {
        append_u32(b, uint32_t(count));
        // Taken after the count: a list started at position 0 returns 4, and slot i lies at 4 + 4
        // * i.
        const uint32_t at = uint32_t(b.size());
        for (size_t i = 0; i < count; ++i) append_u32(b, 0);
        return at;
    }
    uint32_t here() const { return base + uint32_t(b.size()); }
};

void function_write(Layout& l, const ExtensionFunctionDesc& f)
{
    l.text(f.name);
    append_u32(l.b, uint32_t(f.id));
    append_u32(l.b, uint32_t(f.kind));
    append_u32(l.b, uint32_t(f.result_kind));
    l.text(f.external_name);
    append_u32(l.b, uint32_t(f.argument_kinds.size()));
    for (int32_t k : f.argument_kinds) append_u32(l.b, uint32_t(k));
}

void file_write(Layout& l, const ExtensionFileDesc& file)
{
    l.text(file.name);
    // The final name precedes the init name in the record, the reverse of their order in the
    // struct.
    l.text(file.final_name);
    l.text(file.init_name);
    append_u32(l.b, uint32_t(file.kind));
    const uint32_t slots = l.list(file.functions.size());
    for (size_t k = 0; k < file.functions.size(); ++k) {
        if (file.functions[k].empty) continue;
        // Must run before function_write, while here() is still the start of the record.
        put_u32(l.b, slots + 4 * uint32_t(k), l.here());
        function_write(l, file.functions[k]);
    }
}

}  // namespace

std::vector<uint8_t> extensions_chunk(const std::vector<ExtensionPackageDesc>& packages, uint32_t base)
{
    Layout l;
    l.base = base;
    const uint32_t slots = l.list(packages.size());
    for (size_t i = 0; i < packages.size(); ++i) {
        const ExtensionPackageDesc& p = packages[i];
        // Skipping leaves the slot at 0 but keeps it in the list, so later packages keep their
        // index.
        if (p.empty) continue;
        put_u32(l.b, slots + 4 * uint32_t(i), l.here());
        l.text(p.name);
        l.text(p.second);
        l.text(p.third);
        const uint32_t files = l.list(p.files.size());
        for (size_t j = 0; j < p.files.size(); ++j) {
            if (p.files[j].empty) continue;
            put_u32(l.b, files + 4 * uint32_t(j), l.here());
            file_write(l, p.files[j]);
        }
    }
    for (auto& [at, text] : l.texts) {
        put_u32(l.b, at, l.here());
        append_text(l.b, *text);
    }
    return l.b;
}

std::vector<uint8_t> build_with_extensions(GameDesc desc, const std::vector<ExtensionPackageDesc>& packages,
                                           Manifest* manifest, const ExtensionInnerBuild& inner)
{
    ExtensionInnerBuild run =
        inner ? inner : ExtensionInnerBuild([](const GameDesc& d, Manifest* m) { return build(d, m); });
    // The chunk's size does not depend on where it lands: lay the file out once, then write the
    // real body at the offset found.
    const size_t k = desc.raw.size();
    // The index k taken above stays valid because this push is the last change to the list's
    // length.
    desc.raw.push_back({"EXTN", extensions_chunk(packages, 0)});
    Manifest first;
    run(desc, &first);
    uint32_t base = 0;
    for (const Manifest::Chunk& c : first.chunks)
        if (c.tag == "EXTN") base = c.offset;
    // Same length as the placeholder, so the offset found in the first run still holds, provided
    // inner lays out both runs alike.
    desc.raw[k].data = extensions_chunk(packages, base);
    return run(desc, manifest);
}

}  // namespace datafile
