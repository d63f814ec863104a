// tests/skeleton/atlas_test.cpp: atlas text against a python3 writer's own page and region
// fields, cut texts, named edge cases, whole-file reads and a seeded mutation fuzz.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/atlas.h"
#include "skeleton/runtime_hooks.h"
#include "tests/support/node_eval.h"
#include "tests/support/python_run.h"
#include "world/hooks/hook_install.h"

namespace {

// The test's host: pages without a size line get one derived from their name (the python
// writer knows the rule); every create and free is counted.
struct HostLog {
    // Counts and paths of the host calls. Tests reset it before a parse, and after the atlas is
    // destroyed created and freed must be equal.
    int created = 0, freed = 0;
    std::vector<std::string> paths;
} g_host;

// Called while an atlas is parsed, once the page's size line has been read or found absent. The
// page's own address serves as its texture, a mark that host_free can check.
void host_create(AtlasPage* page, const char* path)
{
    g_host.created++;
    g_host.paths.push_back(path);
    page->renderer_object = page;
    // Both sizes must be 0 for the rule to apply. The name "p.png" has 5 characters, which gives
    // 64 + 40 = 104 by 32 + 20 = 52.
    if (page->width == 0 && page->height == 0) {
        int32_t n = static_cast<int32_t>(std::strlen(page->name));
        page->width = 64 + 8 * n;
        page->height = 32 + 4 * n;
    }
}

void host_free(AtlasPage* page)
{
    // Clearing the mark below makes a second free of the same page fail here, since null no longer
    // equals the page.
    EXPECT_EQ(page->renderer_object, page) << "freed once, after its texture was made";
    page->renderer_object = nullptr;
    g_host.freed++;
}

// Installs the counting host for each case and puts the player's hooks back afterwards, because
// the hooks are global to the process.
class Atlas : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_host = {};
        SkeletonHostHooks hooks = {host_create, host_free, nullptr};
        skeleton_set_host_hooks(&hooks);
    }
    // The player's hooks again, as the next case (or a restarted game) finds them.
    void TearDown() override { hooks_install(); }

    // Passes the length along with the bytes, so a text holding a zero byte, as the fuzz can make,
    // is handed over whole.
    static TextureAtlas* parse(const std::string& text, const char* directory = "")
    {
        return atlas_parse(text.data(), static_cast<int32_t>(text.size()), directory, nullptr);
    }
};

// The python script sends texts in hex because they contain blanks and line feeds, which would
// break its columns: "703a" is "p:". An empty text is sent as "-", as an empty column would vanish
// when the line is split.
std::string unhex(const std::string& hex)
{
    if (hex == "-")
        return "";
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Reads a comma list such as "1,2,3,4"; "-" means that the region has no such list.
std::vector<int32_t> ints(const std::string& list)
{
    std::vector<int32_t> out;
    if (list == "-")
        return out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ','))
        out.push_back(std::stoi(item));
    return out;
}

// One atlas text with what it must parse to. pages and regions keep the script's raw columns,
// which expect_equal reads by position. cuts holds lengths at which the shortened text must fail
// to parse.
struct Case {
    std::string text, directory;
    std::vector<std::vector<std::string>> pages, regions;
    std::vector<size_t> cuts;
};

// Runs the script and reads its tagged lines. PAGE, REGION and CUT lines belong to the last CASE
// line before them, so a CASE must come first.
std::vector<Case> python_cases(int seed, int count)
{
    std::string out;
    EXPECT_TRUE(python_run(source_path("tests/skeleton/fixtures/atlas_cases.py"),
                           {std::to_string(seed), std::to_string(count)}, out));
    std::vector<Case> cases;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        std::vector<std::string> cols;
        for (std::string col; fields >> col;)
            cols.push_back(col);
        if (tag == "CASE")
            cases.push_back({unhex(cols[0]), unhex(cols[1]), {}, {}, {}});
        else if (tag == "PAGE")
            cases.back().pages.push_back(cols);
        else if (tag == "REGION")
            cases.back().regions.push_back(cols);
        else if (tag == "CUT")
            cases.back().cuts.push_back(std::stoul(cols[0]));
    }
    return cases;
}

// Compares a parsed atlas with its case. g_host must have been reset just before the parse, since
// its paths are matched one to one with the pages.
void expect_equal(const TextureAtlas* atlas, const Case& c, int number)
{
    std::vector<const AtlasPage*> pages;
    for (const AtlasPage* p = atlas->pages; p; p = p->next)
        pages.push_back(p);
    ASSERT_EQ(pages.size(), c.pages.size()) << number;
    ASSERT_EQ(g_host.paths.size(), c.pages.size()) << number;
    // The order of the page list is also the order of the host calls, so one index serves pages,
    // paths and expected columns. Column 0 is the name, 1 the path given to the host and 2 to 8
    // the numbers.
    for (size_t i = 0; i < pages.size(); i++) {
        const auto& want = c.pages[i];
        const AtlasPage* p = pages[i];
        EXPECT_EQ(p->atlas, atlas);
        EXPECT_EQ(p->name, unhex(want[0])) << number;
        EXPECT_EQ(g_host.paths[i], unhex(want[1])) << number;
        const int32_t fields[] = {p->width, p->height, p->format, p->min_filter, p->mag_filter, p->u_wrap, p->v_wrap};
        for (size_t k = 0; k < 7; k++)
            EXPECT_EQ(fields[k], std::stoi(want[2 + k])) << "case " << number << " page " << i << " field " << k;
    }
    size_t i = 0;
    for (const AtlasRegion* r = atlas->regions; r; r = r->next, i++) {
        ASSERT_LT(i, c.regions.size()) << number;
        const auto& want = c.regions[i];
        EXPECT_EQ(r->name, unhex(want[0])) << number;
        // Column 1 is the page's position within the case, checked against the address of the page
        // at that position.
        EXPECT_EQ(r->page, pages[std::stoul(want[1])]) << number;
        const int32_t a[] = {r->x, r->y, r->width, r->height};
        for (size_t k = 0; k < 4; k++)
            EXPECT_EQ(a[k], std::stoi(want[2 + k])) << "case " << number << " region " << i << " field " << k;
        // Texture coordinates must match exactly: the decimal text is read as a double and rounded
        // to float, with no tolerance.
        const float uv[] = {r->u, r->v, r->u2, r->v2};
        for (size_t k = 0; k < 4; k++)
            EXPECT_EQ(uv[k], static_cast<float>(std::strtod(want[6 + k].c_str(), nullptr)))
                << "case " << number << " region " << i << " uv " << k;
        const int32_t b[] = {r->offset_x, r->offset_y, r->untrimmed_width, r->untrimmed_height, r->index, r->rotate};
        for (size_t k = 0; k < 6; k++)
            EXPECT_EQ(b[k], std::stoi(want[10 + k])) << "case " << number << " region " << i << " field " << 10 + k;
        std::vector<int32_t> splits = ints(want[16]), pads = ints(want[17]);
        // Presence is compared first, and the values only when the pointer is set and four numbers
        // are expected, so a mismatch is reported without reading through null.
        EXPECT_EQ(r->splits != nullptr, !splits.empty()) << number;
        EXPECT_EQ(r->pads != nullptr, !pads.empty()) << number;
        if (r->splits && splits.size() == 4) {
            EXPECT_EQ(std::vector<int32_t>(r->splits, r->splits + 4), splits) << number;
        }
        if (r->pads && pads.size() == 4) {
            EXPECT_EQ(std::vector<int32_t>(r->pads, r->pads + 4), pads) << number;
        }
    }
    // The assertion in the loop catches a region too many; this one catches regions that are
    // missing.
    EXPECT_EQ(i, c.regions.size()) << number;
}

TEST_F(Atlas, EqualsPythonWriterAndCutTextsFail)
{
    std::vector<Case> cases = python_cases(55, 80);
    ASSERT_EQ(cases.size(), 80u);
    size_t cuts = 0;
    for (size_t n = 0; n < cases.size(); n++) {
        const Case& c = cases[n];
        // Cleared for each parse, so that paths and counts belong to this case alone.
        g_host = {};
        TextureAtlas* atlas = parse(c.text, c.directory.c_str());
        ASSERT_NE(atlas, nullptr) << "case " << n << "\n" << c.text;
        expect_equal(atlas, c, static_cast<int>(n));
        atlas_destroy(atlas);
        EXPECT_EQ(g_host.freed, g_host.created) << n;

        for (size_t cut : c.cuts) {
            g_host = {};
            // A cut text must give null, yet pages may have been created before the parser reached
            // the cut. The counts on the next line show that those were freed as well.
            EXPECT_EQ(parse(c.text.substr(0, cut), c.directory.c_str()), nullptr) << "case " << n << " cut " << cut;
            EXPECT_EQ(g_host.freed, g_host.created) << "case " << n << " cut " << cut;
            cuts++;
        }
    }
    // Guards against a script that sends few or no cuts, which would let the loop above pass
    // without testing much.
    EXPECT_GT(cuts, 500u);
}

TEST_F(Atlas, NamedCases)
{
    // A rotated 10 x 20 region at (0, 0) on a 100 x 100 page.
    TextureAtlas* atlas = parse("p.png\nsize: 100,100\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
                                "r\n rotate: true\n xy: 0, 0\n size: 10, 20\n orig: 10, 20\n offset: 0, 0\n index: -1\n",
                                "dir/");
    ASSERT_NE(atlas, nullptr);
    AtlasRegion* r = atlas_find_region(atlas, "r");
    ASSERT_NE(r, nullptr);
    // Rotation swaps the sides on the page: the height of 20 runs along u, giving 20 / 100 = 0.2,
    // and the width of 10 along v, giving 0.1.
    EXPECT_FLOAT_EQ(r->u2, 0.2f);
    EXPECT_FLOAT_EQ(r->v2, 0.1f);
    EXPECT_EQ(g_host.paths.at(0), "dir/p.png") << "no second slash";
    EXPECT_EQ(atlas_find_region(atlas, "missing"), nullptr);
    EXPECT_EQ(atlas_find_region(atlas, nullptr), nullptr);
    atlas_destroy(atlas);
    atlas_destroy(nullptr);

    // A full page header and the start of a region, to which the rows below add the remaining
    // lines. A row thus differs from a good text in one place only.
    const std::string page = "p\nsize: 64, 64\nformat: Alpha\nfilter: Nearest, Nearest\nrepeat: xy\n";
    const std::string region = "r\nrotate: false\n";
    // The 32-bit rows sit on the border: 2147483647 is accepted and 2147483648 refused. A value
    // without digits, such as "abc", reads as 0, while a missing value after "index:" fails. An
    // empty text is a valid atlas without pages.
    const struct {
        const char* name;
        std::string text;
        bool parses;
    } table[] = {
        {"empty text", "", true},
        {"blank lines only", "\n\r\n  \n", true},
        {"page only", page, true},
        {"largest integers", page + region + "xy: 2147483647, -2147483648\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex: 7\n", true},
        {"x beyond 32 bits", page + region + "xy: 2147483648, 0\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex: 7\n", false},
        {"y far beyond 32 bits", page + region + "xy: 0, -99999999999999999999\nsize: 1, 1\norig: 1,1\noffset: 0,0\nindex: 1\n", false},
        {"index beyond 32 bits", page + region + "xy: 0, 0\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex: 4294967296\n", false},
        {"page size beyond 32 bits", "p\nsize: 1, 9999999999\nformat: Alpha\nfilter: Linear, Linear\nrepeat: none\n", false},
        {"no digits read as 0", page + region + "xy: abc, +\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex: x\n", true},
        {"empty index", page + region + "xy: 0, 0\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex:\n", false},
        {"offset value count unchecked", page + region + "xy: 0, 0\nsize: 1, 1\norig: 1, 1\noffset\nindex: 2\n", true},
        {"position with one value", page + region + "xy: 0\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex: 2\n", false},
        {"rotate without colon", page + "r\nrotate true\n", false},
        {"page without format", "p\n\n", false},
        {"filter line missing", "p\nformat: Alpha\n", false},
        {"repeat without colon", "p\nformat: Alpha\nfilter: Linear\nrepeat none\n", false},
    };
    for (const auto& c : table) {
        g_host = {};
        TextureAtlas* parsed = parse(c.text);
        EXPECT_EQ(parsed != nullptr, c.parses) << c.name;
        // parsed is null for the rows that fail, which atlas_destroy accepts. The counts must
        // agree for both outcomes.
        atlas_destroy(parsed);
        EXPECT_EQ(g_host.freed, g_host.created) << c.name;
    }

    // One offset value where two are usual: it becomes offset_x and offset_y stays 0. "repeat: xy"
    // sets both wrap modes.
    atlas = parse(page + region + "xy: abc, +\nsize: 1, 1\norig: 1, 1\noffset: -5\nindex: x\n");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->regions->x, 0);
    EXPECT_EQ(atlas->regions->offset_x, -5);
    EXPECT_EQ(atlas->regions->offset_y, 0);
    EXPECT_EQ(atlas->regions->index, 0);
    EXPECT_EQ(atlas->pages->u_wrap, ATLAS_WRAP_REPEAT);
    EXPECT_EQ(atlas->pages->v_wrap, ATLAS_WRAP_REPEAT);
    // Destroyed before the hooks change below, so that the page is freed by the host that created
    // it.
    atlas_destroy(atlas);

    // With the default host hooks a page gets no texture; a page of unknown size maps to 0.
    skeleton_set_host_hooks(nullptr);
    atlas = parse("p\nformat: Alpha\nfilter: Linear, Linear\nrepeat: none\n" + region +
                  "xy: 5, 5\nsize: 1, 1\norig: 1, 1\noffset: 0, 0\nindex: 0\n");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->pages->renderer_object, nullptr);
    // The region lies at 5, 5 and the page width is 0, so a plain division would give infinity;
    // the expected coordinate is 0.
    EXPECT_EQ(atlas->regions->u, 0);
    EXPECT_EQ(atlas->regions->v2, 0);
    atlas_destroy(atlas);
}

TEST_F(Atlas, ReadFileUsesTheFoldersOfBothSlashKinds)
{
    const std::string dir = make_temp_dir("skeleton-atlas");
    const std::string text = "sheet.png\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n";
    ASSERT_TRUE(write_file_bytes(dir + "/a.atlas", text.data(), text.size()));
    // On POSIX systems the backslash is an ordinary character, so this is one file in dir with a
    // backslash in its name. The page path still takes "sub" as a folder and joins the page with a
    // forward slash.
    ASSERT_TRUE(write_file_bytes(dir + "/sub\\b.atlas", text.data(), text.size()));
    const struct {
        std::string path, page_path;
    } table[] = {
        {dir + "/a.atlas", dir + "/sheet.png"},
        {dir + "/sub\\b.atlas", dir + "/sub/sheet.png"},
    };
    for (const auto& c : table) {
        g_host = {};
        TextureAtlas* atlas = atlas_read_file(c.path.c_str(), &g_host);
        ASSERT_NE(atlas, nullptr) << c.path;
        // The pointer given to atlas_read_file comes back unchanged in the atlas. The log's
        // address is just a convenient value to compare.
        EXPECT_EQ(atlas->renderer_object, &g_host);
        EXPECT_EQ(g_host.paths.at(0), c.page_path);
        atlas_destroy(atlas);
    }
    EXPECT_EQ(atlas_read_file((dir + "/missing.atlas").c_str(), nullptr), nullptr);
    EXPECT_EQ(atlas_read_file(dir.c_str(), nullptr), nullptr) << "a folder reads as missing";
}

// Seeded mutations of valid texts: byte changes, inserted separators and digit runs, cut and
// doubled ranges. Every parse ends cleanly with each created page disposed exactly once.
TEST_F(Atlas, MutationFuzzRunsClean)
{
    std::vector<Case> cases = python_cases(7, 12);
    // A fixed seed, with plain remainders of the generator's output, gives the same edits on each
    // run, so a failing round number can be reproduced.
    std::mt19937 rng(55);
    const char inserts[] = ":,\n\r \t-+9";
    int parsed = 0;
    for (int round = 0; round < 4000; round++) {
        std::string text = cases[static_cast<size_t>(round) % cases.size()].text;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // Stops once the text is empty, because the remainder by its size below would divide by
        // zero.
        for (int e = 0; e < edits && !text.empty(); e++) {
            size_t at = rng() % text.size();
            switch (rng() % 6) {
            case 0: text[at] = static_cast<char>(rng() % 256); break;
            // One less than the array's size leaves out the closing zero byte.
            case 1: text.insert(at, 1, inserts[rng() % (sizeof inserts - 1)]); break;
            case 2: text.erase(at, rng() % 40); break;
            // From 1 to 25 nines: ten of them already go past 32 bits, so this reaches the number
            // range checks.
            case 3: text.insert(at, std::string(1 + rng() % 25, '9')); break;
            case 4: text.insert(at, text.substr(at, rng() % 60)); break;
            default: text.resize(at); break;
            }
        }
        g_host = {};
        // Odd rounds use a folder without a closing slash and even rounds none, so both ways of
        // building the page path are run.
        TextureAtlas* atlas = parse(text, round % 2 ? "dir" : "");
        parsed += atlas != nullptr;
        atlas_destroy(atlas);
        // An assertion, so the run stops at the first round whose pages were not all freed and
        // names it.
        ASSERT_EQ(g_host.freed, g_host.created) << round;
    }
    // Enough mutated texts must still parse, or the rounds would test little beyond the failure
    // path.
    EXPECT_GT(parsed, 100);
}

} // namespace
