// tests/support/node_eval.cpp: running a node script over an input file.
#include "tests/support/node_eval.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {
// Runs node through the shell: node_run puts the input in a temporary file, passes its path to the
// script and collects standard output, with the binary chosen by node_path and script paths found
// by source_path.
const char* node_path()
{
    return access("/usr/bin/node", X_OK) == 0 ? "/usr/bin/node" : "node";
}
}  // namespace

bool node_available()
{
    std::string command = std::string(node_path()) + " --version >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

std::string source_path(const std::string& relative)
{
    const char* root = getenv("PLAYER_SOURCE_DIR");
    if (root != nullptr && root[0] != '\0')
        return std::string(root) + "/" + relative;
    // Without the variable: the tree this file was compiled from.
    std::string here = __FILE__;
    // What precedes this tail is the root, slash included: "/src/tests/support/node_eval.cpp"
    // gives "/src/". Otherwise the path stays relative to the working directory.
    const std::string tail = "tests/support/node_eval.cpp";
    if (here.size() >= tail.size() && here.compare(here.size() - tail.size(), tail.size(), tail) == 0)
        return here.substr(0, here.size() - tail.size()) + relative;
    return relative;
}

bool node_run(const std::string& script, const std::string& input, std::string& output)
{
    char input_path[] = "/tmp/node_eval_XXXXXX";
    int fd = mkstemp(input_path);
    if (fd < 0)
        return false;
    // mkstemp is needed only to create a file with a unique name, which is reopened below.
    close(fd);
    {
        // The inner scope closes and so flushes the file before node reads it.
        std::ofstream file(input_path, std::ios::binary);
        file << input;
    }
    std::string command = std::string(node_path()) + " '" + script + "' '" + input_path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    bool ok = false;
    if (pipe != nullptr) {
        std::ostringstream collected;
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            collected.write(buffer, static_cast<std::streamsize>(n));
        ok = pclose(pipe) == 0;
        // Set even when node failed, so a caller can show what was printed.
        output = collected.str();
    }
    unlink(input_path);
    return ok;
}
