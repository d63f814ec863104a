// tools/datafile/code_load_check.cpp: the player's load-time check of code, run over a description's listings when it is built.
#include "tools/datafile/code_load_check.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "vm/check/code_check.h"
#include "vm/check/old_code_convert.h"
#include "vm/check/code_verifier.h"

namespace datafile {

namespace {

// The name the player registers its try built-in under: a call of it starts a try block, whose
// catch and finally code the check follows too.
constexpr const char TRY_BUILTIN_NAME[] = "try_handler_push";
// A call the player links through the function list carries, in the copy checked here, the id the
// listing was assembled with, FUNCTION_PLACEHOLDER plus the function's index in the list (the file
// itself holds a link of the function's chain there).
constexpr uint32_t LINKED_FUNCTION_MARK = uint32_t(FUNCTION_PLACEHOLDER);

bool calls_try(int32_t function_id, const void* context)
{
    return static_cast<const std::set<uint32_t>*>(context)->count(uint32_t(function_id)) != 0;
}

// The description line of the instruction that holds the byte at `offset` (the code's first line
// for a fault of the whole code).
int line_at(const CodeDesc& code, int32_t offset)
{
    int line = code.lines.front().second;
    for (const auto& [at, line_no] : code.lines) {
        if (int64_t(at) > int64_t(offset)) break;
        line = line_no;
    }
    return line;
}

}  // namespace

void code_load_check(const WorldDesc& world)
{
    const GameDesc& d = world.game;
    // A raw CODE chunk takes the place of the listings' codes, and an order without CODE leaves
    // them out: the player never sees them.
    for (const RawChunk& r : d.raw)
        if (r.tag == "CODE") return;
    if (!d.order.empty() && std::find(d.order.begin(), d.order.end(), "CODE") == d.order.end()) return;
    // A script or extension function of the file takes the built-in's name over.
    std::set<std::string> own;
    for (const ScriptDesc& s : world.assets.scripts) own.insert(s.name);
    for (const ExtensionPackageDesc& p : world.extensions)
        for (const ExtensionFileDesc& f : p.files)
            for (const ExtensionFunctionDesc& fn : f.functions) own.insert(fn.name);
    std::set<uint32_t> tries;
    for (size_t i = 0; i < d.functions.size(); ++i)
        if (d.functions[i].name == TRY_BUILTIN_NAME && !own.count(d.functions[i].name))
            tries.insert(LINKED_FUNCTION_MARK + uint32_t(i));
    // Code of the older format is written with the older opcode numbers; the player converts it
    // back before it checks it, and so does this check.
    const bool older = d.header && d.header->format_version < 15;
    for (const CodeDesc& c : d.codes) {
        if (c.lines.empty()) continue;
        std::vector<uint8_t> bytes(c.words.size() * 4);
        if (!bytes.empty()) std::memcpy(bytes.data(), c.words.data(), bytes.size());
        for (const CodeRef& r : c.refs) {
            if (!r.function || size_t(r.word) + 1 >= c.words.size()) continue;
            const uint32_t id = LINKED_FUNCTION_MARK + r.target;
            std::memcpy(bytes.data() + 4 * (size_t(r.word) + 1), &id, 4);
        }
        const auto refuse = [&](int32_t offset, const std::string& why) {
            throw std::invalid_argument("line " + std::to_string(line_at(c, offset)) + ": code '" + c.name + "': " + why);
        };
        if (older && !code_convert_old(bytes.data(), uint32_t(bytes.size())))
            refuse(int32_t(bytes.size()), "the byte code ends inside an instruction");
        CodeCheckOptions options;
        options.is_try_call = calls_try;
        options.context = &tries;
        CodeShapes shapes;
        std::string why;
        if (!code_check(bytes.data(), int32_t(bytes.size()), int32_t(c.start), shapes, why, options))
            refuse(options.fault_offset, why);
    }
}

}  // namespace datafile
