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
const char* const FRAGMENT = R"(#version 330 core
uniform vec4 u_tint;
uniform int u_lighting;
uniform vec4 u_ambient_colour;
in vec4 v_colour;
out vec4 o_colour;
void main() { o_colour = u_tint + v_colour * 0.0 + u_ambient_colour * float(u_lighting) * 0.0; }
)";
const char* const BROKEN_FRAGMENT = "#version 330 core\nout vec4 o_colour;\nvoid main() { o_colour = vec4(1.0) }\n";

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

std::vector<uint8_t> g_bytes;

bool load(const std::vector<ShaderDesc>& shaders, datafile::ShadersManifest* placed = nullptr,
          datafile::Manifest* manifest = nullptr)
{
    datafile::GameDesc desc;
    desc.header->format_version = 17;
    g_bytes = datafile::build_with_shaders(desc, shaders, manifest, placed);
    asset_hooks_install();
    g_link_resolver = link_resolver_default();
    return load_fixture::load(g_bytes);
}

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
    plain.attributes.push_back("");
    ShaderDesc v1 = shader("v1", nullptr, "only a fragment text");
    v1.extension_version = 1;
    v1.extension_blobs = {"a", "bb", "ccc", ""};
    ShaderDesc v2 = shader("v2", nullptr, nullptr);
    v2.extension_version = 2;
    v2.extension_tail[0] = "first";
    v2.extension_tail[1] = "second";
    ShaderDesc empty;
    empty.empty = true;
    ASSERT_TRUE(load({plain, empty, v1, v2})) << load_error_text();
    ASSERT_EQ(shader_count(), 3);  // the empty slot is skipped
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
    EXPECT_EQ(b->compile_error, SHADER_NO_SOURCE);
    asset_stores_free();
}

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
    const std::vector<uint8_t> clean = g_bytes;
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = clean;
        datafile::poke_u32(bytes, c.at, c.value);
        g_bytes = bytes;
        EXPECT_FALSE(load_fixture::load(g_bytes)) << c.what;
        EXPECT_NE(load_error_text().find(c.expect), std::string::npos) << c.what << ": " << load_error_text();
        asset_stores_free();
    }
    std::mt19937 rng(150);
    for (int round = 0; round < 300; ++round) {
        g_bytes = clean;
        for (int k = 0; k < 4; ++k) g_bytes[chunk + rng() % length] ^= uint8_t(1u << (rng() % 8));
        if (load_fixture::load(g_bytes))
            for (int32_t i = 0; i < shader_count(); ++i) (void)shader_find(shader_get(i)->name);
        asset_stores_free();
    }
}

// The glslang reference compiler accepts what the device compiles.
TEST(ShaderGlsl, ReferenceCompilerAcceptsTheTestSources)
{
    const std::string dir = make_temp_dir("glsl");
    for (const auto& [name, text] : {std::pair{"ok.vert", VERTEX}, {"ok.frag", FRAGMENT}, {"bad.frag", BROKEN_FRAGMENT}}) {
        ASSERT_TRUE(write_file_bytes(dir + "/" + name, text, std::strlen(text)));
        std::string out;
        const bool ok = run_command("glslangValidator " + dir + "/" + name + " 2>&1", out);
        EXPECT_EQ(ok, std::string(name) != "bad.frag") << name << ": " << out;
    }
}

class ShaderDevice : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        if (HasFatalFailure()) return;
        builtins_free();
        shader_register_builtins();
        ASSERT_TRUE(load({shader("tint", VERTEX, FRAGMENT), shader("bad", VERTEX, BROKEN_FRAGMENT),
                          shader("other", VERTEX, FRAGMENT)}))
            << load_error_text();
        ASSERT_TRUE(gpu_begin_frame());
        error_take();
    }
    void TearDown() override
    {
        shader_reset();
        gpu_present(true);
        asset_stores_free();
        builtins_free();
        error_take();
        GfxFixture::TearDown();
    }
    static ScriptValue call(const char* name, std::vector<double> in, const ScriptValue* array = nullptr)
    {
        std::vector<ScriptValue> args(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            value_set_released(&args[i]);
            value_set_real(&args[i], in[i]);
        }
        if (array) {
            args.emplace_back();
            value_set_released(&args.back());
            value_copy(&args.back(), array);
        }
        ScriptValue result;
        value_set_released(&result);
        value_set_real(&result, -99);
        g_builtins.entries[builtin_find(name)].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        for (ScriptValue& v : args) value_clear(&v);
        return result;
    }
    static double real_of(const char* name, std::vector<double> in) { return call(name, std::move(in)).real; }
    static void fill_screen()
    {
        auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 6));
        const float xs[6] = {-1, W + 1.0f, W + 1.0f, W + 1.0f, -1, -1}, ys[6] = {-1, -1, H + 1.0f, H + 1.0f, H + 1.0f, -1};
        for (int i = 0; i < 6; ++i) v[i] = VertexColour{xs[i], ys[i], 0.0f, 0xFF0000FFu};
        gfx_batch_flush();
    }
    static std::vector<float> uniform_floats(int32_t program, const char* name, int n)
    {
        std::vector<float> out(static_cast<size_t>(n));
        g_gl.glGetUniformfv(shader_program_gl(program), g_gl.glGetUniformLocation(shader_program_gl(program), name), out.data());
        return out;
    }
};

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
    call("shader_set", {0});
    EXPECT_EQ(error_take(), "");
    call("shader_set_uniform_f", {handle.real, 1.0, 0.2, 0.6, 1.0});
    fill_screen();
    EXPECT_TRUE(all_are(read(0, 0, W, H), Rgba{255, 51, 153, 255}));
    call("shader_set_uniform_f", {handle.real, 0.0, 0.4, 0.0, 1.0});
    fill_screen();
    EXPECT_TRUE(all_are(read(0, 0, W, H), Rgba{0, 102, 0, 255}));
    // The matrices the shader received are the device's.
    for (int i = 0; i < 5; ++i) {
        float m[16];
        gfx_get_matrix(i, m);
        const std::string element = "u_matrices[" + std::to_string(i) + "]";
        EXPECT_EQ(uniform_floats(g_shader_current->program, element.c_str(), 16), std::vector<float>(m, m + 16)) << i;
    }
}

TEST_F(ShaderDevice, AShaderThatFailedRaisesItsErrorOnEveryApplyAndDrawingGoesOn)
{
    EXPECT_EQ(real_of("shader_is_compiled", {1}), 0);
    const Shader* bad = shader_get(1);
    EXPECT_EQ(bad->error_stage, 1);
    EXPECT_NE(bad->compile_error.find(SHADER_FRAGMENT_FAILED), std::string::npos);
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
    auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 3));
    (void)v;
    call("shader_set", {0});
    EXPECT_EQ(g_batch.count, 3);
    gfx_batch_unreserve(3);
    // Two arguments set one component, five set four.
    call("shader_set_uniform_f", {double(tint), 0.0, 0.0, 0.0, 0.0});
    call("shader_set_uniform_f", {double(tint), 0.5});
    EXPECT_EQ(uniform_floats(program, "u_tint", 4), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
    call("shader_set_uniform_f", {double(tint), 0.25, 0.5, 0.75, 1.0});
    EXPECT_EQ(uniform_floats(program, "u_tint", 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    // A pending shader is applied before the next uniform write, which then goes to it.
    Shader* other = shader_get(2);
    shader_set_pending(other);
    EXPECT_EQ(g_shader_current, shader_get(0));
    call("shader_set_uniform_f", {double(tint), 0.125, 0, 0, 1});
    EXPECT_EQ(g_shader_current, other);
    EXPECT_EQ(uniform_floats(other->program, "u_tint", 4)[0], 0.125f);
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
    EXPECT_EQ(real_of("shader_is_compiled", {9}), 0);
    EXPECT_NE(error_take().find("shader 9"), std::string::npos);
}

}  // namespace
