// tools/datafile/datafile_build.cpp: command-line tool that builds a data file from a readable description.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/builtin_names/builtin_name_table.h"
#include "tools/datafile/code_load_check.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/datafile/room_writer.h"

namespace {

// The header flag of a restricted game: the player leaves the native-call built-ins out.
constexpr uint32_t HEADER_FLAG_RESTRICTED = 0x1000;

// The player refuses a whole game at load when one of its function names is neither one of its
// built-ins nor a script or extension function of the file; the tool refuses it here instead,
// naming the line that declares it. Raw script or extension chunks hold names the tool does not
// read, so a description with one is left to the player.
void function_names_check(const datafile::WorldDesc& world)
{
    const datafile::GameDesc& d = world.game;
    for (const datafile::RawChunk& r : d.raw)
        if (r.tag == "SCPT" || r.tag == "EXTN") return;
    std::set<std::string> own;
    for (const datafile::ScriptDesc& s : world.assets.scripts) own.insert(s.name);
    for (const datafile::ExtensionPackageDesc& p : world.extensions)
        for (const datafile::ExtensionFileDesc& f : p.files)
            for (const datafile::ExtensionFunctionDesc& fn : f.functions) own.insert(fn.name);
    const bool new_systems = d.header && d.header->systems >= 2;
    const bool restricted = d.header && (d.header->flags & HEADER_FLAG_RESTRICTED) != 0;
    for (const datafile::FunctionDesc& f : d.functions) {
        if (own.count(f.name) || builtin_name_known(f.name, new_systems, restricted)) continue;
        const bool elsewhere = builtin_name_known(f.name, !new_systems, restricted) ||
                               builtin_name_known(f.name, new_systems, false);
        std::string nearest;
        if (!elsewhere) {
            std::vector<std::string> known(own.begin(), own.end());
            for (size_t i = 0; i < BUILTIN_NAME_COUNT; ++i)
                if (builtin_name_known(BUILTIN_NAME_TABLE[i].name, new_systems, restricted)) known.push_back(BUILTIN_NAME_TABLE[i].name);
            nearest = names_nearest_hint(f.name, known);
        }
        throw std::invalid_argument(
            "line " + std::to_string(f.line) + ": function " + f.name +
            (elsewhere ? ": the player has this built-in only for other data files (the header's systems or "
                         "restricted flag differ)"
                       : ": no built-in, script or extension function has this name" + nearest +
                             " (docs/format.md lists the built-ins)"));
    }
}

void usage()
{
    std::fprintf(stderr,
                 "usage: datafile_build <description> <output data file> [--manifest] [--set FIELD=VALUE]...\n"
                 "  --manifest         print the chunks, fields and linked operand words\n"
                 "  --set FIELD=VALUE  rewrite a named word after building (for broken files)\n"
                 "  --truncate N       cut the file to N bytes\n"
                 "An options file (options.ini) is written beside the data file when the description has ini lines,\n"
                 "and a group file (audio_group_<n>.dat) for each audio group after the first that holds sounds.\n");
}

// A file of that name in the output data file's folder.
std::string beside_output(const std::string& output, const std::string& name)
{
    const size_t sep = output.rfind('/');
    return (sep == std::string::npos ? std::string() : output.substr(0, sep + 1)) + name;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        usage();
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "datafile_build: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        // Rooms and objects are read beside the rest of the description.
        // Pictures the description names lie beside it.
        const std::string source = argv[1];
        const size_t slash = source.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : source.substr(0, slash);
        datafile::WorldDesc world = datafile::parse_world_description(text.str(), folder);
        function_names_check(world);
        datafile::code_load_check(world);
        datafile::GameDesc& desc = world.game;
        datafile::Manifest manifest;
        std::vector<uint8_t> bytes = datafile::build_world(world, &manifest);
        bool print_manifest = false;
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--manifest") == 0) {
                print_manifest = true;
            } else if (std::strcmp(argv[i], "--set") == 0 && i + 1 < argc) {
                std::string s = argv[++i];
                size_t eq = s.find('=');
                if (eq == std::string::npos || !manifest.fields.count(s.substr(0, eq)))
                    throw std::invalid_argument("unknown field in " + s);
                datafile::poke_u32(bytes, manifest.fields[s.substr(0, eq)],
                                   uint32_t(std::strtoll(s.c_str() + eq + 1, nullptr, 0)));
            } else if (std::strcmp(argv[i], "--truncate") == 0 && i + 1 < argc) {
                size_t n = std::strtoul(argv[++i], nullptr, 0);
                if (n < bytes.size()) bytes.resize(n);
            } else {
                usage();
                return 2;
            }
        }
        if (!datafile::write_file(argv[2], bytes)) {
            std::fprintf(stderr, "datafile_build: cannot write %s\n", argv[2]);
            return 1;
        }
        if (!desc.options_file.empty()) {
            // The options file lies beside the data file.
            const std::string path = beside_output(argv[2], "options.ini");
            std::string text = datafile::build_options_file(desc.options_file);
            if (!datafile::write_file(path, std::vector<uint8_t>(text.begin(), text.end()))) {
                std::fprintf(stderr, "datafile_build: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        // Sounds of the audio groups after the first lie in their group files beside the data file.
        for (const auto& [group, entries] : world.audio.group_files) {
            const std::string path = beside_output(argv[2], "audio_group_" + std::to_string(group) + ".dat");
            if (!datafile::write_file(path, datafile::build_audio_group_file(entries))) {
                std::fprintf(stderr, "datafile_build: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        if (print_manifest) {
            for (const auto& c : manifest.chunks)
                std::printf("chunk %s %u %u\n", c.tag.c_str(), c.offset, c.length);
            for (const auto& [name, at] : manifest.fields) std::printf("field %s %u\n", name.c_str(), at);
            for (const auto& r : manifest.refs)
                std::printf("ref %s %u operand %u high 0x%08X\n", r.function ? "function" : "variable", r.target,
                            r.operand, r.high_bits);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "datafile_build: %s\n", e.what());
        return 1;
    }
    return 0;
}
