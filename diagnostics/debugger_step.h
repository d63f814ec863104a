// diagnostics/debugger_step.h: the debugger's step command. A step takes its reference (the source line,
// the code and the total call depth where the game stands) and plants step stops (the break word,
// vm/breakpoints.h) at the line starts of every loaded code and at each code's start; at each
// stop reached the line and depth decide whether the game stops there or runs on. The stops are
// taken out when the step ends, and by run, pause, resume and a disconnect.
//
// Modes: 0 into (stop at the first line start on another line, in another code or at another
// depth), 1 over (the same, but not deeper than the reference), 2 out (shallower than the
// reference; from the outermost level of a run, at the start of the next code run). Other
// numbers step into. Without a running context the first line start reached stops. A code
// without line data counts as one line.
#pragma once
#include <cstdint>

struct VmContext;
class CodeObject;

enum DebuggerStepMode : int32_t { DEBUGGER_STEP_INTO = 0, DEBUGGER_STEP_OVER = 1, DEBUGGER_STEP_OUT = 2 };

/// Takes the step reference from the running context and plants the step stops; sets
/// g_debug_step_mode.
void debugger_step_begin(int32_t mode);
/// Ends a pending step: stops taken out, g_debug_step_mode -1.
void debugger_step_end();
/// The step hook of the break handler: true (ending the step) when the step stops at `c`.
bool debugger_step_should_stop(VmContext& c);
/// The source line of byte `offset` of `code`, from its line table and source text; -1 without
/// line data.
int32_t debugger_code_line(const CodeObject* code, int32_t offset);
/// Sum over the running contexts from `c` outward of each one's call depth + 1 (0 for null).
int32_t debugger_total_depth(const VmContext* c);
