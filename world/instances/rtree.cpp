// world/instances/rtree.cpp: a spatial index of integer rectangles (a Guttman R-tree with quadratic split).
#include "world/instances/rtree.h"

#include <climits>
#include <cmath>

namespace {

// A split happens when one more entry arrives at a full node, so it always deals with exactly one
// entry more than a node holds.
constexpr int32_t SPLIT_TOTAL = RTREE_MAX_ENTRIES + 1;

// Areas in single precision; the differences are taken in 64 bits so extreme boxes cannot overflow.
float rect_area(const RTreeRect& r)
{
    return float(int64_t(r.right) - r.left) * float(int64_t(r.bottom) - r.top);
}

RTreeRect rect_union(const RTreeRect& a, const RTreeRect& b)
{
    return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
            a.bottom > b.bottom ? a.bottom : b.bottom};
}

// Edges are inclusive: a rectangle ending at x = 10 overlaps one that starts at x = 10.
bool rect_overlap(const RTreeRect& e, const RTreeRect& q)
{
    return e.right >= q.left && q.right >= e.left && e.bottom >= q.top && q.bottom >= e.top;
}

// Takes a returned node first and otherwise the next unused one of the last block. Blocks are
// never moved or resized, so node pointers stay valid while the pool grows.
RTreeNode* node_take(RTreeNodePool& pool)
{
    RTreeNode* n;
    if (pool.free_list) {
        n = pool.free_list;
        pool.free_list = n->free_next;
    } else {
        if (pool.used_in_last >= pool.nodes_per_block) {
            pool.blocks.push_back(new RTreeNode[size_t(pool.nodes_per_block)]);
            pool.used_in_last = 0;
        }
        n = &pool.blocks.back()[pool.used_in_last++];
    }
    *n = RTreeNode{};
    return n;
}

void node_give(RTreeNodePool& pool, RTreeNode* n)
{
    n->count = 0;
    // The node only joins the free list; its memory is released with the blocks when the tree is
    // destroyed.
    n->free_next = pool.free_list;
    pool.free_list = n;
}

void entry_remove_at(RTreeNode* n, int32_t i)
{
    // The last entry fills the gap, so the order of entries is not kept. A loop over the node must
    // not simply go on after this call; the callers return at once.
    n->entries[i] = n->entries[n->count - 1];
    n->entries[n->count - 1] = RTreeEntry{};
    --n->count;
}

// The split workspace: the full node's entries plus the new one.
struct RTreeSplit {
    RTreeEntry entries[SPLIT_TOTAL];
    RTreeRect cover;
    float cover_area = 0.0f;
    int32_t total = SPLIT_TOTAL;
    int32_t min_fill = RTREE_MIN_FILL;
    int32_t group[SPLIT_TOTAL];
    int32_t group_count[2] = {0, 0};
    RTreeRect group_cover[2];
    float group_area[2] = {0.0f, 0.0f};
};

void split_assign(RTreeSplit& s, int32_t i, int32_t g)
{
    s.group[i] = g;
    // The first entry of a group becomes its cover, as there is nothing to unite it with yet. The
    // count must therefore rise only afterwards.
    s.group_cover[g] = s.group_count[g] == 0 ? s.entries[i].rect : rect_union(s.group_cover[g], s.entries[i].rect);
    s.group_area[g] = rect_area(s.group_cover[g]);
    ++s.group_count[g];
}

// Quadratic split of the full node `n` plus `extra`; `n` keeps group 0, the answer holds group 1.
RTreeNode* node_split(RTreeNodePool& pool, RTreeNode* n, const RTreeEntry& extra)
{
    RTreeSplit s;
    for (int32_t i = 0; i < RTREE_MAX_ENTRIES; ++i) s.entries[i] = n->entries[i];
    s.entries[RTREE_MAX_ENTRIES] = extra;
    s.cover = s.entries[0].rect;
    for (int32_t i = 1; i < s.total; ++i) s.cover = rect_union(s.cover, s.entries[i].rect);
    s.cover_area = rect_area(s.cover);
    // -1 marks an entry that is not in a group yet.
    for (int32_t& g : s.group) g = -1;

    // Seeds: the pair wasting the most area together.
    int32_t seed0 = 0, seed1 = 1;
    float worst = 0.0f;
    bool first = true;
    for (int32_t i = 0; i < s.total - 1; ++i)
        for (int32_t j = i + 1; j < s.total; ++j) {
            // The waste is the part of the joint box that neither rectangle fills. Boxes of 10 by
            // 10 starting at x = 0 and x = 90 share a box of 100 by 10, so they waste 1000 - 200 =
            // 800. Overlapping boxes can give a negative value, which is why the first pair is
            // accepted whatever its waste.
            const float waste = rect_area(rect_union(s.entries[i].rect, s.entries[j].rect)) -
                                rect_area(s.entries[i].rect) - rect_area(s.entries[j].rect);
            if (first || waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
                first = false;
            }
        }
    split_assign(s, seed0, 0);
    split_assign(s, seed1, 1);

    // When one group reaches this size, exactly min_fill entries are left for the other, counting
    // those it already has. Stopping there keeps both nodes at or above the minimum.
    const int32_t limit = s.total - s.min_fill;
    int32_t assigned = 2;
    while (assigned < s.total && s.group_count[0] < limit && s.group_count[1] < limit) {
        int32_t chosen = -1, chosen_group = 0;
        float best = -1.0f;
        for (int32_t i = 0; i < s.total; ++i) {
            if (s.group[i] != -1) continue;
            const float g0 = rect_area(rect_union(s.group_cover[0], s.entries[i].rect)) - s.group_area[0];
            const float g1 = rect_area(rect_union(s.group_cover[1], s.entries[i].rect)) - s.group_area[1];
            // The entry that cares most about its group is placed first. Growing group 0 by 50 or
            // group 1 by 300 gives d = 250, a strong vote for group 0. Equal votes go to the entry
            // whose preferred group is smaller.
            const float d = g1 - g0;
            const int32_t preferred = d >= 0.0f ? 0 : 1;
            const float size = std::fabs(d);
            if (chosen < 0 || size > best ||
                (size == best && s.group_count[preferred] < s.group_count[chosen_group])) {
                chosen = i;
                chosen_group = preferred;
                best = size;
            }
        }
        split_assign(s, chosen, chosen_group);
        ++assigned;
    }
    if (assigned < s.total) {
        const int32_t rest = s.group_count[0] >= limit ? 1 : 0;
        for (int32_t i = 0; i < s.total; ++i)
            if (s.group[i] == -1) split_assign(s, i, rest);
    }

    RTreeNode* sibling = node_take(pool);
    sibling->level = n->level;
    n->count = 0;
    // Both nodes are refilled from the workspace copy, so clearing n loses nothing and leaves no
    // stale entries behind its shorter list.
    for (auto& e : n->entries) e = RTreeEntry{};
    for (int32_t i = 0; i < s.total; ++i) {
        RTreeNode* target = s.group[i] == 0 ? n : sibling;
        target->entries[target->count++] = s.entries[i];
    }
    return sibling;
}

// Adds `entry` to a node at `level` below `n`; answers the new sibling when `n` split.
RTreeNode* insert_at(RTreeNodePool& pool, RTreeNode* n, const RTreeEntry& entry, int32_t level)
{
    // The level says where the entry belongs: 0 for items, higher for subtrees put back after a
    // removal. Placing a subtree at its old level keeps all leaves at the same depth.
    if (n->level > level) {
        int32_t best = 0;
        float best_growth = 0.0f, best_area = 0.0f;
        for (int32_t i = 0; i < n->count; ++i) {
            const float area = rect_area(n->entries[i].rect);
            const float growth = rect_area(rect_union(n->entries[i].rect, entry.rect)) - area;
            // Picks the child whose box grows least, and on a tie the smaller one, which keeps the
            // boxes tight so that queries can skip more of them.
            if (i == 0 || growth < best_growth || (growth == best_growth && area < best_area)) {
                best = i;
                best_growth = growth;
                best_area = area;
            }
        }
        RTreeEntry& chosen = n->entries[best];
        RTreeNode* sibling = insert_at(pool, chosen.child, entry, level);
        if (!sibling) {
            chosen.rect = rect_union(chosen.rect, entry.rect);
            return nullptr;
        }
        // A split moved entries out of the child, so its box may have shrunk and is recomputed; a
        // union with the old box would keep the space it gave up.
        chosen.rect = rtree_node_cover(chosen.child);
        RTreeEntry added;
        added.rect = rtree_node_cover(sibling);
        added.child = sibling;
        if (n->count < RTREE_MAX_ENTRIES) {
            n->entries[n->count++] = added;
            return nullptr;
        }
        // No room for the sibling here either, so the split passes on to the parent.
        return node_split(pool, n, added);
    }
    if (n->count < RTREE_MAX_ENTRIES) {
        n->entries[n->count++] = entry;
        return nullptr;
    }
    return node_split(pool, n, entry);
}

void tree_insert_entry(RTree* tree, const RTreeEntry& entry, int32_t level)
{
    RTreeNode* sibling = insert_at(tree->pool, tree->root, entry, level);
    if (!sibling) return;
    // The root itself split, and this is the only place where the tree gains a level. Both halves
    // go under a new root, so every leaf gets deeper by one.
    RTreeNode* root = node_take(tree->pool);
    root->level = tree->root->level + 1;
    root->entries[0] = {rtree_node_cover(tree->root), tree->root, nullptr};
    root->entries[1] = {rtree_node_cover(sibling), sibling, nullptr};
    root->count = 2;
    tree->root = root;
}

// True when the item was removed below `n`; underfull children go on `orphans`.
bool remove_from(RTreeNode* n, const RTreeRect& rect, void* item, std::vector<RTreeNode*>& orphans)
{
    if (n->level == 0) {
        for (int32_t i = 0; i < n->count; ++i)
            if (n->entries[i].item == item) {
                entry_remove_at(n, i);
                return true;
            }
        return false;
    }
    for (int32_t i = 0; i < n->count; ++i) {
        RTreeEntry& e = n->entries[i];
        if (!rect_overlap(e.rect, rect)) continue;
        if (!remove_from(e.child, rect, item, orphans)) continue;
        if (e.child->count < RTREE_MIN_FILL) {
            // The underfull child is detached with its entries still in it; rtree_remove inserts
            // them again once the descent is over.
            orphans.push_back(e.child);
            entry_remove_at(n, i);
        } else {
            e.rect = rtree_node_cover(e.child);
        }
        return true;
    }
    return false;
}

// False from the callback ends the whole walk, not just this node. The counter may be null, is not
// reset here, and includes the item that stopped the walk. A callback that inserts or removes
// would change the entries being walked.
bool query_rect(const RTreeNode* n, const RTreeRect& q, int32_t* counter, RTreeCallback cb, void* user)
{
    for (int32_t i = 0; i < n->count; ++i) {
        const RTreeEntry& e = n->entries[i];
        if (!rect_overlap(e.rect, q)) continue;
        if (n->level > 0) {
            if (!query_rect(e.child, q, counter, cb, user)) return false;
        } else {
            if (counter) ++*counter;
            if (!cb(e.item, user)) return false;
        }
    }
    return true;
}

bool query_segment(const RTreeNode* n, float x1, float y1, float w, float h, int32_t& count, RTreeCallback cb,
                   void* user)
{
    for (int32_t i = 0; i < n->count; ++i) {
        const RTreeEntry& e = n->entries[i];
        // The same test serves inner boxes and item boxes, so a branch the segment misses is
        // skipped whole.
        if (!rtree_segment_crosses(e.rect, x1, y1, w, h)) continue;
        if (n->level > 0) {
            if (!query_segment(e.child, x1, y1, w, h, count, cb, user)) return false;
        } else {
            ++count;
            if (!cb(e.item, user)) return false;
        }
    }
    return true;
}

}  // namespace

RTree::RTree(int32_t nodes_per_block)
{
    // At least one node per block, since node_take expects a fresh block to have room. The first
    // block is made here because node_take looks at the last block without testing that there is
    // one.
    pool.nodes_per_block = nodes_per_block > 0 ? nodes_per_block : 1;
    pool.blocks.push_back(new RTreeNode[size_t(pool.nodes_per_block)]);
    root = node_take(pool);
    root->level = 0;
}

RTree::~RTree()
{
    // All nodes live in these blocks, including those on the free list, so the tree is not walked.
    // The items belong to the caller.
    for (RTreeNode* block : pool.blocks) delete[] block;
}

RTree* rtree_create(int32_t nodes_per_block) { return new RTree(nodes_per_block); }

// The corners are stored as given, without sorting, and the overlap test relies on x1 <= x2 and y1
// <= y2.
void rtree_insert(RTree* tree, int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* item)
{
    RTreeEntry e;
    e.rect = {x1, y1, x2, y2};
    e.item = item;
    tree_insert_entry(tree, e, 0);
}

// The answer is true when the item was not found and false when it was removed.
bool rtree_remove(RTree* tree, const RTreeRect& rect, void* item)
{
    std::vector<RTreeNode*> orphans;
    if (!remove_from(tree->root, rect, item, orphans)) return true;
    for (RTreeNode* orphan : orphans) {
        // Each entry returns to the level it came from. The orphan goes to the pool only after its
        // last entry is placed, because a split during this loop may take a node from the pool and
        // wipe it.
        for (int32_t i = 0; i < orphan->count; ++i) tree_insert_entry(tree, orphan->entries[i], orphan->level);
        node_give(tree->pool, orphan);
    }
    // A root with a single child adds a level without narrowing any search, so the child takes its
    // place. This is tested after the reinsertion, which may have given the root another child.
    if (tree->root->level > 0 && tree->root->count == 1) {
        RTreeNode* old = tree->root;
        tree->root = old->entries[0].child;
        node_give(tree->pool, old);
    }
    return false;
}

// The root's cover overlaps every branch, so no stored position is needed, but the search may
// visit the whole tree.
bool rtree_remove_anywhere(RTree* tree, void* item) { return rtree_remove(tree, rtree_node_cover(tree->root), item); }

// Tries the cheap guided removal first and searches the whole tree only when asked to. As in
// rtree_remove, true means that the item was not found.
bool rtree_remove_retry(RTree* tree, const RTreeRect& rect, void* item, bool retry)
{
    const bool missing = rtree_remove(tree, rect, item);
    if (missing && retry) return rtree_remove_anywhere(tree, item);
    return missing;
}

bool rtree_query_rect(RTree* tree, const RTreeRect& rect, int32_t* counter, RTreeCallback callback, void* user)
{
    return query_rect(tree->root, rect, counter, callback, user);
}

// Needs w >= 0, that is, a segment given from its left end. The rectangle counts its last pixels
// whole, so its far edges lie at right + 1 and bottom + 1.
bool rtree_segment_crosses(const RTreeRect& r, float x1, float y1, float w, float h)
{
    const float left = float(r.left), right = float(r.right), top = float(r.top), bottom = float(r.bottom);
    const float y_end = y1 + h;
    if (x1 >= right + 1.0f || x1 + w < left || std::fmin(y1, y_end) >= bottom + 1.0f || top > std::fmax(y1, y_end))
        return false;
    float xa = x1, xb = x1 + w, ya = y1, yb = y_end;
    if (xa < left) {
        // Moves the start to the rectangle's left edge. The 1 added to the width keeps the divisor
        // above zero for vertical segments.
        ya += (yb - ya + 1.0f) / (xb - xa + 1.0f) * (left - xa);
        xa = left;
    }
    if (xb > right) yb += (yb - ya + 1.0f) / (xb - xa + 1.0f) * (right - xb);
    // What is left spans only the rectangle's columns, so it misses if both ends lie on the same
    // side. From (0, 0) to (39, 39) against left 10, right 20, the clipped ends have y = 10 and y
    // = 20: a box with top 20 is hit, one with top 21 is missed.
    if (ya < top && yb < top) return false;
    if (ya >= bottom + 1.0f && yb >= bottom + 1.0f) return false;
    return true;
}

// A segment query over the tree.
int32_t rtree_query_segment(RTree* tree, float x1, float y1, float x2, float y2, RTreeCallback callback, void* user)
{
    // The crossing test expects the left end first, so the ends are swapped as whole points; the
    // segment stays the same.
    if (x2 < x1) {
        float t = x1;
        x1 = x2;
        x2 = t;
        t = y1;
        y1 = y2;
        y2 = t;
    }
    int32_t count = 0;
    query_segment(tree->root, x1, y1, x2 - x1, y2 - y1, count, callback, user);
    return count;
}

int32_t rtree_root_level(const RTree* tree) { return tree->root->level; }

RTreeRect rtree_node_cover(const RTreeNode* node)
{
    // An empty node gets an inverted rectangle, the neutral value for a union: joined with any
    // rectangle, it gives that rectangle back.
    if (node->count == 0) return {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    RTreeRect r = node->entries[0].rect;
    for (int32_t i = 1; i < node->count; ++i) r = rect_union(r, node->entries[i].rect);
    return r;
}
