// vm/item_release.cpp: releasing abandoned operand-stack items by the code's verified stack shapes.
#include "vm/item_release.h"

#include "vm/code_object.h"
#include "vm/check/code_verifier.h"
#include "vm/interp.h"
#include "vm/vm_ops.h"
#include "vm/with_block.h"

namespace {

// The node of the shape before `instruction` that stands for the stack `depth` bytes deep, or
// -1 when no item of that shape ends there.
int32_t node_at_depth(const CodeShapes& s, int32_t instruction, int64_t depth)
{
    if (instruction < 0 || size_t(instruction) >= s.at.size()) return -1;
    int32_t n = s.at[size_t(instruction)];
    while (n > 0 && s.nodes[size_t(n)].depth > depth) n = s.nodes[size_t(n)].below;
    if (n < 0 || s.nodes[size_t(n)].depth != depth) return -1;
    return n;
}

// The node for the stack at `sp` when it passes through `keep`, else -1.
int32_t walk_start(const CodeRecord* record, int32_t instruction, const uint8_t* frame_base, const uint8_t* sp,
                   int32_t keep)
{
    if (!record || !record->shapes || !sp || !frame_base || sp > frame_base) return -1;
    const CodeShapes& s = *record->shapes;
    if (keep < 0 || size_t(keep) >= s.nodes.size()) return -1;
    const int32_t n = node_at_depth(s, instruction, frame_base - sp);
    if (n < 0) return -1;
    int32_t k = n;
    while (k > 0 && s.nodes[size_t(k)].depth > s.nodes[size_t(keep)].depth) k = s.nodes[size_t(k)].below;
    return k == keep ? n : -1;
}

}  // namespace

bool vm_items_release(VmContext& c, const CodeRecord* record, int32_t instruction, uint8_t* frame_base, uint8_t* sp,
                      int32_t keep, bool restore)
{
    int32_t n = walk_start(record, instruction, frame_base, sp, keep);
    if (n < 0) return false;
    const CodeShapes& s = *record->shapes;
    for (; n != keep; n = s.nodes[size_t(n)].below) {
        const StackShapeNode& item = s.nodes[size_t(n)];
        uint8_t* at = frame_base - item.depth;
        if (item.kind == ITEM_WITH) vm_with_record_release(c, at, restore);
        else vm_item_release(item.kind, at);
    }
    return true;
}

bool vm_call_site_items_release(VmContext& c, uint8_t* above, int32_t keep, bool restore)
{
    return vm_items_release(c, c.record, c.instruction_index - 1, reinterpret_cast<uint8_t*>(c.frame_base), above,
                            keep, restore);
}
