// tests/support/python_run.cpp: running python3 and shell commands for tests, and small file helpers.
#include "tests/support/python_run.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Runs shell commands and Python scripts for tests, and helps with temporary folders and whole
// files. One-shot runs go through run_command and so through the shell, which is why script paths
// and arguments are wrapped in single quotes here; an inner quote closes, is escaped and reopens,
// so it's becomes 'it'\''s'. A long-lived peer is started with fork and execv instead, needs no
// quoting, and must print its port first. Its caller keeps the pid and hands it to the stop
// function.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}
}  // namespace

// True only when the command exits with status 0; whatever it printed to standard output is kept
// either way.
bool run_command(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    return pclose(pipe) == 0;
}

// Binding to port 0 lets the system choose. The result is 0 when Python printed no number.
int free_tcp_port()
{
    std::string out;
    run_command(std::string(python_path()) +
                    " -c \"import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])\"",
                out);
    return std::atoi(out.c_str());
}

bool python_run(const std::string& script, const std::vector<std::string>& args, std::string& output)
{
    std::string command = std::string(python_path()) + " " + quote(script);
    for (const std::string& a : args) command += " " + quote(a);
    return run_command(command, output);
}

bool python_run_code(const std::string& code, const std::vector<std::string>& args, std::string& output)
{
    char path[] = "/tmp/python_run_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    write_file_bytes(path, code.data(), code.size());
    const bool ok = python_run(path, args, output);
    unlink(path);
    return ok;
}

namespace {
// Folders made for a test process, removed when it exits.
std::vector<std::string>& temp_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

void remove_temp_dirs()
{
    std::error_code ignored;
    for (const std::string& d : temp_dirs()) std::filesystem::remove_all(d, ignored);
}
}  // namespace

std::string make_temp_dir(const std::string& prefix)
{
    // The empty check also constructs the static list before the handler is registered, so the
    // list is destroyed after the handler has used it.
    if (temp_dirs().empty()) std::atexit(remove_temp_dirs);
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    if (!made) return {};
    temp_dirs().push_back(made);
    return made;
}

std::vector<unsigned char> read_file_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool write_file_bytes(const std::string& path, const void* data, size_t size)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(f);
}

bool python_peer_start(const std::string& script, const std::vector<std::string>& args, int& pid, int& port)
{
    port = 0;
    int out[2];
    if (pipe(out) != 0) return false;
    std::vector<std::string> words = {python_path(), script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // the peer ends with the test process, however that ends
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execv(python_path(), argv.data());
        // Unlike exit, this skips the atexit handlers, which in the child would delete the test
        // process's temporary folders.
        _exit(127);
    }
    // With the parent's write end closed, the read below sees end of file if the peer dies without
    // printing, instead of waiting forever.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    if (!f || std::fscanf(f, "%d", &port) != 1) port = 0;
    if (f) std::fclose(f);
    return port > 0;
}

void python_peer_stop(int& pid)
{
    // A pid of -1 must not reach kill, which would signal every process it may.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}
