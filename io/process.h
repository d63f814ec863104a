// io/process.h: starting other programs: a program with arguments, and opening a file or URL with the desktop's handler.
//
// Programs start through posix_spawn with an argument vector; no shell ever sees the texts, so
// nothing in them is interpreted beyond the argument splitting described below.
#pragma once

/// Starts `program` (a path, or a name looked up on PATH) with the arguments split from
/// `arguments` by the command-line tokeniser (double quotes group, so an argument may hold
/// spaces), in `folder` (empty or null: the current folder). Each argument is passed whole; a
/// text the system cannot pass (longer than its per-argument limit) makes the start fail.
/// With `wait` it returns once the child has ended, pumping the window about every 50 ms; the exit
/// code is not reported. A quit request ends the wait early and leaves the child running. False
/// when the program cannot be started.
bool process_run(const char* program, const char* arguments, const char* folder, bool wait);

/// Opens `file` (a path or URL) with `xdg-open` in `folder` and waits for it to end; true when it
/// started and exited with status 0 (false when a quit request ended the wait first, leaving
/// `xdg-open` running). `parameters` are not passed: `xdg-open` takes exactly one
/// argument. A `file` beginning with '-' is refused, since `xdg-open` would take it as an option.
bool shell_execute(const char* file, const char* parameters, const char* folder);
