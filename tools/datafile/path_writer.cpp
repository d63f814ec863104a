// tools/datafile/path_writer.cpp: writes the PATH chunk (paths with their control points) into a data file.
#include "tools/datafile/path_writer.h"

#include "tools/datafile/chunk_bytes.h"

namespace datafile {

std::vector<uint8_t> paths_chunk(const std::vector<PathDesc>& paths, uint32_t base)
{
    std::vector<uint8_t> b;
    append_u32(b, uint32_t(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i) append_u32(b, 0);
    std::vector<std::pair<uint32_t, const std::string*>> names;
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathDesc& p = paths[i];
        if (p.empty) continue;
        put_u32(b, 4 + 4 * uint32_t(i), base + uint32_t(b.size()));
        names.emplace_back(uint32_t(b.size()), &p.name);
        append_u32(b, 0);
        append_u32(b, uint32_t(p.kind));
        append_u32(b, p.closed ? 1 : 0);
        append_u32(b, uint32_t(p.precision));
        append_u32(b, uint32_t(p.points.size()));
        for (const PathPointDesc& q : p.points) {
            append_f32(b, q.x);
            append_f32(b, q.y);
            append_f32(b, q.speed);
        }
    }
    for (auto& [at, name] : names) {
        put_u32(b, at, base + uint32_t(b.size()));
        append_text(b, *name);
    }
    return b;
}

std::vector<uint8_t> build_with_paths(GameDesc desc, const std::vector<PathDesc>& paths, Manifest* manifest,
                                      const PathInnerBuild& inner)
{
    PathInnerBuild run = inner ? inner : PathInnerBuild([](const GameDesc& d, Manifest* m) { return build(d, m); });
    // The chunk's size does not depend on where it lands: lay the file out once with a
    // placeholder, then write the real body at the offset found.
    const size_t k = desc.raw.size();
    desc.raw.push_back({"PATH", paths_chunk(paths, 0)});
    Manifest first;
    run(desc, &first);
    uint32_t base = 0;
    for (const Manifest::Chunk& c : first.chunks)
        if (c.tag == "PATH") base = c.offset;
    desc.raw[k].data = paths_chunk(paths, base);
    return run(desc, manifest);
}

}  // namespace datafile
