// tests/games/movers_game_test.cpp: the shapes of byte code a game's step usually compiles to,
// played by the player over many instances of several objects: a counter stepped by an integer
// (global.x += n, global.x -= n) and a position moved by its speed and then tested against bounds
// (p = p + v; if (p < 0 || p > 40) v = -v, and q = q + w; if (q >= 3 && q < 25) ... else w = -w).
// Bouncers and their children share one step handler; the others have their own and start with
// an int32 position. Each mover prints its variables at the last step; a python model of the same
// steps gives the expected lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

constexpr int MOVERS_STEPS = 40;

// Code indices in order: 0 init, 1 create_b, 2 create_o, 3 tick, 4 step_b, 5 step_o, 6 report,
// 7 clock_tick, 8 clock_end.
const std::string MOVERS_GAME = std::string(R"(header name=movers
function debug_message
function game_end
function string
builtin id
asm
.global ticks n frames
.instvar p v q w
.code init
push.d 0
pop.v.d global.ticks
push.d 0
pop.v.d global.n
push.d 0
pop.v.d global.frames
exit.i
.code create_b
pushglb.v global.n
push.d 7
mul.d.v
push.d 50
mod.d.v
pop.v.v self.p
pushglb.v global.n
push.d 5
mod.d.v
push.d -2
add.d.v
pop.v.v self.v
pushglb.v global.n
push.d 3
mul.d.v
push.d 20
mod.d.v
pop.v.v self.q
pushglb.v global.n
push.d 3
mod.d.v
push.d 1
add.d.v
pop.v.v self.w
pushglb.v global.n
pushi.e 1
add.i.v
pop.v.v global.n
exit.i
.code create_o
push.i 5
conv.i.v
pop.v.v self.p
push.d 7
conv.d.v
pop.v.v self.v
push.d 0
pop.v.d self.q
push.d 0
pop.v.d self.w
exit.i
.code tick
pushglb.v global.ticks
pushi.e 2
add.i.v
pop.v.v global.ticks
pushglb.v global.ticks
pushi.e 1
sub.i.v
pop.v.v global.ticks
exit.i
.code step_b
push.v self.p
push.v self.v
add.v.v
pop.v.v self.p
push.v self.p
pushi.e 0
cmp.i.v lt
bt p_yes
push.v self.p
pushi.e 40
cmp.i.v gt
b p_join
p_yes:
push.b 1
p_join:
bf p_done
push.v self.v
neg.v.v
pop.v.v self.v
p_done:
push.v self.q
push.v self.w
add.v.v
pop.v.v self.q
push.v self.q
pushi.e 3
cmp.i.v ge
bf q_flip
push.v self.q
pushi.e 25
cmp.i.v lt
bt q_done
q_flip:
push.v self.w
neg.v.v
pop.v.v self.w
q_done:
exit.i
.code step_o
push.v self.p
push.v self.v
add.v.v
pop.v.v self.p
push.v self.p
pushi.e 100
cmp.i.v gt
bf o_done
push.d 0
pop.v.d self.p
o_done:
exit.i
.code report
pushglb.v global.frames
pushi.e )") + std::to_string(MOVERS_STEPS) + R"(
cmp.i.v ge
bf r_done
push.s "m "
conv.s.v
push.v self.id
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.v self.p
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.v self.v
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.v self.q
call.i string 1
add.v.v
push.s " "
conv.s.v
add.v.v
push.v self.w
call.i string 1
add.v.v
call.i debug_message 1
discard.v
r_done:
exit.i
.code clock_tick
pushglb.v global.frames
pushi.e 1
add.i.v
pop.v.v global.frames
exit.i
.code clock_end
pushglb.v global.frames
pushi.e )" + std::to_string(MOVERS_STEPS) + R"(
cmp.i.v ge
bf c_done
push.s "ticks "
conv.s.v
pushglb.v global.ticks
call.i string 1
add.v.v
call.i debug_message 1
discard.v
call.i game_end 0
discard.v
c_done:
exit.i
end
glob 0
object bouncer
event create 0 create_b
event step 1 tick
event step 0 step_b
event step 2 report
object kid parent=bouncer
object other
event create 0 create_o
event step 0 step_o
event step 2 report
object clock
event step 1 clock_tick
event step 2 clock_end
room only speed=0 width=320 height=240
)";

// The instances in creation order (ids from 100001): five rounds of bouncer, kid, other, then
// the clock.
std::string movers_instances()
{
    std::string text;
    for (int round = 0; round < 5; ++round) text += "instance 0 0 bouncer\ninstance 0 0 kid\ninstance 0 0 other\n";
    return text + "instance 0 0 clock\n";
}

// The same steps in python: bouncers and kids take n in creation order; each begin step adds 1
// to ticks per bouncer and kid.
const char* const MOVERS_MODEL = R"(
steps = MOVERS_STEPS
movers = []
n = 0
for k in range(15):
    kind = ['b', 'b', 'o'][k % 3]
    if kind == 'b':
        movers.append([kind, 100001 + k, n * 7 % 50, n % 5 - 2, n * 3 % 20, n % 3 + 1])
        n += 1
    else:
        movers.append([kind, 100001 + k, 5, 7, 0, 0])
ticks = 0
for s in range(steps):
    for m in movers:
        if m[0] == 'b':
            ticks += 1
    for m in movers:
        if m[0] == 'b':
            m[2] += m[3]
            if m[2] < 0 or m[2] > 40:
                m[3] = -m[3]
            m[4] += m[5]
            if not (m[4] >= 3 and m[4] < 25):
                m[5] = -m[5]
        else:
            m[2] += m[3]
            if m[2] > 100:
                m[2] = 0
for m in movers:
    print('m %d %d %d %d %d' % tuple(m[1:]))
print('ticks %d' % ticks)
)";

TEST(MoversGame, CountersAndBouncingMoversAgreeWithTheModel)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("movers", MOVERS_GAME + movers_instances());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::string model_text = MOVERS_MODEL;
    const std::string steps = "MOVERS_STEPS";
    model_text.replace(model_text.find(steps), steps.size(), std::to_string(MOVERS_STEPS));
    std::string model;
    ASSERT_TRUE(python_run_code(model_text, {}, model)) << model;

    std::vector<std::string> got;
    for (const std::string& line : r.lines())
        if (line.rfind("m ", 0) == 0 || line.rfind("ticks ", 0) == 0) got.push_back(line);
    std::vector<std::string> want;
    for (size_t at = 0, end; at < model.size(); at = end + 1) {
        end = model.find('\n', at);
        if (end == std::string::npos) end = model.size();
        if (end > at) want.push_back(model.substr(at, end - at));
    }
    // The movers report in their objects' order; the lines are compared as sets.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << r.describe();
}

}  // namespace
