// tests/world/particle_rooms_test.cpp: particle systems across a room change in writer-made games run
// in-process: in an older game a system and the effect systems stay while the effects' particles go;
// in a layered game a kept system reappears on a layer of the same name made at its depth, and one
// made without keep is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/post_load.h"
#include "draw/particle_system.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/error.h"
#include "tests/world/written_game.h"
#include "world/builtins/builtin_variables.h"
#include "world/frame/game_run.h"

namespace {

// Pushes reals for a call, last argument first.
std::string reals(const std::vector<double>& args)
{
    std::string s;
    for (auto it = args.rbegin(); it != args.rend(); ++it) s += "push.d " + std::to_string(*it) + "\nconv.d.v\n";
    return s;
}

const std::string OLDER = R"(
header name=OlderParticles systems=0 rooms=0,1
function particle_system_create
function particle_type_create
function particles_create
function particles_count
function particle_system_exists
function effect_create_behind
function room_goto
function test_report
function test_game_end
asm
.global a
.global t
.code start
call.i particle_system_create 0
pop.v.v global.a
call.i particle_type_create 0
pop.v.v global.t
push.d 5
conv.d.v
push.v global.t
push.d 10
conv.d.v
push.d 10
conv.d.v
push.v global.a
call.i particles_create 5
discard.v
)" + reals({1, 50, 50, 1, 255}) + R"(call.i effect_create_behind 5
discard.v
)" + reals({1}) + R"(call.i particles_count 1
call.i test_report 1
discard.v
)" + reals({1}) + R"(call.i room_goto 1
discard.v
exit.i
.code second
push.v global.a
call.i particles_count 1
call.i test_report 1
discard.v
)" + reals({1}) + R"(call.i particle_system_exists 1
call.i test_report 1
discard.v
)" + reals({1}) + R"(call.i particles_count 1
call.i test_report 1
discard.v
call.i test_game_end 0
discard.v
exit.i
end
object runner
event create 0 start
room first
instance 0 0 runner
room second code=second
)";

const std::string LAYERED = R"(
header name=LayeredParticles systems=2 rooms=0,1
function particle_system_create_on_layer
function particle_system_exists
function particle_system_get_layer
function layer_create
function layer_get_name
function layer_get_depth
function room_goto
function test_report
function test_game_end
asm
.global a
.global b
.code start
push.s "fx"
conv.s.v
push.d 10
conv.d.v
call.i layer_create 2
discard.v
push.d 1
conv.d.v
push.s "fx"
conv.s.v
call.i particle_system_create_on_layer 2
pop.v.v global.a
push.s "fx"
conv.s.v
call.i particle_system_create_on_layer 1
pop.v.v global.b
)" + reals({1}) + R"(call.i room_goto 1
discard.v
exit.i
.code second
push.v global.a
call.i particle_system_exists 1
call.i test_report 1
discard.v
push.v global.b
call.i particle_system_exists 1
call.i test_report 1
discard.v
push.v global.a
call.i particle_system_get_layer 1
call.i layer_get_name 1
call.i test_report 1
discard.v
push.v global.a
call.i particle_system_get_layer 1
call.i layer_get_depth 1
call.i test_report 1
discard.v
call.i test_game_end 0
discard.v
exit.i
end
object runner
event create 0 start
room first
instance 0 0 runner
room second code=second
)";

class ParticleRooms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each game registers the built-in families for its own room model.
        builtins_free();
        builtin_variables_register_all();
        g_no_dialogs = true;
        particles_free_all();
        particles_init();
    }
    void TearDown() override
    {
        if (g_run_flag != 0) {
            g_run_flag = 0;
            game_end_run();
        }
        particles_free_all();
        written_game::unload();
        builtins_free();
    }
    std::vector<std::string> run(const std::string& game)
    {
        EXPECT_TRUE(written_game::load(game)) << load_error_text();
        written_game::run(5);
        return written_game::reports();
    }
};

TEST_F(ParticleRooms, OlderGameKeepsSystemsAndClearsEffects)
{
    // Before the change: the ring effect's one particle; after it: the system's five particles, the
    // effect system still there, its particle gone.
    EXPECT_EQ(run(OLDER), (std::vector<std::string>{"1", "5", "1", "0"}));
}

TEST_F(ParticleRooms, LayeredGameKeepsSystemsOnTheirLayerByName)
{
    EXPECT_EQ(run(LAYERED), (std::vector<std::string>{"1", "0", "fx", "10"}));
}

}  // namespace
