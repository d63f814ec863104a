// bench/support/step_logic.cpp: the game-step benchmarks' shared logic (see step_logic.h).
#include "bench/support/step_logic.h"

#include <sstream>

namespace {

// One axis of the step: pos += speed; if (pos < 0 || pos > limit) speed = -speed.
std::string axis(const char* pos, const char* speed, int limit, const char* tag)
{
    const std::string p = pos, s = speed, t = tag;
    // Both ways to `_join` leave one value on the stack for `bf`: the pushed 1 when the position
    // is below 0, else the outcome of the second compare. The position is not clamped: 599 with
    // speed 3 becomes 602, the speed turns to -3, and the next step gives 599. `tag` keeps the
    // labels of the two axes apart, as both stand in one block.
    return "push.v self." + p + "\npush.v self." + s + "\nadd.v.v\npop.v.v self." + p + "\npush.v self." + p +
           "\npushi.e 0\ncmp.i.v lt\nbt " + t + "_yes\npush.v self." + p + "\npushi.e " + std::to_string(limit) +
           "\ncmp.i.v gt\nb " + t + "_join\n" + t + "_yes:\npush.b 1\n" + t + "_join:\nbf " + t +
           "_done\npush.v self." + s + "\nneg.v.v\npop.v.v self." + s + "\n" + t + "_done:\n";
}

// field = n * multiplier mod modulus + offset
std::string create_field(const char* field, int multiplier, int modulus, int offset)
{
    // For n = 20, px is 740 mod 600 = 140 and hs is 20 mod 7 - 3 = 3.
    return "pushglb.v global.n\npush.d " + std::to_string(multiplier) + "\nmul.d.v\npush.d " +
           std::to_string(modulus) + "\nmod.d.v\npush.d " + std::to_string(offset) + "\nadd.d.v\npop.v.v self." +
           field + "\n";
}

}  // namespace

// Joins the blocks into one text. `create` raises n only after its four fields are set, so they
// all derive from the same n, and `init` must run before the first `create` for the numbering to
// start at 0.
std::string step_logic_asm(const std::string& extra_globals)
{
    std::string init = "push.d 0\npop.v.d global.count\npush.d 0\npop.v.d global.n\n";
    // The extra names are separated by white space and go unchanged into the `.global` line.
    std::istringstream names(extra_globals);
    for (std::string name; names >> name;) init += "push.d 0\npop.v.d global." + name + "\n";
    return ".global count n" + (extra_globals.empty() ? std::string() : " " + extra_globals) +
           "\n"
           ".instvar px py hs vs\n"
           ".code begin_step\n"
           "pushglb.v global.count\npushi.e 1\nadd.i.v\npop.v.v global.count\nexit.i\n"
           ".code step\n" +
           axis("px", "hs", STEP_LOGIC_WIDTH, "x") + axis("py", "vs", STEP_LOGIC_HEIGHT, "y") +
           "exit.i\n"
           ".code create\n" +
           create_field("px", 37, STEP_LOGIC_WIDTH, 0) + create_field("py", 53, STEP_LOGIC_HEIGHT, 0) +
           create_field("hs", 1, 7, -3) + create_field("vs", 1, 5, -2) +
           "pushglb.v global.n\npushi.e 1\nadd.i.v\npop.v.v global.n\nexit.i\n"
           ".code init\n" +
           init + "exit.i\n";
}

std::string step_logic_mover_object()
{
    return "object mover\n"
           "event create 0 create\n"
           "event step 1 begin_step\n"
           "event step 0 step\n";
}

// The bounds 600 and 400 are written out here, so a change to STEP_LOGIC_WIDTH or
// STEP_LOGIC_HEIGHT must be repeated in this text. k plays the part of n, and adding 0.0 keeps the
// positions floating-point.
const char* const STEP_LOGIC_LUA = R"(
local K = ...
count = 0
local ts = {}
for k = 0, K - 1 do
  ts[k + 1] = {px = k * 37 % 600 + 0.0, py = k * 53 % 400 + 0.0, hs = k % 7 - 3.0, vs = k % 5 - 2.0}
end
local function begin_step(t) count = count + 1 end
local function step(t)
  t.px = t.px + t.hs
  if t.px < 0 or t.px > 600 then t.hs = -t.hs end
  t.py = t.py + t.vs
  if t.py < 0 or t.py > 400 then t.vs = -t.vs end
end
return ts, begin_step, step
)";
