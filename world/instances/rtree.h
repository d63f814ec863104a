// world/instances/rtree.h: a spatial index of integer rectangles (a Guttman R-tree with quadratic split).
//
// Nodes hold at most RTREE_MAX_ENTRIES entries; removal orphans nodes left with fewer than
// RTREE_MIN_FILL and inserts their entries again. Nodes come from a block pool and are never
// moved once made, so callers may keep node pointers; memory returns to the allocator only when
// the tree is destroyed. Queries hand each leaf item to a callback that can stop the walk.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr int32_t RTREE_MAX_ENTRIES = 6;
inline constexpr int32_t RTREE_MIN_FILL = 2;

/// Inclusive on all sides: a point has left = right and top = bottom.
struct RTreeRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RTreeRect&) const = default;
};

struct RTreeNode;

/// Inner nodes use `child`, leaves `item`.
struct RTreeEntry {
    RTreeRect rect;
    RTreeNode* child = nullptr;
    void* item = nullptr;
};

struct RTreeNode {
    int32_t count = 0;   ///< entries used; the free list keeps its link here while the node is free
    int32_t level = -1;  ///< 0 for a leaf; the root has the highest level; -1 until set
    RTreeEntry entries[RTREE_MAX_ENTRIES];
    RTreeNode* free_next = nullptr;
};

/// Nodes in blocks of a fixed size, with a free list of returned nodes.
struct RTreeNodePool {
    int32_t nodes_per_block = 0;
    std::vector<RTreeNode*> blocks;
    int32_t used_in_last = 0;
    RTreeNode* free_list = nullptr;
};

class RTree {
public:
    explicit RTree(int32_t nodes_per_block);
    virtual ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    RTreeNodePool pool;
    RTreeNode* root = nullptr;
};

/// Called with each leaf item a query reaches; false stops the whole walk.
using RTreeCallback = bool (*)(void* item, void* user);

RTree* rtree_create(int32_t nodes_per_block);
/// Stores {x1, y1, x2, y2} as given: the first point is left/top, the second right/bottom.
void rtree_insert(RTree* tree, int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* item);
/// Removes the item's entry, searching the subtrees whose rectangles overlap `rect`; true when
/// the item was not found there.
bool rtree_remove(RTree* tree, const RTreeRect& rect, void* item);
/// As rtree_remove with the root's cover as the rectangle.
bool rtree_remove_anywhere(RTree* tree, void* item);
/// rtree_remove; when not found and `retry` is set, again with the root's cover.
bool rtree_remove_retry(RTree* tree, const RTreeRect& rect, void* item, bool retry);
/// Every item whose rectangle overlaps `rect` (touching counts), in slot order depth first;
/// `counter` (may be null) counts the items reported. False when the callback stopped the walk.
bool rtree_query_rect(RTree* tree, const RTreeRect& rect, int32_t* counter, RTreeCallback callback, void* user);
/// Every item whose rectangle the segment crosses (clipped in single precision); answers the
/// number of items reported.
int32_t rtree_query_segment(RTree* tree, float x1, float y1, float x2, float y2, RTreeCallback callback, void* user);
int32_t rtree_root_level(const RTree* tree);
/// Union of the node's entries; an empty node gives the empty rectangle {INT32_MAX, INT32_MAX,
/// INT32_MIN, INT32_MIN}, which overlaps nothing.
RTreeRect rtree_node_cover(const RTreeNode* node);
/// Whether the segment test of rtree_query_segment admits the rectangle (for callers and tests).
bool rtree_segment_crosses(const RTreeRect& r, float x1, float y1, float w, float h);
