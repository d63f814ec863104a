// tests/support/node_eval.h: running a node script over an input file, to compare with ECMAScript's own results.
#pragma once
#include <string>

/// True when node can be run (tests that need it skip otherwise).
bool node_available();
/// Runs `node <script> <input file>` with `input` written to a temporary file; `output` gets
/// node's standard output. False when node fails or exits with a non-zero status.
bool node_run(const std::string& script, const std::string& input, std::string& output);
/// Path of a file in the source tree (from PLAYER_SOURCE_DIR, or the compile-time source dir).
std::string source_path(const std::string& relative);
