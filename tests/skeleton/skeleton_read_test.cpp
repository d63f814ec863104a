// tests/skeleton/skeleton_read_test.cpp: the skeleton text and binary readers against the
// fixture script's independent reader, their failure texts, and a mutation fuzz of both forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "skeleton/skeleton_data.h"
#include "skeleton/attachment_factory.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_binary.h"
#include "skeleton/skeleton_json.h"
#include "skeleton/timeline.h"
#include "tests/skeleton/skeleton_dump.h"
#include "tests/support/python_run.h"

namespace {

// Finds the fixture script under PLAYER_SOURCE_DIR, or under the current directory when the
// variable is unset, so a run without it has to start at the source root.
std::string script_path()
{
    const char* source = std::getenv("PLAYER_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tools/skeleton_fixture/skeleton_fixture.py";
}


// Paths of the two forms of one skeleton, text and binary, as the script wrote them.
struct Fixture {
    std::string text_path, binary_path;
};

// Has the script write the named skeleton into dir in both forms. A failed run is recorded with
// EXPECT, since gtest's ASSERT cannot be used in a function that returns a value, so the paths
// come back even then and the caller goes on to read them.
Fixture write_fixture(const std::string& dir, const std::string& name)
{
    std::string out;
    EXPECT_TRUE(python_run(script_path(), {"write", name, dir}, out)) << out;
    return {dir + "/" + name + ".json", dir + "/" + name + ".skel"};
}

// Has the script read the file with its own reader and print it as lines. The path may name either
// form; the scale must match the one set on our reader, or the scaled values would differ.
std::vector<std::string> python_dump(const std::string& path, float scale)
{
    std::string out;
    EXPECT_TRUE(python_run(script_path(), {"dump", path, "--scale", std::to_string(scale)}, out)) << out;
    return skeleton_dump::split_lines(out);
}

// Reads each fixture with our reader, turns the definition into lines and compares them with the
// script's lines for the same file.
TEST(SkeletonRead, TextMatchesPythonReader)
{
    const std::string dir = make_temp_dir("skread");
    for (const char* name : {"sample", "minimal"}) {
        const Fixture f = write_fixture(dir, name);
        const std::vector<unsigned char> bytes = read_file_bytes(f.text_path);
        // Scale 1 checks the values as stored. Scale 2 shows up a value that one reader scales and
        // the other leaves alone, which would look the same at scale 1.
        for (const float scale : {1.0f, 2.0f}) {
            SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
            // The scale has to be on the reader before the read, because it is applied while the
            // values are being read.
            reader->scale = scale;
            SkeletonDefinition* d = skeleton_json_read(reader, reinterpret_cast<const char*>(bytes.data()), bytes.size());
            ASSERT_NE(d, nullptr) << reader->error;
            std::vector<std::string> ours;
            skeleton_dump::definition_lines(d, ours);
            // compare returns a text, empty when the two dumps agree; comparing with "" makes a
            // failure print the difference itself.
            EXPECT_EQ(skeleton_dump::compare(ours, python_dump(f.text_path, scale)), "")
                << name << " scale " << scale;
            skeleton_definition_destroy(d);
            skeleton_reader_destroy(reader);
        }
    }
}

}  // namespace

namespace {

// Same comparison for the binary form. The script dumps the .skel file itself, not its text twin,
// so both readers start from the same bytes and a loss of precision between the forms cannot count
// as a mismatch.
TEST(SkeletonRead, BinaryMatchesPythonReader)
{
    const std::string dir = make_temp_dir("skreadb");
    for (const char* name : {"sample", "minimal"}) {
        const Fixture f = write_fixture(dir, name);
        const std::vector<unsigned char> bytes = read_file_bytes(f.binary_path);
        for (const float scale : {1.0f, 2.0f}) {
            SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
            reader->scale = scale;
            SkeletonDefinition* d = skeleton_binary_read(reader, bytes.data(), bytes.size());
            ASSERT_NE(d, nullptr) << reader->error;
            std::vector<std::string> ours;
            skeleton_dump::definition_lines(d, ours);
            EXPECT_EQ(skeleton_dump::compare(ours, python_dump(f.binary_path, scale)), "")
                << name << " scale " << scale;
            skeleton_definition_destroy(d);
            skeleton_reader_destroy(reader);
        }
    }
}

}  // namespace

namespace {

// Returns the reader's error for a text, or "(read)" when the read succeeds, so a broken text that
// is accepted fails its row visibly. The error is copied out before the reader is destroyed. On
// the expected path d is null when it is passed to the destroy call.
std::string read_error_of(const std::string& text)
{
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    SkeletonDefinition* d = skeleton_json_read(reader, text.data(), text.size());
    std::string error = reader->error ? reader->error : "";
    if (d) error = "(read)";
    skeleton_definition_destroy(d);
    skeleton_reader_destroy(reader);
    return error;
}

// One broken skeleton text per failure: the error text with its detail.
TEST(SkeletonRead, TextFailures)
{
    namespace er = skeleton_read_error;
    // These two pieces fix the indices the rows rely on: root is bone 0, arm is bone 1, and s is
    // slot 0. Bone index 2 is therefore the first one out of range.
    const std::string bones = R"("bones": [{"name": "root"}, {"name": "arm", "parent": "root"}])";
    const std::string slots = R"("slots": [{"name": "s", "bone": "arm"}])";
    auto doc = [&](const std::string& rest) { return "{" + bones + ", " + slots + (rest.empty() ? "" : ", " + rest) + "}"; };
    // Places the given entries in the default skin under slot s, the only slot doc declares.
    auto skin = [&](const std::string& attachments) { return doc(R"("skins": {"default": {"s": {)" + attachments + "}}}"); };
    // Two slots, a four-point box on the first, and one animation with the given sections.
    auto animation = [&](const std::string& sections) {
        // The box has two vertices, so four coordinates, and since the list is exactly that long
        // it is read as unweighted. A deform at offset 3 with four values would end at 7, beyond
        // those four. With slots s (0) and t (1), the valid draw positions are 0 and 1.
        return "{" + bones + R"(, "slots": [{"name": "s", "bone": "arm"}, {"name": "t", "bone": "arm"}],
            "skins": {"default": {"s": {"box": {"type": "bounding_polygon", "vertex_count": 2, "vertices": [0, 0, 1, 1]}}}},
            "animations": {"a": {)" + sections + "}}}";
    };
    // A broken text and the start of the error it must give: the message, followed by the
    // offending name where there is one.
    struct Row {
        std::string text;
        std::string error;
    };
    // Weighted vertices are stored as a bone count, then bone, x, y and weight for each bone. Ten
    // numbers for two vertices are not 2 x 2, so those polygons are weighted: bone 2 is out of
    // range, and a second vertex claiming two bones runs out after one. Three uv pairs allow
    // triangle indices 0 to 2, so 3 and -1 fail. In the draw orders, a slot moves to its own index
    // plus the offset: s by 2 lands at 2, outside two slots, while t by 0 and s by 1 both land at
    // 1.
    const std::vector<Row> rows = {
        {"{\"bones\": [", std::string(er::INVALID_TEXT)},
        {"  ", std::string(er::INVALID_TEXT)},
        {R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})", std::string(er::PARENT_BONE_NOT_FOUND) + "b"},
        {R"({"bones": []})", er::NO_BONES},
        {R"({"slots": []})", er::NO_BONES},
        {R"({"bones": [{"x": 1}]})", std::string(er::MISSING_NAME) + "bones"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "leg"}]})", std::string(er::SLOT_BONE_NOT_FOUND) + "leg"},
        {doc(R"("ik": [{"name": "k", "bones": ["leg"], "target": "root"}])"), std::string(er::IK_BONE_NOT_FOUND) + "leg"},
        {doc(R"("ik": [{"name": "k", "bones": ["arm"], "target": "leg"}])"), std::string(er::TARGET_BONE_NOT_FOUND) + "leg"},
        {doc(R"("ik": [{"name": "k", "bones": [], "target": "root"}])"), std::string(er::IK_BONE_COUNT) + "k"},
        {doc(R"("ik": [{"name": "k", "bones": ["root", "arm", "arm"], "target": "root"}])"), std::string(er::IK_BONE_COUNT) + "k"},
        {doc(R"("transform": [{"name": "t", "bones": ["leg"], "target": "root"}])"),
         std::string(er::TRANSFORM_BONE_NOT_FOUND) + "leg"},
        {doc(R"("transform": [{"name": "t", "bones": ["arm"], "target": "leg"}])"), std::string(er::TARGET_BONE_NOT_FOUND) + "leg"},
        {doc(R"("path": [{"name": "p", "bones": ["leg"], "target": "s"}])"), std::string(er::PATH_BONE_NOT_FOUND) + "leg"},
        {doc(R"("path": [{"name": "p", "bones": ["arm"], "target": "nope"}])"), std::string(er::TARGET_SLOT_NOT_FOUND) + "nope"},
        {doc(R"("skins": {"default": {"nope": {}}})"), std::string(er::SLOT_NOT_FOUND) + "nope"},
        {skin(R"("a": {"type": "sprite"})"), std::string(er::UNKNOWN_ATTACHMENT_KIND) + "sprite"},
        {skin(R"("a": {"type": "mesh", "parent": "m", "skin": "other"})"), std::string(er::SKIN_NOT_FOUND) + "other"},
        {skin(R"("a": {"type": "mesh", "parent": "m"})"), std::string(er::PARENT_MESH_NOT_FOUND) + "m"},
        {skin(R"("r": {}, "a": {"type": "linked_mesh", "parent": "r"})"), std::string(er::PARENT_NOT_A_MESH) + "r"},
        {skin(R"("a": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 3], "vertices": [0, 0, 1, 0, 1, 1]})"),
         std::string(er::INDEX_OUT_OF_RANGE) + "a"},
        {skin(R"("a": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, -1], "vertices": [0, 0, 1, 0, 1, 1]})"),
         std::string(er::INDEX_OUT_OF_RANGE) + "a"},
        {skin(R"("a": {"type": "bounding_polygon", "vertex_count": 2, "vertices": [1, 2, 5, 5, 1, 1, 0, 0, 0, 1]})"),
         std::string(er::INDEX_OUT_OF_RANGE) + "a"},
        {skin(R"("a": {"type": "bounding_polygon", "vertex_count": 2, "vertices": [1, 0, 5, 5, 1, 2, 0, 0, 0, 1]})"),
         std::string(er::VERTICES_CUT_SHORT) + "a"},
        {skin(R"("a": {"type": "bounding_polygon", "vertex_count": 3, "vertices": [1, 0, 5, 5, 1, 1, 0, 0, 0, 1]})"),
         std::string(er::VERTICES_CUT_SHORT) + "a"},
        {skin(R"("a": {"type": "bounding_polygon", "vertex_count": 70000})"), std::string(er::TOO_MANY_VERTICES) + "a"},
        {skin(R"("a": {"type": "path", "vertex_count": 3, "vertices": [0, 0, 1, 1, 2, 2], "lengths": []})"),
         std::string(er::VERTICES_CUT_SHORT) + "a"},
        {animation(R"("slots": {"nope": {}})"), std::string(er::SLOT_NOT_FOUND) + "nope"},
        {animation(R"("slots": {"s": {"flash": []}})"), std::string(er::INVALID_SLOT_TIMELINE) + "flash"},
        {animation(R"("slots": {"s": {"color": [{"time": 0}]}})"), std::string(er::MISSING_COLOUR) + "color"},
        {animation(R"("bones": {"nope": {}})"), std::string(er::BONE_NOT_FOUND) + "nope"},
        {animation(R"("bones": {"arm": {"wobble": []}})"), std::string(er::INVALID_BONE_TIMELINE) + "wobble"},
        {animation(R"("ik": {"nope": []})"), std::string(er::IK_CONSTRAINT_NOT_FOUND) + "nope"},
        {animation(R"("transform": {"nope": []})"), std::string(er::TRANSFORM_CONSTRAINT_NOT_FOUND) + "nope"},
        {animation(R"("paths": {"nope": {}})"), std::string(er::PATH_CONSTRAINT_NOT_FOUND) + "nope"},
        {animation(R"("deform": {"nope": {}})"), std::string(er::SKIN_NOT_FOUND) + "nope"},
        {animation(R"("deform": {"default": {"s": {"nope": []}}})"), std::string(er::DEFORM_ATTACHMENT_NOT_FOUND) + "nope"},
        {animation(R"("deform": {"default": {"s": {"box": [{"offset": 3, "vertices": [1, 2, 3, 4]}]}}})"),
         std::string(er::DEFORM_OUT_OF_RANGE) + "box"},
        {animation(R"("deform": {"default": {"s": {"box": [{"offset": -1, "vertices": [1]}]}}})"),
         std::string(er::DEFORM_OUT_OF_RANGE) + "box"},
        {animation(R"("draw_order": [{"offsets": [{"slot": "nope", "offset": 1}]}])"), std::string(er::SLOT_NOT_FOUND) + "nope"},
        {animation(R"("draw_order": [{"offsets": [{"slot": "s", "offset": 2}]}])"), er::DRAW_ORDER_OUT_OF_RANGE},
        {animation(R"("draw_order": [{"offsets": [{"slot": "t", "offset": 0}, {"slot": "s", "offset": 1}]}])"),
         er::DRAW_ORDER_REPEATED},
        {animation(R"("draw_order": [{"offsets": [{"slot": "s", "offset": 0}, {"slot": "s", "offset": 1}]}])"),
         er::DRAW_ORDER_REPEATED},
        {animation(R"("events": [{"name": "nope"}])"), std::string(er::EVENT_NOT_FOUND) + "nope"},
    };
    // Only the start of the error is compared, cut to the expected length. Rows that give a
    // message without a detail therefore pass whatever detail follows it.
    for (const Row& row : rows) EXPECT_EQ(read_error_of(row.text).substr(0, row.error.size()), row.error) << row.text;
    // The parse error's detail is the text where parsing stopped.
    EXPECT_EQ(read_error_of(R"({"bones": [{"name": @}]})"), std::string(er::INVALID_TEXT) + "@}]}");

    // Reading by file name has its own failure, ahead of any parsing: the error carries the path
    // that could not be read.
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    EXPECT_EQ(skeleton_json_read_file(reader, "/nonexistent/skeleton.json"), nullptr);
    EXPECT_STREQ(reader->error, (std::string(er::UNREADABLE_FILE) + "/nonexistent/skeleton.json").c_str());
    skeleton_reader_destroy(reader);
}

// Builds a small valid skeleton by hand, proves that it reads, then patches it step by step. The
// edits add up, and one reader serves all the reads, so each failure must replace the error left
// by the one before.
TEST(SkeletonRead, BinaryFailures)
{
    namespace er = skeleton_read_error;
    // Two bones, the second naming a parent index that is not below its own.
    std::vector<unsigned char> data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /* bones */ 2, 2, 'a'};
    // The name length is stored as one more than the characters, so 2 means one letter. The root
    // bone has no parent byte: its name is followed by eight floats (these 32 bytes) and one mode
    // byte. The second bone has its parent index between the name and the floats.
    data.insert(data.end(), 32, 0);
    data.push_back(0);
    data.insert(data.end(), {2, 'b', 0});
    data.insert(data.end(), 33, 0);
    // Eight zero counts close the skeleton: nothing follows the bones, from slots through to
    // animations.
    data.insert(data.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    SkeletonDefinition* d = skeleton_binary_read(reader, data.data(), data.size());
    ASSERT_NE(d, nullptr) << reader->error;  // parent 0 is fine
    skeleton_definition_destroy(d);
    // The sum walks to the parent byte: 11 header bytes, the bone count, the first bone's name
    // (2), floats (32) and mode (1), then the second name (2), giving index 49. A parent must come
    // before its child, so bone 1 may only name bone 0.
    data[11 + 1 + 2 + 32 + 1 + 2] = 1;  // the second bone names itself
    EXPECT_EQ(skeleton_binary_read(reader, data.data(), data.size()), nullptr);
    EXPECT_EQ(std::string(reader->error), std::string(er::PARENT_BONE_NOT_FOUND) + "b");
    data[11] = 0;  // no bones
    EXPECT_EQ(skeleton_binary_read(reader, data.data(), data.size()), nullptr);
    EXPECT_STREQ(reader->error, er::NO_BONES);
    // The count takes seven bits from each byte, and the high bit says that another follows. FF FF
    // 7F is thus 2097151 bones, in a buffer of 91 bytes.
    data[11] = 0xFF;  // a count far beyond the bytes left: refused before anything is allocated
    data[12] = 0xFF;
    data[13] = 0x7F;
    EXPECT_EQ(skeleton_binary_read(reader, data.data(), data.size()), nullptr);
    // rfind from position 0 is a starts-with test, so the detail after the message is left open.
    EXPECT_EQ(std::string(reader->error).rfind(er::DATA_CUT_SHORT, 0), 0u);

    // Every proper prefix of the sample fails as cut short.
    const std::string dir = make_temp_dir("skbinfail");
    const std::vector<unsigned char> sample = read_file_bytes(write_fixture(dir, "sample").binary_path);
    // Starts at 0, the empty input, and stops one short of the full size, which would read
    // successfully.
    for (size_t n = 0; n < sample.size(); ++n) {
        // The prefix is copied to a buffer of its own instead of passing a smaller length over the
        // whole sample, so a read past the cut leaves the allocation and ASan can report it.
        std::vector<unsigned char> cut(sample.begin(), sample.begin() + static_cast<long>(n));
        SkeletonDefinition* partial = skeleton_binary_read(reader, cut.data(), cut.size());
        EXPECT_EQ(partial, nullptr) << n;
        if (!partial) {
            EXPECT_EQ(std::string(reader->error).rfind(er::DATA_CUT_SHORT, 0), 0u) << reader->error;
        }
        skeleton_definition_destroy(partial);
    }
    skeleton_reader_destroy(reader);
}

// A path-constraint timeline of an unknown type is skipped when it has no keys; with keys, whose
// layout is unknown, the data is refused.
TEST(SkeletonRead, BinaryUnknownPathTimelineIsSkipped)
{
    namespace er = skeleton_read_error;
    std::vector<unsigned char> data(11, 0);           // no hash or version, size 0 x 0, essential only
    data.insert(data.end(), {1, 2, 'a'});              // one bone "a"
    data.insert(data.end(), 33, 0);                    // its eight floats and inherit mode
    data.insert(data.end(), {1, 2, 's', 0});           // one slot "s" on bone 0
    data.insert(data.end(), {255, 255, 255, 255, 255, 255, 255, 255, 0, 0});  // colours, no attachment
    // The two leading zeros are the IK and transform constraint counts; the 1 after them is the
    // path count.
    data.insert(data.end(), {0, 0, 1, 2, 'p', 0, 1, 0, 0, 0, 0, 0});  // path "p": bone 0, slot 0
    data.insert(data.end(), 20, 0);                    // its five floats
    data.insert(data.end(), {0, 0, 0});                // no default skin, no skins, no events
    data.insert(data.end(), {1, 2, 'x', 0, 0, 0, 0});  // animation "x": no slot, bone, IK or transform keys
    data.insert(data.end(), {1, 0, 1, 7});             // path 0: one timeline of type 7 ...
    // Remembers where the key count sits, so that the same data can be turned into the refused
    // case below.
    const size_t keys_at = data.size();
    data.insert(data.end(), {0, 0, 0, 0});             // ... with no keys; no deform, draw order, events
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    SkeletonDefinition* d = skeleton_binary_read(reader, data.data(), data.size());
    ASSERT_NE(d, nullptr) << reader->error;
    ASSERT_EQ(d->animations_count, 1);
    // A skipped timeline must not be counted either, or the animation would list an entry that was
    // never filled in.
    EXPECT_EQ(d->animations[0]->timelines_count, 0);
    skeleton_definition_destroy(d);
    data[keys_at] = 1;
    // The extra bytes leave the reader data to go on with, so the refusal comes from the unknown
    // layout and not merely from reaching the end of the buffer.
    data.insert(data.end(), 8, 0);
    EXPECT_EQ(skeleton_binary_read(reader, data.data(), data.size()), nullptr);
    EXPECT_EQ(std::string(reader->error).rfind(er::DATA_CUT_SHORT, 0), 0u) << reader->error;
    skeleton_reader_destroy(reader);
}

// Seeded mutations of both forms of the sample: every input is read or refused, never read
// outside (ASan and UBSan judge).
TEST(SkeletonRead, MutationFuzz)
{
    const std::string dir = make_temp_dir("skfuzz");
    const Fixture f = write_fixture(dir, "sample");
    const std::vector<unsigned char> forms[2] = {read_file_bytes(f.text_path), read_file_bytes(f.binary_path)};
    // The fixed seed gives the same mutations on every run, so a failing round can be reproduced.
    std::mt19937 rng(5601);
    int32_t read = 0, refused = 0;
    for (int32_t form = 0; form < 2; ++form) {
        for (int32_t round = 0; round < 1500; ++round) {
            // Each round starts from the intact sample, so no more than four edits separate an
            // input from valid data.
            std::vector<unsigned char> bytes = forms[form];
            const int32_t edits = 1 + static_cast<int32_t>(rng() % 4);
            // Deleting the last byte or cutting at 0 can empty the buffer; without the check the
            // next edit would take a remainder by zero.
            for (int32_t e = 0; e < edits && !bytes.empty(); ++e) {
                const size_t at = rng() % bytes.size();
                // The four edits are: overwrite a byte, flip one bit, delete a byte, which shifts
                // all that follows, and cut the data off at that point.
                switch (rng() % 4) {
                case 0: bytes[at] = static_cast<unsigned char>(rng()); break;
                case 1: bytes[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
                case 2: bytes.erase(bytes.begin() + static_cast<long>(at)); break;
                default: bytes.resize(at); break;
                }
            }
            SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
            SkeletonDefinition* d =
                form == 0 ? skeleton_json_read(reader, reinterpret_cast<const char*>(bytes.data()), bytes.size())
                          : skeleton_binary_read(reader, bytes.data(), bytes.size());
            if (d) ++read;
            else {
                ++refused;
                // Either outcome is accepted, but a refusal must say why: a null definition
                // without an error text fails the test.
                EXPECT_NE(reader->error, nullptr);
            }
            skeleton_definition_destroy(d);
            skeleton_reader_destroy(reader);
        }
    }
    // Both outcomes must occur among the 3000 inputs. If all were refused, the mutations would
    // hardly get past the first checks; if none were, they would not be testing the refusals.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// A factory that turns down every attachment: it sets an error with the path as its detail and
// returns null. The error is what makes the read fail, as opposed to an entry that is merely
// skipped.
Attachment* refusing_create(AttachmentFactory* factory, Skin*, AttachmentKind, const char*, const char* path)
{
    attachment_factory_set_error(factory, ATTACHMENT_REGION_NOT_FOUND, path);
    return nullptr;
}

// What the factory answers: a skipped kind leaves its entries out of both forms (the entries
// after it still read); a factory error fails the read with the factory's text and detail.
TEST(SkeletonRead, FactoryAnswers)
{
    const std::string dir = make_temp_dir("skfactory");
    const Fixture f = write_fixture(dir, "still");
    const std::vector<unsigned char> text = read_file_bytes(f.text_path), binary = read_file_bytes(f.binary_path);
    skeleton_dump::PlainFactory* plain = skeleton_dump::plain_factory();
    // In the loop below, "grip" is the entry that must go missing. The binary form has no closing
    // marks, so the reader still has to consume a skipped entry's bytes; "hand" and "hitbox" are
    // found only if it stays in step.
    plain->skip_kind = ATTACHMENT_POINT;
    SkeletonReader* reader = skeleton_reader_create(plain);
    for (int32_t form = 0; form < 2; ++form) {
        SkeletonDefinition* d = form == 0 ? skeleton_json_read(reader, reinterpret_cast<const char*>(text.data()), text.size())
                                          : skeleton_binary_read(reader, binary.data(), binary.size());
        ASSERT_NE(d, nullptr) << reader->error;
        const int32_t hand = skeleton_definition_find_slot_index(d, "hand");
        EXPECT_EQ(skin_get(d->default_skin, hand, "grip"), nullptr) << form;
        EXPECT_NE(skin_get(d->default_skin, hand, "hand"), nullptr) << form;
        EXPECT_NE(skin_get(d->default_skin, skeleton_definition_find_slot_index(d, "hitbox"), "hitbox"), nullptr) << form;
        skeleton_definition_destroy(d);
    }
    skeleton_reader_destroy(reader);
    // Puts the factory back to skipping nothing, as other tests get theirs from the same
    // plain_factory call.
    plain->skip_kind = -1;

    static const AttachmentFactoryOps refusing_ops = {refusing_create, nullptr, nullptr, skeleton_dump::plain_dispose};
    // Lives on the stack and is used through its address, so it has to outlast the reader created
    // on it.
    AttachmentFactory refusing{nullptr, nullptr, &refusing_ops};
    reader = skeleton_reader_create(&refusing);
    EXPECT_EQ(skeleton_json_read(reader, reinterpret_cast<const char*>(text.data()), text.size()), nullptr);
    // The reader joins the factory's message and detail into its own error. The binary read below
    // reuses the same reader and factory and expects the identical text, so a second error must
    // replace the first, not add to it.
    EXPECT_EQ(std::string(reader->error), std::string(ATTACHMENT_REGION_NOT_FOUND) + "images/body");
    EXPECT_EQ(skeleton_binary_read(reader, binary.data(), binary.size()), nullptr);
    EXPECT_EQ(std::string(reader->error), std::string(ATTACHMENT_REGION_NOT_FOUND) + "images/body");
    skeleton_reader_destroy(reader);
    // attachment_factory_set_error leaves its texts in the factory, and this one is a local
    // object, so the test frees them itself once the reader is gone.
    runtime_free(refusing.error);
    runtime_free(refusing.error_detail);
}

}  // namespace

namespace {

// Edge cases of the skeleton text: scale of default sizes, weighted or not by length, and the
// draw-order fill.
TEST(SkeletonRead, EdgeCases)
{
    // Both meshes have three uv pairs, so three vertices. Six numbers are plain x, y pairs; the 19
    // numbers of the other (5 + 5 + 9) differ from 2 x 3, which marks them as weighted.
    const std::string text = R"({"bones": [{"name": "root"}, {"name": "b1", "parent": "root"}],
        "slots": [{"name": "s0", "bone": "root"}, {"name": "s1", "bone": "root"}, {"name": "s2", "bone": "root"},
                  {"name": "s3", "bone": "root"}],
        "skins": {"default": {"s0": {"r": {},
            "plain": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2], "vertices": [1, 2, 3, 4, 5, 6]},
            "weighted": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2],
                         "vertices": [1, 0, 1, 2, 1, 1, 1, 3, 4, 1, 2, 0, 5, 6, 0.5, 1, 7, 8, 0.5]}}}},
        "animations": {"a": {"draw_order": [{"offsets": [{"slot": "s0", "offset": 2}]}]}}})";
    SkeletonReader* reader = skeleton_reader_create(skeleton_dump::plain_factory());
    // At 1.5 the expected numbers are exact in floating point, so they can be compared for
    // equality.
    reader->scale = 1.5f;
    SkeletonDefinition* d = skeleton_json_read(reader, text.data(), text.size());
    ASSERT_NE(d, nullptr) << reader->error;
    // An entry without a type is read as a region, which the cast relies on. Its missing sizes
    // default to 32 and are scaled like given ones: 32 x 1.5 = 48.
    auto* region = static_cast<RegionAttachment*>(skin_get(d->default_skin, 0, "r"));
    EXPECT_EQ(region->width, 48);
    EXPECT_EQ(region->height, 48);
    auto* plain = static_cast<MeshAttachment*>(skin_get(d->default_skin, 0, "plain"));
    EXPECT_EQ(plain->bones, nullptr);
    EXPECT_EQ(plain->vertices_count, 6);
    // The last coordinate, 6, scaled by 1.5.
    EXPECT_EQ(plain->vertices[5], 9);
    auto* weighted = static_cast<MeshAttachment*>(skin_get(d->default_skin, 0, "weighted"));
    ASSERT_NE(weighted->bones, nullptr);
    EXPECT_EQ(weighted->bones_count, 7);  // 1 0 | 1 1 | 2 0 1
    // Four bone influences (1 + 1 + 2), each kept as x, y and weight: 4 x 3 = 12. The bone counts
    // and indices are held apart, in bones.
    EXPECT_EQ(weighted->vertices_count, 12);
    // Counts the posed coordinates, two for each of the three vertices, however many bones pull on
    // them.
    EXPECT_EQ(weighted->world_vertices_length, 6);
    // The animation has a draw order and nothing else, so its first timeline must be this one; the
    // cast does not check it.
    const auto* order = static_cast<const DrawOrderTimeline*>(d->animations[0]->timelines[0]);
    // Each place holds the index of the slot drawn there. s0 moves from 0 to 2, and the slots not
    // mentioned fill the free places in their old order: s1 at 0, s2 at 1, s3 at 3.
    EXPECT_EQ(std::vector<int32_t>(order->draw_orders[0], order->draw_orders[0] + 4), (std::vector<int32_t>{1, 2, 0, 3}));
    skeleton_definition_destroy(d);
    skeleton_reader_destroy(reader);
}

}  // namespace
