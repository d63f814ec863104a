// Surface creation, resizing and freeing post notices (code 4) to the debugger's queue with the
// newer systems, unless the game header switches debugging off; older games post none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/general_info.h"
#include "draw/drawing_builtins_register.h"
#include "draw/state_3d_builtins.h"
#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "runtime/world_services.h"
#include "tests/draw/builtin_call_3d.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

using call3d::call_real;
using call3d::reals;

// Notices in posting order, each as its code and text. At namespace scope the hook lambda, which
// captures nothing, can append to it.
std::vector<std::pair<int, std::string>> g_posted;

class SurfaceNotices : public GfxFixture {
protected:
    WorldServices saved_services;
    void SetUp() override
    {
        GfxFixture::SetUp();
        builtins_free();
        drawing_builtins_register(nullptr);
        g_posted.clear();
        // Saved before the hook is replaced, so that TearDown can put the whole service table
        // back.
        saved_services = g_world_services;
        g_world_services.debugger_post = [](int32_t code, const char* text) { g_posted.emplace_back(code, text); };
    }
    void TearDown() override
    {
        g_world_services = saved_services;
        // The test's last row leaves both switches on; they go back to false and 0 for the tests
        // that follow.
        g_format.new_systems = false;
        g_debugging_off = 0;
        surface_free_all();
        texture_slots_free_all();
        builtins_free();
        GfxFixture::TearDown();
    }
    // Makes three calls on a live surface and one on a freed id, so a row with notices on expects
    // exactly 3. A failed ASSERT in here leaves only this helper; the caller still goes on to its
    // own size check.
    void life_of_a_surface()
    {
        const double id = call_real("surface_create", reals({8, 4}));
        ASSERT_GE(id, 0);
        EXPECT_EQ(call_real("surface_resize", reals({id, 16, 2})), 1);
        call_real("surface_free", reals({id}));
        call_real("surface_free", reals({id}));  // gone already: no notice
    }
};

TEST_F(SurfaceNotices, PostedOnlyWithTheNewerSystemsAndDebuggingOn)
{
    const struct {
        bool new_systems;
        uint8_t debugging_off;
        size_t notices;
    } rows[] = {{true, 0, 3}, {false, 0, 0}, {true, 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.new_systems << " " << int(row.debugging_off));
        g_format.new_systems = row.new_systems;
        g_debugging_off = row.debugging_off;
        // Emptied for each row, or the 3 notices of the first would count against the rows that
        // want 0.
        g_posted.clear();
        life_of_a_surface();
        // An ASSERT, because the checks below index entries 0 to 2.
        ASSERT_EQ(g_posted.size(), row.notices);
        for (const auto& [code, text] : g_posted) EXPECT_EQ(code, 4);
        if (row.notices == 3) {
            EXPECT_NE(g_posted[0].second.find("8 x 4"), std::string::npos) << g_posted[0].second;
            EXPECT_NE(g_posted[1].second.find("16 x 2"), std::string::npos) << g_posted[1].second;
            EXPECT_NE(g_posted[2].second.find("surface_free"), std::string::npos) << g_posted[2].second;
        }
    }
}

}  // namespace
