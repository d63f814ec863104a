// tools/datafile/shader_writer.cpp: writes the SHDR chunk (shader entries with their sources, attribute names and extension) into a data file.
#include "tools/datafile/shader_writer.h"

#include "tools/datafile/chunk_bytes.h"

namespace datafile {

// The chunk is laid out in three runs: the count with one offset word per shader, then the
// entries, then every text. A word that points forward is first written as 0 and filled with
// put_u32 once its target's place is known. A filled word is base plus an index in b, so it holds
// an image offset rather than a chunk offset.
std::vector<uint8_t> shaders_chunk(const std::vector<ShaderDesc>& shaders, uint32_t base, ShadersManifest* out)
{
    ShadersManifest m;
    m.entries.assign(shaders.size(), 0);
    std::vector<uint8_t> b;
    append_u32(b, uint32_t(shaders.size()));
    for (size_t i = 0; i < shaders.size(); ++i) append_u32(b, 0);
    // The texts are held by address, so shaders must stay unchanged until the last loop has copied
    // them.
    std::vector<std::pair<uint32_t, const std::string*>> texts;  // word to fill, text
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderDesc& s = shaders[i];
        if (s.empty) continue;
        // The list follows the 4-byte count, so shader 2 fills the word at byte 12. An empty
        // shader keeps its 0 here and in the manifest.
        put_u32(b, 4 + 4 * uint32_t(i), base + uint32_t(b.size()));
        m.entries[i] = base + uint32_t(b.size());
        texts.emplace_back(uint32_t(b.size()), &s.name);
        append_u32(b, 0);
        // Version 0 also sets bit 31; such an entry has its version word but no blobs or tail.
        append_u32(b, s.type | (s.extension_version >= 0 ? 0x80000000u : 0));
        for (const auto& source : s.sources) {
            // A source that is present but holds an empty string still gets an offset; only an
            // absent one keeps 0.
            if (source) texts.emplace_back(uint32_t(b.size()), &*source);
            append_u32(b, 0);
        }
        append_u32(b, uint32_t(s.attributes.size()));
        for (const std::string& a : s.attributes) {
            if (!a.empty()) texts.emplace_back(uint32_t(b.size()), &a);
            append_u32(b, 0);
        }
        if (s.extension_version < 0) continue;
        append_u32(b, uint32_t(s.extension_version));
        if (s.extension_version >= 1)
            for (const std::string& blob : s.extension_blobs) {
                texts.emplace_back(uint32_t(b.size()), &blob);
                append_u32(b, 0);
                append_u32(b, uint32_t(blob.size()));
            }
        if (s.extension_version >= 2)
            for (const std::string& t : s.extension_tail) {
                texts.emplace_back(uint32_t(b.size()), &t);
                append_u32(b, 0);
                append_u32(b, 0);  // not read
            }
    }
    for (auto& [at, text] : texts) {
        put_u32(b, at, base + uint32_t(b.size()));
        append_text(b, *text);
    }
    if (out) *out = m;
    return b;
}

std::vector<uint8_t> build_with_shaders(GameDesc desc, const std::vector<ShaderDesc>& shaders, Manifest* manifest,
                                        ShadersManifest* shaders_manifest)
{
    // The chunk's size does not depend on its place: lay the file out once, then write the body
    // at the offset found.
    const size_t k = desc.raw.size();
    desc.raw.push_back({"SHDR", shaders_chunk(shaders, 0)});
    Manifest first;
    build(desc, &first);
    uint32_t base = 0;
    // The order of chunks can move SHDR, so its offset is read from the first build's manifest.
    for (const Manifest::Chunk& c : first.chunks)
        if (c.tag == "SHDR") base = c.offset;
    desc.raw[k].data = shaders_chunk(shaders, base, shaders_manifest);
    return build(desc, manifest);
}

}  // namespace datafile
