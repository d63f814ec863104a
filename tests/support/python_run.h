// tests/support/python_run.h: running a python3 script over an input file, to compare with python's own math and struct.
#pragma once
#include <string>

/// True when python3 can be run (tests that need it skip otherwise).
bool python_available();
/// Runs `python3 <script> <input file>` with `input` written to a temporary file; `output` gets
/// its standard output. False when python3 fails or exits with a non-zero status.
bool python_run(const std::string& script, const std::string& input, std::string& output);
