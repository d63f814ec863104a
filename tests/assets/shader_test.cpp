// tests/assets/shader_test.cpp: SHDR chunks read back as written (extension versions, broken and mutated
// chunks), and the games' GLSL shaders compiled on the headless device: pixels, errors, uniforms
// and the documented cases of choosing and applying shaders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "assets/asset_hooks.h"
#include "assets/shader_builtins.h"
#include "assets/shader_store.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "gfx/pipeline_state.h"
#include "gfx/shader_program.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "tests/data/load_fixture.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/shader_writer.h"

namespace {

using datafile::ShaderDesc;

// Element 4 is the last of the array, and using it keeps elements 0 to 3 addressable too, since a
// GLSL compiler may trim an array to its highest used index. The matrix checks read back all five.
const char* const VERTEX = R"(#version 330 core
uniform mat4 u_matrices[5];
in vec3 in_position;
in vec4 in_colour;
out vec4 v_colour;
void main()
{
    gl_Position = u_matrices[4] * vec4(in_position, 1.0);
    v_colour = in_colour;
}
)";
// The output equals u_tint. The other inputs are named but multiplied by 0.0, so the red vertices
// of fill_screen() leave no trace in the pixels while this shader is applied.
const char* const FRAGMENT = R"(#version 330 core
uniform vec4 u_tint;
uniform int u_lighting;
uniform vec4 u_ambient_colour;
in vec4 v_colour;
out vec4 o_colour;
void main() { o_colour = u_tint + v_colour * 0.0 + u_ambient_colour * float(u_lighting) * 0.0; }
)";
// Every kind of uniform the writes treat differently, each kept active by the output.
const char* const UNIFORMS_FRAGMENT = R"(#version 330 core
uniform vec2 u_pair[2];
uniform vec4 u_quad[2];
uniform float _under;
uniform mat4 u_one;
in vec4 v_colour;
out vec4 o_colour;
void main()
{
    o_colour = v_colour + u_pair[0].xyxy + u_pair[1].xyxy + u_quad[0] + u_quad[1] + vec4(_under) + u_one[1];
}
)";
// Positions pass through untransformed: with no u_matrices here and no uniform in the matching
// fragment shader, the linked program has nothing for a lookup to find.
const char* const NO_UNIFORMS_VERTEX = R"(#version 330 core
in vec3 in_position;
void main() { gl_Position = vec4(in_position, 1.0); }
)";
const char* const NO_UNIFORMS_FRAGMENT = R"(#version 330 core
out vec4 o_colour;
void main() { o_colour = vec4(1.0); }
)";
// A script format's custom elements: four bytes read as integers, and a texture coordinate made
// from custom usage 5.
const char* const CUSTOM_VERTEX = R"(#version 330 core
uniform mat4 u_matrices[5];
in vec2 in_Position;
in uvec4 in_Usage7;
in vec2 in_TextureCoord;
flat out uvec4 v_bytes;
out vec2 v_uv;
void main()
{
    gl_Position = u_matrices[4] * vec4(in_Position, 0.0, 1.0);
    v_bytes = in_Usage7;
    v_uv = in_TextureCoord;
}
)";
// Red and green are the first two bytes scaled to 0..1 and multiplied by the tint, blue is the
// texture coordinate's x. Byte 200 with tint 0.5 gives 100, and u 0.2 gives 51. The bytes must be
// flat because GLSL does not interpolate integer inputs.
const char* const CUSTOM_FRAGMENT = R"(#version 330 core
uniform vec4 u_tint;
flat in uvec4 v_bytes;
in vec2 v_uv;
out vec4 o_colour;
void main() { o_colour = vec4(vec2(v_bytes.rg) / 255.0 * u_tint.rg, v_uv.x, 1.0); }
)";
// Fragment shaders whose colour comes from the uniform alone, through swizzles and constants:
// the software driver has a second rasterizer for such shaders that mixes up the channels on a
// blue-first render target.
const char* const UNIFORM_ONLY_FRAGMENTS[] = {
    "#version 330 core\nuniform vec4 u_tint;\nout vec4 o_colour;\nvoid main() { o_colour = u_tint; }\n",
    "#version 330 core\nuniform vec4 u_tint;\nout vec4 o_colour;\nvoid main() { o_colour = vec4(u_tint.rgb, 1.0); }\n",
    "#version 330 core\nuniform vec4 u_tint;\nout vec4 o_colour;\nvoid main() { o_colour = vec4(u_tint.b, 0.0, 0.0, 1.0); }\n",
    "#version 330 core\nuniform vec4 u_tint;\nout vec4 o_colour;\nvoid main() { o_colour = vec4(u_tint.bgr, 1.0); }\n",
};
// The assignment has no semicolon after vec4(1.0), so this stage fails to compile while the vertex
// shader beside it stays valid.
const char* const BROKEN_FRAGMENT = "#version 330 core\nout vec4 o_colour;\nvoid main() { o_colour = vec4(1.0) }\n";

// Builds a description with the GLSL vertex text in source slot 2 and the fragment text in slot 3.
// A null argument leaves its slot unset, which is how the tests make shaders with one GLSL text or
// none. Slot 0 gets a marker text and slot 1 stays unset, so the read-back test sees both a
// present and an absent source. Callers whose vertex shader has other inputs must replace the
// attribute list.
ShaderDesc shader(const char* name, const char* vertex, const char* fragment)
{
    ShaderDesc s;
    s.name = name;
    if (vertex) s.sources[2] = vertex;
    if (fragment) s.sources[3] = fragment;
    s.sources[0] = "other target";
    s.attributes = {"in_position", "in_colour"};
    return s;
}

// The data file last built or damaged. It has to outlive load(), because the chunk tests copy it
// and patch it at the offsets the manifests report.
std::vector<uint8_t> g_bytes;

// Builds a version 17 data file holding these shaders and loads it, returning whether the load
// succeeded. The asset hooks and the link resolver are set before the load runs. When given,
// manifest and placed receive the file offsets of what was written, which a caller needs to damage
// a chosen field.
bool load(const std::vector<ShaderDesc>& shaders, datafile::ShadersManifest* placed = nullptr,
          datafile::Manifest* manifest = nullptr)
{
    datafile::GameDesc desc;
    desc.header->format_version = 17;
    g_bytes = datafile::build_with_shaders(desc, shaders, manifest, placed);
    asset_hooks_install();
    g_link_resolver_test_seam = link_resolver_default();
    return load_fixture::load(g_bytes);
}

// Returns the pending error text and clears it together with the abort flag, so the next check
// sees only errors raised after this call. The text is copied before its release. An empty string
// means that no error text was pending.
std::string error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    g_error_abort_pending = 0;
    return t;
}

TEST(ShaderChunk, EntriesAndExtensionsReadBackAsWritten)
{
    ShaderDesc plain = shader("plain", VERTEX, FRAGMENT);
    plain.type = 2;
    // An empty attribute name keeps its place in the list but reads back as a null pointer, so
    // positions 0 and 1 are unaffected.
    plain.attributes.push_back("");
    ShaderDesc v1 = shader("v1", nullptr, "only a fragment text");
    v1.extension_version = 1;
    // Blobs of 1, 2, 3 and 0 bytes: the different lengths show that each size is stored with its
    // own blob, as with size 3 at index 2.
    v1.extension_blobs = {"a", "bb", "ccc", ""};
    ShaderDesc v2 = shader("v2", nullptr, nullptr);
    v2.extension_version = 2;
    v2.extension_tail[0] = "first";
    v2.extension_tail[1] = "second";
    ShaderDesc empty;
    empty.empty = true;
    // The empty entry sits second on purpose. It takes no index, so v1 becomes shader 1 and v2
    // shader 2, and index 3 does not exist.
    ASSERT_TRUE(load({plain, empty, v1, v2})) << load_error_text();
    ASSERT_EQ(shader_count(), 3);  // the empty slot is skipped
    for (int32_t i : {-1, 0, 2, 3}) EXPECT_EQ(shader_exists(i), i == 0 || i == 2) << i;
    EXPECT_EQ(shader_find("v1"), 1);
    EXPECT_EQ(shader_find("nothing"), -1);
    const Shader* p = shader_get(0);
    EXPECT_EQ(p->type, 2);
    EXPECT_STREQ(p->sources[0], "other target");
    EXPECT_EQ(p->sources[1], nullptr);
    EXPECT_STREQ(p->sources[2], VERTEX);
    ASSERT_EQ(p->attribute_names.size(), 3u);
    EXPECT_STREQ(p->attribute_names[1], "in_colour");
    EXPECT_EQ(p->attribute_names[2], nullptr);
    EXPECT_EQ(p->extra_blobs[0], nullptr);  // no extension
    const Shader* a = shader_get(1);
    EXPECT_EQ(a->type, 1);  // bit 31 cleared
    EXPECT_EQ(a->extra_sizes[2], 3u);
    EXPECT_EQ(std::string(a->extra_blobs[1], 2), "bb");
    EXPECT_EQ(a->extra_texts[0], nullptr);  // version 1: the version-2 values stay null
    // Only one GLSL text: it is the error of its stage.
    EXPECT_TRUE(a->has_error);
    EXPECT_EQ(a->compile_error, "only a fragment text");
    EXPECT_EQ(a->error_stage, 1);
    const Shader* b = shader_get(2);
    EXPECT_STREQ(b->extra_texts[1], "second");
    // With neither GLSL text present the shader is still loaded and findable, and carries the
    // fixed no-source message as its compile error.
    EXPECT_EQ(b->compile_error, SHADER_NO_SOURCE);
    asset_stores_free();
}

// Loads one good file to learn where the chunk and its entry lie, then loads copies with one
// damaged field each, and finally copies with random bit flips. The stores are freed after every
// load, including those that fail part way.
TEST(ShaderChunk, BrokenAndMutatedChunks)
{
    ShaderDesc s = shader("s", VERTEX, FRAGMENT);
    s.extension_version = 2;
    datafile::ShadersManifest placed;
    datafile::Manifest manifest;
    ASSERT_TRUE(load({s}, &placed, &manifest)) << load_error_text();
    asset_stores_free();
    uint32_t chunk = 0, length = 0;
    for (const auto& c : manifest.chunks)
        if (c.tag == "SHDR") chunk = c.offset, length = c.length;
    // File offset of the shader's own record. The cases below add byte offsets to it, so 4 * 14
    // means word 14, at byte 56, and they have to follow any change in the record's layout.
    const uint32_t entry = placed.entries[0];
    const struct {
        const char* what;
        uint32_t at, value;
        const char* expect;
    } cases[] = {
        {"a count beyond the chunk", chunk, 0x40000000u, "entry offsets"},
        {"an entry outside the chunk", chunk + 4, 8, "outside the SHDR chunk"},
        {"an attribute count beyond the chunk", entry + 40, 0x3FFFFFFFu, "attribute names"},
        {"a source outside the file", entry + 12, 0xFFFFFFF0u, "source"},
        {"an extension version reaching past the chunk", entry + 40, 0xFFFFFFFFu / 4 - 100, "attribute"},
        {"a blob outside the file", entry + 4 * 14, 0xFFFFFF00u, "blob"},
    };
    // Each case starts again from this undamaged copy, so a rejection can come only from the one
    // field it changed.
    const std::vector<uint8_t> clean = g_bytes;
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = clean;
        datafile::poke_u32(bytes, c.at, c.value);
        g_bytes = bytes;
        EXPECT_FALSE(load_fixture::load(g_bytes)) << c.what;
        // A failed load alone is not enough: the message must name the field concerned, or the
        // file might have been refused for some other reason.
        EXPECT_NE(load_error_text().find(c.expect), std::string::npos) << c.what << ": " << load_error_text();
        asset_stores_free();
    }
    // The fixed seed repeats the same 300 damaged chunks on each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(150);
    for (int round = 0; round < 300; ++round) {
        g_bytes = clean;
        // Four single-bit flips, all inside the SHDR chunk. The same bit can be drawn twice, which
        // restores it, so a round may change fewer than four bits.
        for (int k = 0; k < 4; ++k) g_bytes[chunk + rng() % length] ^= uint8_t(1u << (rng() % 8));
        // Either outcome of the load is acceptable, since a flip may hit a harmless byte. What
        // counts is that loading does not crash, and that the names of an accepted file can be
        // read and looked up.
        if (load_fixture::load(g_bytes))
            for (int32_t i = 0; i < shader_count(); ++i) (void)shader_find(shader_get(i)->name);
        asset_stores_free();
    }
}

// The glslang reference compiler accepts what the device compiles.
TEST(ShaderGlsl, ReferenceCompilerAcceptsTheTestSources)
{
    const std::string dir = make_temp_dir("glsl");
    for (const auto& [name, text] :
         {std::pair{"ok.vert", VERTEX}, {"ok.frag", FRAGMENT}, {"bad.frag", BROKEN_FRAGMENT}, {"uniforms.frag", UNIFORMS_FRAGMENT},
          {"none.vert", NO_UNIFORMS_VERTEX}, {"none.frag", NO_UNIFORMS_FRAGMENT}, {"custom.vert", CUSTOM_VERTEX},
          {"custom.frag", CUSTOM_FRAGMENT}}) {
        // The validator picks the shader stage from the file extension, so the names must end in
        // .vert or .frag.
        ASSERT_TRUE(write_file_bytes(dir + "/" + name, text, std::strlen(text)));
        std::string out;
        // Needs glslangValidator on the command path. Its messages are merged into the output so
        // that a mismatch prints them.
        const bool ok = run_command("glslangValidator " + dir + "/" + name + " 2>&1", out);
        EXPECT_EQ(ok, std::string(name) != "bad.frag") << name << ": " << out;
    }
}

// A device with an open frame and seven loaded shaders, which the tests address by index: 0 tint,
// 1 bad, 2 other, 3 plain, 4 rgb, 5 blue, 6 swapped. Adding or reordering shaders in SetUp()
// changes those numbers in the tests. Builtins are called through the registry with script values,
// as a script would reach them, and uniforms are read back from GL.
class ShaderDevice : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so this stops the
        // rest from running without a device.
        if (HasFatalFailure()) return;
        builtins_free();
        shader_register_builtins();
        // The load must succeed although shader 1 does not compile: a compile error is kept with
        // the shader and does not fail the file.
        ASSERT_TRUE(load({shader("tint", VERTEX, FRAGMENT), shader("bad", VERTEX, BROKEN_FRAGMENT),
                          shader("other", VERTEX, FRAGMENT),
                          shader("plain", VERTEX, UNIFORM_ONLY_FRAGMENTS[0]), shader("rgb", VERTEX, UNIFORM_ONLY_FRAGMENTS[1]),
                          shader("blue", VERTEX, UNIFORM_ONLY_FRAGMENTS[2]), shader("swapped", VERTEX, UNIFORM_ONLY_FRAGMENTS[3])}))
            << load_error_text();
        ASSERT_TRUE(gpu_begin_frame());
        // Drops errors left over from loading, so that the tests see only their own.
        error_take();
    }
    // The shader is reset and the frame presented while the shaders still exist; the stores and
    // builtins go next, and the device of the base class last.
    void TearDown() override
    {
        shader_reset();
        gpu_present(true);
        asset_stores_free();
        builtins_free();
        error_take();
        GfxFixture::TearDown();
    }
    // Calls a registered builtin with real arguments and, if array is given, that value appended
    // as the last argument. Despite its name it may be any script value: the tests also pass
    // uniform names and a plain real. The name must be registered, because the index found is used
    // unchecked.
    static ScriptValue call(const char* name, std::vector<double> in, const ScriptValue* array = nullptr)
    {
        std::vector<ScriptValue> args(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            // A new value is put into the released state before its first setter, here and
            // wherever the tests make one.
            value_set_released(&args[i]);
            value_set_real(&args[i], in[i]);
        }
        if (array) {
            args.emplace_back();
            value_set_released(&args.back());
            // The argument is a separate copy that is cleared after the call; the caller still has
            // to clear its own value.
            value_copy(&args.back(), array);
        }
        ScriptValue result;
        value_set_released(&result);
        // The result starts at -99, a number no test expects, so a builtin that sets no result
        // shows up in the comparison.
        value_set_real(&result, -99);
        g_builtins.entries[builtin_find(name)].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (ScriptValue& v : args) value_clear(&v);
        return result;
    }
    static double real_of(const char* name, std::vector<double> in) { return call(name, std::move(in)).real; }
    // Draws two triangles that reach one unit past the target on each side, so no pixel centre
    // lies on an outer edge. The vertices are opaque red, which is what appears when a built-in
    // program draws. The flush makes the pixels ready to be read.
    static void fill_screen()
    {
        auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 6));
        const float xs[6] = {-1, W + 1.0f, W + 1.0f, W + 1.0f, -1, -1}, ys[6] = {-1, -1, H + 1.0f, H + 1.0f, H + 1.0f, -1};
        for (int i = 0; i < 6; ++i) v[i] = VertexColour{xs[i], ys[i], 0.0f, 0xFF0000FFu};
        gfx_batch_flush();
    }
    // Returns the n floats that GL holds for a uniform, or for one array element named like
    // "u_pair[1]". GL writes as many floats as the type has, so n must cover them: 2 for vec2, 4
    // for vec4, 16 for mat4. If the name is not active, the zeros stay.
    static std::vector<float> uniform_floats(int32_t program, const char* name, int n)
    {
        std::vector<float> out(static_cast<size_t>(n));
        // What the next draw does: the program current, its changed uniforms uploaded. The batch's
        // current program is put back afterwards, as the batch remembers which one it made current.
        const uint32_t gl = shader_program_gl(program);
        // Vertices still in the batch belong to the uniform values set before, so they are drawn
        // before the upload changes the program.
        gfx_batch_flush();
        GLint previous = 0;
        g_gl.glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
        g_gl.glUseProgram(gl);
        shader_program_upload_gl(gl);
        g_gl.glGetUniformfv(shader_program_gl(program), g_gl.glGetUniformLocation(shader_program_gl(program), name), out.data());
        g_gl.glUseProgram(GLuint(previous));
        return out;
    }
};

// Writes a tint, draws and compares every pixel, then does it again, so the second draw shows that
// a changed value is uploaded between draws. 0.2, 0.4 and 0.6 are 51, 102 and 153 of 255, which
// leaves no rounding in doubt.
TEST_F(ShaderDevice, AColourUniformChangesTheDrawnPixelsExactly)
{
    EXPECT_EQ(real_of("shader_is_compiled", {0}), 1);
    EXPECT_EQ(real_of("shaders_are_supported", {}), 1);
    ScriptValue name;
    value_set_released(&name);
    value_set_string(&name, "u_tint");
    const ScriptValue handle = call("shader_get_uniform", {0}, &name);
    value_clear(&name);
    ASSERT_GE(handle.real, 0);
    // Uniform writes go to the current shader, so it has to be set before the handle is used.
    call("shader_set", {0});
    EXPECT_EQ(error_take(), "");
    call("shader_set_uniform_f", {handle.real, 1.0, 0.2, 0.6, 1.0});
    fill_screen();
    EXPECT_TRUE(all_are(read(0, 0, W, H), Rgba{255, 51, 153, 255}));
    call("shader_set_uniform_f", {handle.real, 0.0, 0.4, 0.0, 1.0});
    fill_screen();
    EXPECT_TRUE(all_are(read(0, 0, W, H), Rgba{0, 102, 0, 255}));
    // The matrices the shader received are the device's, the projections with the y flip of
    // drawing into the frame texture.
    ASSERT_FALSE(g_pipeline.target_is_window);
    for (int i = 0; i < 5; ++i) {
        float m[16];
        gfx_get_matrix(i, m);
        // Matrices 1 and 4 are the projections. Entries 1, 5, 9 and 13 together produce the y of
        // the result, so negating these four flips the picture vertically and changes nothing
        // else.
        if (i == 1 || i == 4)
            for (int r = 0; r < 4; ++r) m[4 * r + 1] = -m[4 * r + 1];
        const std::string element = "u_matrices[" + std::to_string(i) + "]";
        EXPECT_EQ(uniform_floats(g_shader_current->program, element.c_str(), 16), std::vector<float>(m, m + 16)) << i;
    }
}

TEST_F(ShaderDevice, ColoursFromTheUniformAloneKeepTheirChannels)
{
    // (0.2, 0.6, 1.0, 1.0) is 51, 153, 255, 255 in bytes.
    struct Case {
        double index;
        Rgba expected;
    } const cases[] = {
        {3, Rgba{51, 153, 255, 255}},
        {4, Rgba{51, 153, 255, 255}},
        {5, Rgba{255, 0, 0, 255}},
        {6, Rgba{255, 153, 51, 255}},
    };
    // The expected colours follow from the swizzles. Shader 5 puts blue, 1.0, into red and zeros
    // the rest, giving 255, 0, 0. Shader 6 reverses the first three channels, giving 255, 153, 51.
    for (const Case& c : cases) {
        ScriptValue name;
        value_set_released(&name);
        value_set_string(&name, "u_tint");
        const ScriptValue handle = call("shader_get_uniform", {c.index}, &name);
        value_clear(&name);
        ASSERT_GE(handle.real, 0) << c.index;
        call("shader_set", {c.index});
        call("shader_set_uniform_f", {handle.real, 0.2, 0.6, 1.0, 1.0});
        fill_screen();
        const std::vector<Rgba> got = read(0, 0, W, H);
        EXPECT_TRUE(all_are(got, c.expected))
            << "shader " << c.index << ": " << int(got[0].r) << " " << int(got[0].g) << " " << int(got[0].b) << " " << int(got[0].a);
    }
}

TEST_F(ShaderDevice, AShaderThatFailedRaisesItsErrorOnEveryApplyAndDrawingGoesOn)
{
    EXPECT_EQ(real_of("shader_is_compiled", {1}), 0);
    const Shader* bad = shader_get(1);
    EXPECT_EQ(bad->error_stage, 1);
    EXPECT_NE(bad->compile_error.find(SHADER_FRAGMENT_FAILED), std::string::npos);
    // The second round shows that the error is raised again, not just the first time. The reset at
    // its end makes the next shader_set a new apply.
    for (int round = 0; round < 2; ++round) {
        call("shader_set", {1});
        const std::string report = error_take();
        EXPECT_NE(report.find("Fragment shader compile error in shader bad"), std::string::npos) << report;
        fill_screen();  // the built-in programs draw
        EXPECT_TRUE(all_are(read(0, 0, 4, 4), Rgba{255, 0, 0, 255}));
        call("shader_reset", {0});
    }
}

// The documented cases of choosing shaders and writing uniforms.
TEST_F(ShaderDevice, DocumentedCases)
{
    const int32_t program = shader_get(0)->program;
    const int32_t tint = shader_program_uniform(program, "u_tint");
    // Setting the current shader again with nothing else pending neither flushes nor uploads.
    call("shader_set", {0});
    // Three vertices are left waiting in the batch, so a flush caused by the repeated shader_set
    // would show as a changed count.
    auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 3));
    (void)v;
    call("shader_set", {0});
    EXPECT_EQ(g_batch.count, 3);
    // The reserved vertices were not filled in, so they are given back and not drawn.
    gfx_batch_unreserve(3);
    // Two arguments set one component, five set four.
    call("shader_set_uniform_f", {double(tint), 0.0, 0.0, 0.0, 0.0});
    call("shader_set_uniform_f", {double(tint), 0.5});
    EXPECT_EQ(uniform_floats(program, "u_tint", 4), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
    call("shader_set_uniform_f", {double(tint), 0.25, 0.5, 0.75, 1.0});
    EXPECT_EQ(uniform_floats(program, "u_tint", 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    // A pending shader is applied before the next uniform write, which then goes to it.
    Shader* other = shader_get(2);
    // Only marks the shader as pending, so the current one stays until something applies it. Both
    // shaders come from the same two sources, which is why the handle found for the first also
    // serves here.
    shader_set_pending(other);
    EXPECT_EQ(g_shader_current, shader_get(0));
    call("shader_set_uniform_f", {double(tint), 0.125, 0, 0, 1});
    EXPECT_EQ(g_shader_current, other);
    EXPECT_EQ(uniform_floats(other->program, "u_tint", 4)[0], 0.125f);
    // Values belong to each program: the first keeps its 0.25 although the same handle was just
    // written for the other.
    EXPECT_EQ(uniform_floats(program, "u_tint", 4)[0], 0.25f);
    // An index outside the table is an error that changes nothing.
    call("shader_set", {7});
    EXPECT_NE(error_take().find("shader 7"), std::string::npos);
    EXPECT_EQ(g_shader_current, other);
    EXPECT_EQ(real_of("shader_current", {}), 2);
    // A matrix array of 20 values uploads one matrix; a non-array is an error.
    ScriptValue values;
    value_set_released(&values);
    std::vector<double> twenty(20);
    // The values count from 1, so the last entry of the one matrix written is 16, and 17 to 20 are
    // left over.
    for (int i = 0; i < 20; ++i) twenty[size_t(i)] = i + 1;
    value_make_real_array_from(&values, 20, twenty.data());
    const int32_t matrices = shader_program_uniform(other->program, "u_matrices");
    call("shader_set_uniform_matrix_array", {double(matrices)}, &values);
    const std::vector<float> m = uniform_floats(other->program, "u_matrices[0]", 16);
    EXPECT_EQ(m[15], 16.0f);
    value_clear(&values);
    ScriptValue not_array;
    value_set_released(&not_array);
    value_set_real(&not_array, 3);
    call("shader_set_uniform_f_array", {double(tint)}, &not_array);
    EXPECT_NE(error_take().find("array"), std::string::npos);
    EXPECT_EQ(real_of("texture_get_texel_width", {-1}), 1);
    // For an index outside the table the query answers 0 and raises an error as well, unlike
    // shader 1, which exists but failed to compile.
    EXPECT_EQ(real_of("shader_is_compiled", {9}), 0);
    EXPECT_NE(error_take().find("shader 9"), std::string::npos);
}

// Uniform writes of each shape, read back from the device as the next draw leaves them.
class ShaderUniforms : public ShaderDevice {
protected:
    // Repeats the base steps instead of calling ShaderDevice::SetUp(), because it loads its own
    // game: 0 is uniforms, 1 the same sources with type 2, and 2 the program without uniforms.
    // TearDown() is inherited.
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        builtins_free();
        shader_register_builtins();
        ShaderDesc type2 = shader("uniforms2", VERTEX, UNIFORMS_FRAGMENT);
        type2.type = 2;
        ShaderDesc none = shader("none", NO_UNIFORMS_VERTEX, NO_UNIFORMS_FRAGMENT);
        // The default list also names in_colour, which this vertex shader does not declare.
        none.attributes = {"in_position"};
        ASSERT_TRUE(load({shader("uniforms", VERTEX, UNIFORMS_FRAGMENT), type2, none})) << load_error_text();
        ASSERT_TRUE(gpu_begin_frame());
        error_take();
    }
    // The caller must clear the returned string value.
    static ScriptValue name_value(const char* text)
    {
        ScriptValue v;
        value_set_released(&v);
        value_set_string(&v, text);
        return v;
    }
    // Looks up a uniform as a script would; -1 means that it was not found.
    static double handle(int shader, const char* name)
    {
        ScriptValue v = name_value(name);
        const double h = call("shader_get_uniform", {double(shader)}, &v).real;
        value_clear(&v);
        return h;
    }
    // Writes to whichever shader is current, so the test sets the shader that h belongs to
    // beforehand.
    static void set_array(const char* builtin, double h, const std::vector<double>& values)
    {
        ScriptValue a;
        value_set_released(&a);
        value_make_real_array_from(&a, int32_t(values.size()), values.data());
        call(builtin, {h}, &a);
        value_clear(&a);
    }
};

TEST_F(ShaderUniforms, WritesAndLookupsReadBackFromTheDevice)
{
    std::vector<double> counting(80);
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = double(i + 1);
    // Gives the first n counting values, 1 to n, so each float read back tells which input
    // position it came from.
    auto first = [&](size_t n) { return std::vector<double>(counting.begin(), counting.begin() + std::ptrdiff_t(n)); };
    struct Case {
        const char* what;
        const char* uniform;
        const char* builtin;  ///< an array setter
        size_t values;
        std::vector<std::pair<const char*, std::vector<float>>> expect;  ///< element, its values
    };
    // The order matters, since the cases share one program and values persist. The second expects
    // what the first left behind, because its write is ignored. The 0 in the first case is the
    // value GL gives a uniform at link, as nothing has written that float yet.
    const Case cases[] = {
        {"12 bytes into float2[2]: element 0, then the first float of element 1", "u_pair", "shader_set_uniform_f_array", 3,
         {{"u_pair[0]", {1, 2}}, {"u_pair[1]", {3, 0}}}},
        {"28 bytes are more than float2[2] holds: ignored", "u_pair", "shader_set_uniform_f_array", 7,
         {{"u_pair[0]", {1, 2}}, {"u_pair[1]", {3, 0}}}},
        {"16 bytes fill float2[2]", "u_pair", "shader_set_uniform_f_array", 4, {{"u_pair[0]", {1, 2}}, {"u_pair[1]", {3, 4}}}},
        {"40 bytes into float4[2]: 32 copied", "u_quad", "shader_set_uniform_f_array", 10,
         {{"u_quad[0]", {1, 2, 3, 4}}, {"u_quad[1]", {5, 6, 7, 8}}}},
        {"found by the name without its underscore", "under", "shader_set_uniform_f_array", 1, {{"_under", {1}}}},
        {"320 bytes into one matrix: the first only", "u_one", "shader_set_uniform_matrix_array", 80,
         {{"u_one", std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}}},
    };
    for (int shader_index = 0; shader_index < 2; ++shader_index) {  // types 1 and 2 read back alike
        call("shader_set", {double(shader_index)});
        const int32_t program = shader_get(shader_index)->program;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (shader_index ? " (type 2)" : " (type 1)"));
            const double h = handle(shader_index, c.uniform);
            ASSERT_GE(h, 0);
            set_array(c.builtin, h, first(c.values));
            // The elements are read by their real GL names, so the uniform looked up as "under" is
            // checked as "_under".
            for (const auto& [element, want] : c.expect)
                EXPECT_EQ(uniform_floats(program, element, int(want.size())), want) << element;
        }
    }
    // The reported size is 24, not the 16 bytes that four packed floats take. The ignored write of
    // 28 bytes exceeds both.
    EXPECT_EQ(shader_program_uniform_size(shader_get(0)->program, int32_t(handle(0, "u_pair"))), 24);
    // A program without uniforms finds none.
    EXPECT_EQ(real_of("shader_is_compiled", {2}), 1);
    // The empty name and a lone underscore are included because lookups also match names without
    // their leading underscore, and neither may match anything here.
    for (const char* name : {"u_tint", "u_matrices", "", "_"}) EXPECT_EQ(handle(2, name), -1) << name;
    call("shader_set", {2});
    // Writing four bytes through handle 0 returns 0 and raises no error when the program has no
    // uniforms.
    EXPECT_EQ(shader_program_write(shader_get(2)->program, 0, counting.data(), 4), 0);
    EXPECT_EQ(error_take(), "");
}

// Drawing with the same uniforms after the context was lost and made again.
class ShaderScriptFormat : public ShaderDevice {
protected:
    // The test also builds its vertex format and buffer through builtins, so those are registered
    // next to the shader ones. The attribute names are listed in the order in which the format
    // adds its elements.
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        builtins_free();
        shader_register_builtins();
        vformat_builtins_register();
        vbuffer_builtins_register();
        ShaderDesc custom = shader("custom", CUSTOM_VERTEX, CUSTOM_FRAGMENT);
        custom.attributes = {"in_Position", "in_Usage7", "in_TextureCoord"};
        ASSERT_TRUE(load({custom})) << load_error_text();
        ASSERT_TRUE(gpu_begin_frame());
        error_take();
    }
    // The buffers and formats made by the test are freed before the base class takes the device
    // down.
    void TearDown() override
    {
        vbuffers_free_all();
        vformat_free_all();
        ShaderDevice::TearDown();
    }
};

// Draws three rectangles from a script-made vertex format and compares every pixel with a picture
// computed separately in Python. It then forces a context loss and expects the same picture again.
TEST_F(ShaderScriptFormat, ATintShaderOverCustomElementsDrawsWhatNumpyPredicts)
{
    call("vertex_format_begin", {});
    call("vertex_format_add_position", {});
    call("vertex_format_add_custom", {6, 7});
    call("vertex_format_add_custom", {2, 5});
    const double format = real_of("vertex_format_end", {});
    // The element was added with custom usage 5 but is stored with usage 4, the one the shader
    // reads as in_TextureCoord.
    ASSERT_EQ(vformat_find(int32_t(format))->elements[2].usage, 4);
    // Rectangles x0, y0, x1, y1, four bytes, u.
    const struct Rect { int x0, y0, x1, y1, b[4]; double u; } rects[] = {
        {4, 4, 30, 20, {200, 100, 50, 255}, 0.2},
        {20, 24, 60, 44, {16, 240, 128, 0}, 0.6},
        {34, 2, 62, 12, {2, 254, 0, 7}, 1.0},
    };
    const double vb = real_of("vertex_create_buffer", {});
    call("vertex_begin", {vb, format});
    for (const Rect& r : rects) {
        // Two triangles that share the diagonal from x0, y0 to x1, y1.
        const int corners[6][2] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0}};
        for (const auto& c : corners) {
            // Each vertex is written in the order of the format: position, four bytes, two floats.
            call("vertex_position", {vb, double(c[0]), double(c[1])});
            call("vertex_ubyte4", {vb, double(r.b[0]), double(r.b[1]), double(r.b[2]), double(r.b[3])});
            call("vertex_float2", {vb, r.u, 0.5});
        }
    }
    call("vertex_end", {vb});
    call("shader_set", {0});
    ScriptValue n;
    value_set_released(&n);
    value_set_string(&n, "u_tint");
    const double tint = call("shader_get_uniform", {0}, &n).real;
    value_clear(&n);
    call("shader_set_uniform_f", {tint, 0.5, 0.25, 0.0, 1.0});
    auto draw = [&]() {
        // Clearing to opaque black gives both draws the same start and matches the black picture
        // with alpha 255 that numpy begins with.
        gfx_clear(0xFF000000u, 1, 0, 1);
        call("vertex_submit", {vb, 4, -1});
        return read(0, 0, W, H);
    };
    const std::vector<Rgba> drawn = draw();
    EXPECT_EQ(error_take(), "");

    // numpy paints the rectangles over black: pixel centres inside each, the colour from the bytes
    // times the tint (even numbers, so exact) and u in blue.
    std::string rect_text;
    // One record per rectangle, such as "4,4,30,20,200,100,0.200000;". The script strips the last
    // semicolon before splitting, so no empty record remains.
    for (const Rect& r : rects)
        rect_text += std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
                     std::to_string(r.y1) + "," + std::to_string(r.b[0]) + "," + std::to_string(r.b[1]) + "," +
                     std::to_string(r.u) + ";";
    std::string out;
    ASSERT_TRUE(python_run_code(R"(
import sys, numpy as np
w, h = int(sys.argv[1]), int(sys.argv[2])
img = np.zeros((h, w, 4), dtype=np.uint8)
img[:, :, 3] = 255
for r in sys.argv[3].strip(';').split(';'):
    x0, y0, x1, y1, b0, b1, u = [float(v) for v in r.split(',')]
    img[int(y0):int(y1), int(x0):int(x1), 0] = np.uint8(np.rint(b0 / 255.0 * 0.5 * 255.0))
    img[int(y0):int(y1), int(x0):int(x1), 1] = np.uint8(np.rint(b1 / 255.0 * 0.25 * 255.0))
    img[int(y0):int(y1), int(x0):int(x1), 2] = np.uint8(np.rint(u * 255.0))
sys.stdout.write(img.tobytes().hex())
)", {std::to_string(W), std::to_string(H), rect_text}, out));
    // Each pixel is four channels of two hex digits, so eight characters; a wrong length would
    // make the decoding below read out of place.
    ASSERT_EQ(out.size(), size_t(W * H * 8));
    std::vector<Rgba> predicted(size_t(W * H));
    for (size_t i = 0; i < predicted.size(); ++i) {
        uint8_t c[4];
        // Channel k of pixel i starts at character i * 8 + k * 2, so the green of pixel 1 is at
        // 10.
        for (int k = 0; k < 4; ++k) c[k] = uint8_t(std::stoi(out.substr(i * 8 + size_t(k) * 2, 2), nullptr, 16));
        predicted[i] = Rgba{c[0], c[1], c[2], c[3]};
    }
    size_t differ = 0;
    for (size_t i = 0; i < predicted.size(); ++i) differ += !(predicted[i] == drawn[i]);
    // The pixel printed is at x 5, y 5, inside the first rectangle, where the prediction is 100,
    // 25, 51.
    EXPECT_EQ(differ, 0u) << "first pixel " << drawn[size_t(W * 5 + 5)] << " predicted " << predicted[size_t(W * 5 + 5)];

    // The context is lost and made again: the same picture, with the tint set before.
    gpu_present(true);
    g_gfx_test_lose_context = true;
    gpu_present(true);
    ASSERT_TRUE(gpu_begin_frame());
    // Viewport and projection are set again for the new frame before anything is drawn.
    gfx_set_viewport_scissor(0, 0, W, H);
    gpu_set_view_projection(0, 0, float(W), float(H), 0);
    // The shader is chosen again but the tint is not written again, so an equal picture shows that
    // the tint, the program and the vertex buffer came through the loss.
    call("shader_set", {0});
    EXPECT_TRUE(draw() == drawn);
    EXPECT_EQ(error_take(), "");
}

}  // namespace
