// tests/io/python_peer.h: python3 as an outside judge of file, digest and compression results, fed on its standard input.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/python_run.h"

namespace python_peer {

/// A private folder for the scripts and data files of one test process, removed at exit.
inline std::string scratch_folder()
{
    static const std::string folder = make_temp_dir("io_python_peer");
    return folder;
}

inline void write_file(const std::string& path, const std::string& bytes)
{
    EXPECT_TRUE(write_file_bytes(path, bytes.data(), bytes.size())) << path;
}

inline std::string read_file(const std::string& path)
{
    const std::vector<unsigned char> bytes = read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

/// Runs `script` (saved as script.py in the scratch folder) with python3, `input` on its standard
/// input; answers its standard output. A failing script fails the calling test.
inline std::string run(const std::string& script, const std::string& input = {})
{
    const std::string dir = scratch_folder();
    const std::string script_path = dir + "/script.py", input_path = dir + "/input.bin";
    write_file(script_path, script);
    write_file(input_path, input);
    std::string output;
    EXPECT_TRUE(run_command(std::string(python_path()) + " '" + script_path + "' < '" + input_path + "'", output))
        << "python3 failed:\n" << script;
    return output;
}

}  // namespace python_peer
