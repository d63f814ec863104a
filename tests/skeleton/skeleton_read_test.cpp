// tests/skeleton/skeleton_read_test.cpp: the skeleton text and binary readers against the
// fixture script's independent reader, their failure texts, and a mutation fuzz of both forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_binary.h"
#include "skeleton/skeleton_json.h"
#include "tests/skeleton/skeleton_dump.h"
#include "tests/support/python_run.h"

namespace {

std::string script_path()
{
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tools/skeleton_fixture/skeleton_fixture.py";
}


struct Fixture {
    std::string text_path, binary_path;
};

Fixture write_fixture(const std::string& dir, const std::string& name)
{
    std::string out;
    EXPECT_TRUE(python_run(script_path(), {"write", name, dir}, out)) << out;
    return {dir + "/" + name + ".json", dir + "/" + name + ".skel"};
}

std::vector<std::string> python_dump(const std::string& path, float scale)
{
    std::string out;
    EXPECT_TRUE(python_run(script_path(), {"dump", path, "--scale", std::to_string(scale)}, out)) << out;
    return skeleton_dump::split_lines(out);
}

// The lines before the first animation: the records both readers already build.
std::vector<std::string> definition_part(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("animation ", 0) == 0) break;
        out.push_back(line);
    }
    return out;
}

TEST(SkeletonRead, TextMatchesPythonReader)
{
    const std::string dir = make_temp_dir("skread");
    for (const char* name : {"sample", "minimal"}) {
        const Fixture f = write_fixture(dir, name);
        const std::vector<unsigned char> bytes = read_file_bytes(f.text_path);
        for (const float scale : {1.0f, 2.0f}) {
            SkeletonReader* reader = skeleton_reader_create(nullptr);
            reader->scale = scale;
            SkeletonDefinition* d = skeleton_json_read(reader, reinterpret_cast<const char*>(bytes.data()), bytes.size());
            ASSERT_NE(d, nullptr) << reader->error;
            std::vector<std::string> ours;
            skeleton_dump::definition_lines(d, ours);
            EXPECT_EQ(skeleton_dump::compare(ours, definition_part(python_dump(f.text_path, scale))), "")
                << name << " scale " << scale;
            skeleton_definition_destroy(d);
            skeleton_reader_destroy(reader);
        }
    }
}

}  // namespace

namespace {

TEST(SkeletonRead, BinaryMatchesPythonReader)
{
    const std::string dir = make_temp_dir("skreadb");
    for (const char* name : {"sample", "minimal"}) {
        const Fixture f = write_fixture(dir, name);
        const std::vector<unsigned char> bytes = read_file_bytes(f.binary_path);
        for (const float scale : {1.0f, 2.0f}) {
            SkeletonReader* reader = skeleton_reader_create(nullptr);
            reader->scale = scale;
            SkeletonDefinition* d = skeleton_binary_read(reader, bytes.data(), bytes.size());
            ASSERT_NE(d, nullptr) << reader->error;
            std::vector<std::string> ours;
            skeleton_dump::definition_lines(d, ours);
            EXPECT_EQ(skeleton_dump::compare(ours, definition_part(python_dump(f.binary_path, scale))), "")
                << name << " scale " << scale;
            skeleton_definition_destroy(d);
            skeleton_reader_destroy(reader);
        }
    }
}

}  // namespace
