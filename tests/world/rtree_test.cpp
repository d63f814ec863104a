// tests/world/rtree_test.cpp: the R-tree against a brute-force scan and libspatialindex over a random run, its shape after every step, segment queries against GEOS, and its small cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_run.h"
#include "world/instances/rtree.h"

namespace {

// The tree stores opaque pointers, so the tests put a small number into the pointer itself and
// id_of() takes it out again. Such a pointer must never be dereferenced. Going through intptr_t
// matches the integer to the pointer's width.
void* item_of(int32_t id) { return reinterpret_cast<void*>(intptr_t(id)); }
int32_t id_of(void* item) { return int32_t(reinterpret_cast<intptr_t>(item)); }

// Query callback that gathers ids in the vector passed as user data. Returning true keeps the
// query going; false would end it at this item.
bool collect(void* item, void* user)
{
    static_cast<std::vector<int32_t>*>(user)->push_back(id_of(item));
    return true;
}

// The order in which the tree visits items depends on its shape, so the hits are sorted before
// they are compared with an expected list.
std::vector<int32_t> query(RTree* t, const RTreeRect& q)
{
    std::vector<int32_t> hits;
    rtree_query_rect(t, q, nullptr, collect, &hits);
    std::sort(hits.begin(), hits.end());
    return hits;
}

// The reference test for the brute-force scan. Edges are included: an entry ending at 20 meets a
// query starting at 20, but not one starting at 21.
bool overlaps(const RTreeRect& e, const RTreeRect& q)
{
    return e.right >= q.left && q.right >= e.left && e.bottom >= q.top && q.bottom >= e.top;
}

// Checks the tree's shape: fill 2..6 below the root, leaves at one depth, exact covers; gathers
// the leaf items with their rectangles.
void check_node(const RTreeNode* n, bool is_root, int32_t level, std::map<int32_t, RTreeRect>& items, std::string& fault)
{
    // Levels count up from 0 at the leaves, and each child must be exactly one lower than its
    // parent, which puts all leaves at the same depth. Faults are collected as text so that the
    // caller can assert once for the whole tree.
    if (n->level != level) fault += "level mismatch; ";
    if (!is_root && (n->count < RTREE_MIN_FILL || n->count > RTREE_MAX_ENTRIES)) fault += "fill out of range; ";
    // The root may hold fewer entries than other nodes, but an inner root with a single child
    // should have been replaced by that child.
    if (is_root && n->level > 0 && n->count < 2) fault += "inner root with one entry; ";
    for (int32_t i = 0; i < n->count; ++i) {
        const RTreeEntry& e = n->entries[i];
        if (n->level == 0) {
            // The insertion fails when the id is already there, so an item reachable through two
            // leaves is noticed.
            if (!items.emplace(id_of(e.item), e.rect).second) fault += "item twice; ";
        } else {
            // The cover must be equal, not just large enough: one left too wide after a removal
            // would still give right answers, but it counts as a fault here.
            if (!(rtree_node_cover(e.child) == e.rect)) fault += "cover is not the union of its children; ";
            check_node(e.child, false, level - 1, items, fault);
        }
    }
}

}  // namespace

// A long random run of inserts, removals (some by a stale rectangle) and queries: every query
// equals a brute-force scan, the tree keeps its shape after every step, and libspatialindex
// answers every query the same way.
TEST(RTree, RandomRunMatchesBruteForceAndLibspatialindex)
{
    // The seed is fixed. The distribution may give other numbers with another standard library,
    // but no check depends on particular ones.
    std::mt19937 rng(20240611);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Points and lines have no area, so the run also covers degenerate rectangles. Lengths start
    // at 0, which means that a line or box can shrink to a point as well.
    auto random_rect = [&]() {
        const int kind = coord(0, 2);  // point, line, box
        const int l = coord(-500, 500), t = coord(-500, 500);
        if (kind == 0) return RTreeRect{l, t, l, t};
        if (kind == 1) return coord(0, 1) ? RTreeRect{l, t, l + coord(0, 80), t} : RTreeRect{l, t, l, t + coord(0, 80)};
        return RTreeRect{l, t, l + coord(0, 120), t + coord(0, 120)};
    };

    std::unique_ptr<RTree> tree(rtree_create(64));
    // The model the tree is compared with: the rectangle of every item that should be present. The
    // map is ordered by id, so lists built from it are already sorted like those from query().
    std::map<int32_t, RTreeRect> live;
    std::ostringstream ops;  // the same run for libspatialindex
    std::vector<std::vector<int32_t>> answers;
    // Ids are never used twice, so an item that turns up after its removal can't be confused with
    // a newer one.
    int32_t next_id = 1;
    const int steps = 20000;
    for (int step = 0; step < steps; ++step) {
        // 0 to 3 insert, 4 and 5 remove by the right rectangle, 6 and 7 by a stale one, 8 and 9
        // query. Below 10 items every draw inserts, and up to 150 items a draw of 4 to 7 queries
        // instead, so the tree first grows and then hovers, as inserts and removals are equally
        // likely.
        const int op = coord(0, 9);
        if (op < 4 || live.size() < 10) {
            const RTreeRect r = random_rect();
            rtree_insert(tree.get(), r.left, r.top, r.right, r.bottom, item_of(next_id));
            live[next_id] = r;
            ops << "i " << next_id << ' ' << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom << '\n';
            ++next_id;
        } else if (op < 8 && live.size() > 150) {
            auto it = live.begin();
            // A map has no random access, so the iterator is walked to an index between 0 and size
            // - 1.
            std::advance(it, coord(0, int(live.size()) - 1));
            const int32_t id = it->first;
            const RTreeRect r = it->second;
            if (op >= 6) {
                // A stale rectangle far from the entry misses it; the retry finds it.
                const RTreeRect stale{r.left + 5000, r.top + 5000, r.right + 5000, r.bottom + 5000};
                // The remove functions answer true when the item was not found and false when it
                // was removed. Coordinates stay within -500 to 620, so a rectangle moved by 5000
                // starts at 4500 or more and touches nothing.
                ASSERT_TRUE(rtree_remove(tree.get(), stale, item_of(id))) << "step " << step;
                ASSERT_FALSE(rtree_remove_retry(tree.get(), stale, item_of(id), true)) << "step " << step;
            } else {
                ASSERT_FALSE(rtree_remove(tree.get(), r, item_of(id))) << "step " << step;
            }
            // The recorded line carries the true rectangle even after a stale removal, because the
            // delete in the script needs the coordinates the item was inserted with.
            ops << "d " << id << ' ' << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom << '\n';
            live.erase(it);
        } else {
            const RTreeRect q = random_rect();
            std::vector<int32_t> expected;
            // The brute-force answer, already in id order.
            for (const auto& [id, r] : live)
                if (overlaps(r, q)) expected.push_back(id);
            const std::vector<int32_t> got = query(tree.get(), q);
            ASSERT_EQ(got, expected) << "step " << step;
            ops << "q " << q.left << ' ' << q.top << ' ' << q.right << ' ' << q.bottom << '\n';
            answers.push_back(got);
        }
        // The whole tree is walked after every step, queries included, so a broken shape is
        // reported at the step that caused it and not at some later wrong answer.
        std::map<int32_t, RTreeRect> items;
        std::string fault;
        check_node(tree->root, true, tree->root->level, items, fault);
        ASSERT_EQ(fault, "") << "step " << step;
        // The leaves must hold exactly the live items with their original rectangles: nothing
        // lost, left behind or altered.
        ASSERT_EQ(items, live) << "step " << step;
    }

    const std::string dir = make_temp_dir("rtree_run");
    const std::string ops_text = ops.str();
    // The recorded run is long, so it goes through a file, and the script gets just the path.
    ASSERT_TRUE(write_file_bytes(dir + "/ops.txt", ops_text.data(), ops_text.size()));
    std::string out;
    // The script replays the steps in the recorded order, so each query meets the same set of
    // items as it did in the tree. It prints one line per query, empty when nothing was hit, which
    // keeps the line number equal to the query number.
    ASSERT_TRUE(python_run_code(R"PY(
import sys
from rtree import index
idx = index.Index()
out = []
for line in open(sys.argv[1]):
    p = line.split()
    if p[0] == 'i':
        idx.insert(int(p[1]), tuple(float(v) for v in p[2:6]))
    elif p[0] == 'd':
        idx.delete(int(p[1]), tuple(float(v) for v in p[2:6]))
    else:
        out.append(' '.join(str(v) for v in sorted(idx.intersection(tuple(float(v) for v in p[1:5])))))
sys.stdout.write('\n'.join(out) + '\n')
)PY",
                                {dir + "/ops.txt"}, out));
    std::istringstream lines(out);
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) {
        // More lines than queries would read past the end of the answers, so this check is fatal.
        ASSERT_LT(n, answers.size());
        std::ostringstream mine;
        // Ids are joined by single spaces as in the script. A query without hits gives "", which
        // matches its empty line.
        for (size_t i = 0; i < answers[n].size(); ++i) mine << (i ? " " : "") << answers[n][i];
        ASSERT_EQ(mine.str(), line) << "query " << n;
        ++n;
    }
    // Catches output that stops early, which the loop alone would accept.
    EXPECT_EQ(n, answers.size());
}

// Segment queries: for every segment and box clearly apart from the box's outline, the tree
// reports the box exactly when GEOS finds the segment meets it. The clipping slope is taken as
// (dy + 1) / (dx + 1) in single precision, which moves a long clipped segment by up to about one
// and a half pixels, so "clearly" means more than two pixels.
TEST(RTree, SegmentQueriesAgreeWithGeosAwayFromEdges)
{
    std::mt19937 rng(77);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::unique_ptr<RTree> tree(rtree_create(32));
    std::ostringstream text;
    const int boxes = 120, segments = 400;
    // Ids start at 0 here so that they equal the positions in the script's list of boxes.
    for (int i = 0; i < boxes; ++i) {
        const int l = coord(0, 900), t = coord(0, 900);
        // Each side is at least 2 long, so there are no points or lines among the boxes.
        const RTreeRect r{l, t, l + coord(2, 80), t + coord(2, 80)};
        rtree_insert(tree.get(), r.left, r.top, r.right, r.bottom, item_of(i));
        text << "b " << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom << '\n';
    }
    for (int s = 0; s < segments; ++s) {
        // End points are whole numbers, exact both in a float and in the text file. They range
        // from -50 to 1000, so some segments start or end outside the area of the boxes.
        const float x1 = float(coord(-50, 1000)), y1 = float(coord(-50, 1000));
        const float x2 = float(coord(-50, 1000)), y2 = float(coord(-50, 1000));
        std::vector<int32_t> hits;
        // The callback never stops the query, so the returned count must equal the number of items
        // collected.
        const int32_t count = rtree_query_segment(tree.get(), x1, y1, x2, y2, collect, &hits);
        ASSERT_EQ(size_t(count), hits.size());
        std::sort(hits.begin(), hits.end());
        text << "s " << x1 << ' ' << y1 << ' ' << x2 << ' ' << y2;
        for (int32_t h : hits) text << ' ' << h;
        text << '\n';
    }
    const std::string dir = make_temp_dir("rtree_segments");
    const std::string body = text.str();
    ASSERT_TRUE(write_file_bytes(dir + "/cases.txt", body.data(), body.size()));
    std::string out;
    // The script widens each box by 1 on the right and bottom, because those coordinates name the
    // last pixel included: 10 to 20 becomes 10 to 21. Pairs within 2 of the outline are skipped. A
    // segment lying wholly inside a box, well away from its outline, still has to be a hit.
    ASSERT_TRUE(python_run_code(R"PY(
import sys
from shapely.geometry import box, LineString
boxes = []
bad = 0
compared = 0
for line in open(sys.argv[1]):
    p = line.split()
    if p[0] == 'b':
        l, t, r, b = (float(v) for v in p[1:5])
        boxes.append(box(l, t, r + 1, b + 1))
        continue
    seg = LineString([(float(p[1]), float(p[2])), (float(p[3]), float(p[4]))])
    hits = set(int(v) for v in p[5:])
    for i, bx in enumerate(boxes):
        if seg.distance(bx.exterior) <= 2.0:
            continue
        compared += 1
        if seg.intersects(bx) != (i in hits):
            bad += 1
            print('differs', line.strip(), i)
print('compared', compared, 'bad', bad)
)PY",
                                {dir + "/cases.txt"}, out));
    EXPECT_NE(out.find("bad 0"), std::string::npos) << out;
    // Without this a run in which every pair was skipped would pass with no differences.
    EXPECT_EQ(out.find("compared 0 "), std::string::npos) << out;
}

// The small cases, one row each: splits, orphans, collapse, touching edges, an early stop, and
// a removal by a stale rectangle.
TEST(RTree, SmallCases)
{
    // The lambdas capture nothing, so they convert to plain function pointers. A fatal assertion
    // returns from its own lambda, and the rows after it still run.
    struct Case {
        const char* name;
        void (*run)();
    };
    const Case cases[] = {
        {"seven points split the root once into two leaves of 2..5",
         [] {
             std::unique_ptr<RTree> t(rtree_create(16));
             // A node holds up to six entries, so the seventh insert forces the split. Each half
             // needs at least two, which leaves 2 to 5 in either leaf.
             for (int i = 0; i < 7; ++i) rtree_insert(t.get(), i * 10, i * 3, i * 10, i * 3, item_of(i + 1));
             ASSERT_EQ(rtree_root_level(t.get()), 1);
             ASSERT_EQ(t->root->count, 2);
             for (int k = 0; k < 2; ++k) {
                 EXPECT_EQ(t->root->entries[k].child->level, 0);
                 EXPECT_GE(t->root->entries[k].child->count, 2);
                 EXPECT_LE(t->root->entries[k].child->count, 5);
             }
         }},
        {"a leaf left with one entry is orphaned and its entry re-inserted",
         [] {
             std::unique_ptr<RTree> t(rtree_create(16));
             // Two far-apart clusters: 5 on the left, 2 on the right, plus one more on the left.
             int id = 1;
             // Five points near the origin and two near 1000 make seven, so the root splits into a
             // leaf of five and a leaf of two.
             for (int i = 0; i < 5; ++i) rtree_insert(t.get(), i, i, i, i, item_of(id++));
             rtree_insert(t.get(), 1000, 1000, 1000, 1000, item_of(100));
             rtree_insert(t.get(), 1001, 1001, 1001, 1001, item_of(101));
             ASSERT_EQ(rtree_root_level(t.get()), 1);
             // This sixth point goes to the left leaf and fills it, which matters for the
             // re-insertion further down.
             rtree_insert(t.get(), 5, 5, 5, 5, item_of(id++));
             const RTreeNode* right = nullptr;
             // The right leaf is found by its cover, since the order of the root's entries isn't
             // fixed by the test.
             for (int k = 0; k < t->root->count; ++k)
                 if (t->root->entries[k].rect.left >= 1000) right = t->root->entries[k].child;
             ASSERT_NE(right, nullptr);
             ASSERT_EQ(right->count, 2);
             // The removal leaves one entry, below the minimum of two, so the leaf is dissolved
             // and item 101 inserted again. The pointer to the right leaf is not used from here
             // on, as that node may be gone.
             EXPECT_FALSE(rtree_remove(t.get(), {1000, 1000, 1000, 1000}, item_of(100)));
             EXPECT_EQ(query(t.get(), {900, 900, 2000, 2000}), std::vector<int32_t>{101});
             EXPECT_EQ(query(t.get(), {-10, -10, 2000, 2000}).size(), 7u);
             // Seven items are too many for one leaf, so the root must still have children to look
             // at here, each with at least two entries.
             for (int k = 0; k < t->root->count; ++k) EXPECT_GE(t->root->entries[k].child->count, 2);
         }},
        {"removing the last-but-one entry of a two-leaf tree collapses the root",
         [] {
             std::unique_ptr<RTree> t(rtree_create(16));
             for (int i = 0; i < 7; ++i) rtree_insert(t.get(), i * 10, 0, i * 10, 0, item_of(i + 1));
             ASSERT_EQ(rtree_root_level(t.get()), 1);
             // Removing 1 to 5 leaves items 6 and 7, which fit in a single leaf, so the root has
             // to drop from level 1 to level 0.
             for (int i = 0; i < 5; ++i) EXPECT_FALSE(rtree_remove_anywhere(t.get(), item_of(i + 1)));
             EXPECT_EQ(rtree_root_level(t.get()), 0);
             EXPECT_EQ(t->root->count, 2);
             EXPECT_EQ(query(t.get(), {-100, -100, 100, 100}), (std::vector<int32_t>{6, 7}));
         }},
        {"a query touching only an entry's edge visits it",
         [] {
             std::unique_ptr<RTree> t(rtree_create(16));
             rtree_insert(t.get(), 10, 10, 20, 20, item_of(1));
             EXPECT_EQ(query(t.get(), {20, 15, 30, 16}), std::vector<int32_t>{1});
             // This query shares just the corner (10, 20) with the entry, and that is enough. The
             // next one starts at 21, one past the right edge, and misses.
             EXPECT_EQ(query(t.get(), {0, 20, 10, 30}), std::vector<int32_t>{1});
             EXPECT_TRUE(query(t.get(), {21, 10, 30, 20}).empty());
         }},
        {"a callback that stops after the first item leaves the counter at 1",
         [] {
             std::unique_ptr<RTree> t(rtree_create(16));
             for (int i = 0; i < 20; ++i) rtree_insert(t.get(), i, i, i + 5, i + 5, item_of(i + 1));
             int32_t counter = 0;
             // All twenty entries lie within the query, so the count of 1 comes from the
             // callback's false. The item that stops the query is still counted, and the query
             // itself returns false to show that it did not finish.
             const bool finished =
                 rtree_query_rect(t.get(), {0, 0, 100, 100}, &counter, [](void*, void*) { return false; }, nullptr);
             EXPECT_FALSE(finished);
             EXPECT_EQ(counter, 1);
         }},
        {"a stale rectangle misses; the retry form finds the item through the root's cover",
         [] {
             std::unique_ptr<RTree> t(rtree_create(16));
             for (int i = 0; i < 30; ++i) rtree_insert(t.get(), i * 7, i * 5, i * 7 + 3, i * 5 + 3, item_of(i + 1));
             // True means not found. The plain removal and the retry form with its flag off both
             // miss; with the flag on the item is found and removed. The last call answers true
             // because the item is no longer there.
             EXPECT_TRUE(rtree_remove(t.get(), {5000, 5000, 5001, 5001}, item_of(4)));
             EXPECT_TRUE(rtree_remove_retry(t.get(), {5000, 5000, 5001, 5001}, item_of(4), false));
             EXPECT_FALSE(rtree_remove_retry(t.get(), {5000, 5000, 5001, 5001}, item_of(4), true));
             EXPECT_TRUE(rtree_remove_anywhere(t.get(), item_of(4)));
         }},
    };
    for (const Case& c : cases) {
        // Adds the row's name to any failure reported from inside its lambda.
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// Nodes come from blocks: many inserts with a block of 2 nodes leave every item reachable, and
// nodes freed by removals are reused rather than adding blocks.
TEST(RTree, PoolReusesFreedNodes)
{
    // With at most six entries per node, 300 items need 50 leaves or more, which is at least 25
    // blocks of two nodes.
    std::unique_ptr<RTree> t(rtree_create(2));
    for (int i = 0; i < 300; ++i) rtree_insert(t.get(), i, i % 17, i + 2, i % 17 + 2, item_of(i + 1));
    // The number of blocks after the first fill is the mark that the later rounds are measured
    // against.
    const size_t blocks = t->pool.blocks.size();
    for (int round = 0; round < 5; ++round) {
        // Each round empties the tree completely and fills it again with the same items.
        for (int i = 0; i < 300; ++i) ASSERT_FALSE(rtree_remove_anywhere(t.get(), item_of(i + 1)));
        for (int i = 0; i < 300; ++i) rtree_insert(t.get(), i, i % 17, i + 2, i % 17 + 2, item_of(i + 1));
    }
    // A refilled tree may be shaped a little differently and need a few more nodes, so two extra
    // blocks are allowed. Without reuse, five rounds would add at least 125.
    EXPECT_LE(t->pool.blocks.size(), blocks + 2);
    // The rectangles reach at most 301 by 18, so this query covers them all and must return every
    // item.
    EXPECT_EQ(query(t.get(), {-10, -10, 400, 400}).size(), 300u);
}
