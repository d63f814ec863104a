#pragma once
// The K-instance game step that the game-step benchmarks (bench/step_bench.cpp,
// bench/frame_bench.cpp and its LÖVE side bench/love_frame) measure, spelled out once for the
// player and once for Lua, so every side does the same work.
//
// Create: px = n * 37 mod 600, py = n * 53 mod 400, hs = n mod 7 - 3, vs = n mod 5 - 2, n += 1.
// Begin step: count = count + 1. Step:
//   px = px + hs; if (px < 0 || px > 600) hs = -hs;
//   py = py + vs; if (py < 0 || py > 400) vs = -vs;
// The byte code is compiled the way such code usually is (instance variables, compares with
// integer constants, a short-circuit "or").
#include <string>

/// The bounds at which the movers turn.
constexpr int STEP_LOGIC_WIDTH = 600, STEP_LOGIC_HEIGHT = 400;

/// Assembler text of the movers' code: blocks `begin_step`, `step` and `create`, and `init`,
/// which sets the globals to 0. Declares the globals count and n (and the names in
/// `extra_globals`, which `init` sets to 0 too) and the instance variables px, py, hs, vs.
/// Goes between the description's `asm` and `end` lines; more blocks may follow it.
std::string step_logic_asm(const std::string& extra_globals = "");

/// The description lines of the mover object (its create, begin-step and step events).
std::string step_logic_mover_object();

/// Lua text of the same logic as a chunk: called with K, it makes K tables in creation order
/// and answers them with begin_step(t) and step(t); the counter is the global `count`.
extern const char* const STEP_LOGIC_LUA;
