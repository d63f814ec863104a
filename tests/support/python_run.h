// tests/support/python_run.h: running Debian's python3 (with its PIL and numpy) to judge results.
#pragma once
#include <string>
#include <vector>

/// Debian's own interpreter: the one python3-pil and python3-numpy install into.
inline const char* python_path() { return "/usr/bin/python3"; }
/// Runs `python3 <script> <args...>`; `output` gets its standard output. False on a non-zero exit.
bool python_run(const std::string& script, const std::vector<std::string>& args, std::string& output);
/// Runs python3 with the program text `code` (written to a temporary file) and `args`.
bool python_run_code(const std::string& code, const std::vector<std::string>& args, std::string& output);
/// A new empty folder under /tmp whose name starts with `prefix`; removed when the process exits.
std::string make_temp_dir(const std::string& prefix);
/// Reads a whole file; empty when it cannot be read.
std::vector<unsigned char> read_file_bytes(const std::string& path);
bool write_file_bytes(const std::string& path, const void* data, size_t size);
/// Starts python3 with `script` and `args` as a peer process that ends with the test process and
/// first prints the port it listens on; `pid` and `port` receive them. False when it printed none.
bool python_peer_start(const std::string& script, const std::vector<std::string>& args, int& pid, int& port);
/// Ends a peer started by python_peer_start and waits for it; `pid` becomes -1.
void python_peer_stop(int& pid);
/// Runs a shell command; its standard output into `output`; true on exit status 0.
bool run_command(const std::string& command, std::string& output);
/// A free TCP port on the loopback address (bound once by python and let go); 0 when none.
int free_tcp_port();
