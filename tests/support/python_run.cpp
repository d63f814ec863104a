// tests/support/python_run.cpp: running a python3 script over an input file.
#include "tests/support/python_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

bool python_available() { return std::system("python3 --version >/dev/null 2>&1") == 0; }

bool python_run(const std::string& script, const std::string& input, std::string& output)
{
    char input_path[] = "/tmp/python_run_XXXXXX";
    const int fd = mkstemp(input_path);
    if (fd < 0) return false;
    close(fd);
    {
        std::ofstream file(input_path, std::ios::binary);
        file << input;
    }
    const std::string command = "python3 '" + script + "' '" + input_path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    bool ok = false;
    if (pipe) {
        std::ostringstream collected;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) collected.write(buffer, std::streamsize(n));
        ok = pclose(pipe) == 0;
        output = collected.str();
    }
    unlink(input_path);
    return ok;
}
