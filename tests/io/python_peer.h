// tests/io/python_peer.h: running a python3 script as an outside judge of file, digest and compression results.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace python_peer {

/// A private folder for the scripts and data files of one test process, removed at exit.
inline std::string scratch_folder()
{
    struct Folder {
        std::string path = ::testing::TempDir() + "io_python_peer_" + std::to_string(getpid());
        Folder() { std::system(("mkdir -p '" + path + "'").c_str()); }
        ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    };
    static const Folder folder;
    return folder.path;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Runs `script` with python3, `input` on its standard input; answers its standard output.
/// A failing script fails the calling test.
inline std::string run(const std::string& script, const std::string& input = {})
{
    const std::string dir = scratch_folder();
    const std::string script_path = dir + "/script.py", input_path = dir + "/input.bin", output_path = dir + "/output.bin";
    write_file(script_path, script);
    write_file(input_path, input);
    const std::string command = "python3 '" + script_path + "' < '" + input_path + "' > '" + output_path + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << "python3 failed:\n" << script;
    return read_file(output_path);
}

}  // namespace python_peer
