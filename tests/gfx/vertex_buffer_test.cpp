// tests/gfx/vertex_buffer_test.cpp: script vertex buffers through their built-ins on the headless device:
// the writing rules and their errors, checked and fast writers, drawing (batched, frozen, after a
// lost context), hostile arguments, and the buffer built-ins that copy vertices.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/pipeline_state.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "io/buffer.h"
#include "io/buffer_builtins.h"
#include "io/buffer_table.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/python_run.h"

namespace {

// Drives script vertex buffers through the registered built-ins, by name, and compares the outcome
// with the bytes held, the batch's counters and the pixels read back. The fixture adds error
// trapping and a log channel of its own to the graphics fixture. call() runs a built-in; errors()
// and log_lines() then tell what was reported and clear it, so a check covers the calls made since
// the previous one. Script buffers go through create, begin, write and end, then submit or freeze,
// and begin needs a finished format.
class VertexBuffers : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        vformat_builtins_register();
        vbuffer_builtins_register();
        buffer_builtins_register();
        // The old channel is kept for TearDown, because log_ dies with the fixture and must not
        // stay behind in g_log_error.
        old_log_ = g_log_error;
        g_log_error = &log_;
        g_errors_trapped = 1;
    }
    void TearDown() override
    {
        g_errors_trapped = 0;
        g_error_happened = 0;
        g_log_error = old_log_;
        vbuffers_free_all();
        vformat_free_all();
        buffer_table_free_all();
        builtins_free();
        // Clears a report the test left unread, so that it is not counted by the next test's first
        // errors().
        errors();
        GfxFixture::TearDown();
    }
    // Passes the arguments as reals and returns the result's real. The result starts at -99, so a
    // built-in that sets none can be told from a refused creation, which gives -1. An unknown name
    // fails the test and skips the call.
    static double call(const char* name, std::vector<double> in = {})
    {
        std::vector<ScriptValue> args(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            value_set_released(&args[i]);
            value_set_real(&args[i], in[i]);
        }
        ScriptValue result;
        value_set_released(&result);
        value_set_real(&result, -99);
        const int32_t at = builtin_find(name);
        EXPECT_GE(at, 0) << name;
        if (at >= 0) g_builtins.entries[at].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result.real;
    }
    /// Errors raised since the last call: shown reports and formatted (trapped) ones.
    static int errors()
    {
        // The || makes this 0 or 1, however many errors were raised. An expected 1 means at least
        // one error, so tests that tie an error to a single call read it straight after that call.
        int n = g_last_error_text != nullptr || g_error_happened;
        if (g_last_error_text) text_release(g_last_error_text);
        g_last_error_text = nullptr;
        g_error_abort_pending = 0;
        g_error_happened = 0;
        return n;
    }
    /// Lines logged on the error channel since the last call.
    std::vector<std::string> log_lines()
    {
        std::vector<std::string> lines;
        std::string all(log_.text ? log_.text : "", log_.length);
        // The text has been copied into all, so setting the length to zero empties the channel for
        // the next read.
        log_.length = 0;
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find('\n', at);
            // Without a further newline, end is npos and the count is larger than what remains, so
            // substr stops at the end of the text and the next line ends the loop.
            lines.push_back(all.substr(at, end - at));
            at = end == std::string::npos ? all.size() : end + 1;
        }
        return lines;
    }
    // 8 + 4 + 8 = 20 bytes a vertex, with the colour at byte 8 and the texture coordinate at byte
    // 12.
    static int32_t format_pct()
    {
        call("vertex_format_begin");
        call("vertex_format_add_position");
        call("vertex_format_add_colour");
        call("vertex_format_add_texcoord");
        return int32_t(call("vertex_format_end"));
    }
    // 8 + 4 = 12 bytes a vertex, the stride behind the byte offsets in the tests below.
    static int32_t format_pc()
    {
        call("vertex_format_begin");
        call("vertex_format_add_position");
        call("vertex_format_add_colour");
        return int32_t(call("vertex_format_end"));
    }
    TextBufferChannel log_;
    OutputChannel* old_log_ = nullptr;
};

// Takes one buffer through a vertex written out of order, a table of misuses and at last the
// frozen state, which refuses further writing.
TEST_F(VertexBuffers, WritingRulesAndTheirErrors)
{
    const int32_t pct = format_pct();
    const double vb = call("vertex_create_buffer");
    EXPECT_EQ(call("vertex_get_buffer_size", {vb}), 32768);
    call("vertex_begin", {vb, double(pct)});
    // Colour, texture coordinate, then position: complete, with one warning at each of the first two.
    call("vertex_colour", {vb, 0x0000FF, 1.0});
    call("vertex_texcoord", {vb, 0.5, 0.25});
    call("vertex_position", {vb, 3, 4});
    EXPECT_EQ(errors(), 0);
    // Reading the log also empties it, so these two warnings are not counted in the check after
    // the misuse table.
    const std::vector<std::string> warned = log_lines();
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_NE(warned[0].find("vertex_colour"), std::string::npos);
    EXPECT_NE(warned[1].find("vertex_texcoord"), std::string::npos);
    EXPECT_EQ(call("vertex_get_number", {vb}), 1);
    const VertexBuffer* b = vbuffer_get(int32_t(vb));
    float xy[2], uv[2];
    uint32_t c;
    // The elements lie at the format's offsets 0, 8 and 12 although the position was written last:
    // the order of the calls does not decide where the bytes go.
    std::memcpy(xy, b->data, 8);
    std::memcpy(&c, b->data + 8, 4);
    std::memcpy(uv, b->data + 12, 8);
    EXPECT_EQ(xy[0], 3);
    EXPECT_EQ(xy[1], 4);
    // Alpha 1.0 becomes 0xFF in the top byte above the colour 0x0000FF, which gives 0xFF0000FF.
    EXPECT_EQ(c, 0xFF0000FFu);
    EXPECT_EQ(uv[0], 0.5f);

    // A row is a run of calls of which the last must raise an error and those before it must not.
    struct Case { const char* what; std::vector<std::pair<const char*, std::vector<double>>> calls; };
    // Created but not begun, which the rows "not begun" and "submit without content" rely on.
    const double other = call("vertex_create_buffer");
    const Case cases[] = {
        {"colour twice", {{"vertex_colour", {vb, 1, 1}}, {"vertex_colour", {vb, 1, 1}}}},
        {"an element the format lacks", {{"vertex_normal", {vb, 0, 0, 1}}}},
        {"a typed element the format lacks", {{"vertex_float4", {vb, 0, 0, 1, 1}}}},
        {"wrong argument count", {{"vertex_position", {vb, 1}}}},
        {"not begun", {{"vertex_position", {other, 1, 2}}}},
        {"unknown buffer", {{"vertex_position", {99, 1, 2}}}},
        {"end in a half-written vertex", {{"vertex_position", {vb, 1, 2}}, {"vertex_end", {vb}}}},
        {"begin with an unknown format", {{"vertex_begin", {other, 77}}}},
        {"submit without content", {{"vertex_submit", {other, 4, -1}}}},
        {"count of an unknown buffer", {{"vertex_get_number", {-1}}}},
        {"size of an unknown buffer", {{"vertex_get_buffer_size", {1e6}}}},
    };
    for (const Case& c : cases) {
        // Beginning vb again drops what the row before left behind, such as the half-written
        // vertex after the refused vertex_end.
        call("vertex_begin", {vb, double(pct)});
        for (size_t i = 0; i < c.calls.size(); ++i) {
            call(c.calls[i].first, c.calls[i].second);
            // In "colour twice", call 0 must give 0 and call 1 must give 1; a one-call row expects
            // its error at once.
            EXPECT_EQ(errors(), i + 1 == c.calls.size() ? 1 : 0) << c.what << ", call " << i;
        }
    }
    EXPECT_TRUE(log_lines().size() <= 1);

    // Sizes: at least 256 bytes; -1 is read as 4 GiB and refused.
    EXPECT_EQ(call("vertex_get_buffer_size", {call("vertex_create_buffer_ext", {10})}), 256);
    EXPECT_EQ(call("vertex_create_buffer_ext", {-1}), -1);
    EXPECT_EQ(errors(), 1);

    // Frozen: written, ended and frozen, it refuses begin, writers and a fan.
    call("vertex_begin", {vb, double(pct)});
    call("vertex_position", {vb, 1, 2});
    call("vertex_colour", {vb, 0xFFFFFF, 1});
    call("vertex_texcoord", {vb, 0, 0});
    call("vertex_end", {vb});
    call("vertex_freeze", {vb});
    EXPECT_EQ(errors(), 0);
    EXPECT_TRUE(vbuffer_get(int32_t(vb))->frozen);
    // Primitive 6 is the fan. The errors are read after each call, so one refusal cannot hide a
    // missing one.
    for (const auto& [name, args] : std::vector<std::pair<const char*, std::vector<double>>>{
             {"vertex_submit", {vb, 6, -1}}, {"vertex_begin", {vb, double(pct)}}, {"vertex_position", {vb, 0, 0}},
             {"vertex_end", {vb}}, {"vertex_freeze", {vb}}}) {
        call(name, args);
        EXPECT_EQ(errors(), 1) << name;
    }
    // Still the one vertex written before the freeze: the last accepted begin had started the
    // count again, and the refused calls added nothing.
    EXPECT_EQ(call("vertex_get_number", {vb}), 1);
}

// Checks that a list too long for one reservation is split between triangles, by watching the
// vertex counts that the batch hands to a capture hook.
TEST_F(VertexBuffers, LongListsAreDrawnInWholePrimitives)
{
    const int32_t pc = format_pc();
    const double vb = call("vertex_create_buffer");
    call("vertex_begin", {vb, double(pc)});
    // 20000 vertices of 12 bytes are 240000 bytes, so the default block of 32768 bytes, room for
    // 2730 vertices, has to grow while it is written.
    for (int i = 0; i < 20000; ++i) {
        call("vertex_position", {vb, double(i % 7), double(i % 5)});
        call("vertex_colour", {vb, 0xFFFFFF, 1});
    }
    call("vertex_end", {vb});
    // Static, so the lambdas below reach it without a capture. It also keeps its contents between
    // runs, hence the clear before use.
    static std::vector<int> counts;
    counts.clear();
    g_batch_capture_test_seam = [](int, const Texture*, int, const void*, int count) { counts.push_back(count); };
    const uint64_t reservations = g_batch_stats.reservations;
    call("vertex_submit", {vb, 4, -1});
    // Vertices may still wait in the batch, so the flush comes before the hook is removed, or
    // their counts would be missed.
    gfx_batch_flush();
    // Removed before the assertions, since a failing ASSERT leaves the function at once and the
    // hook would stay set for later tests.
    g_batch_capture_test_seam = nullptr;
    EXPECT_EQ(errors(), 0);
    EXPECT_GE(g_batch_stats.reservations - reservations, 2u);
    ASSERT_GE(counts.size(), 1u);
    int total = 0;
    for (int n : counts) {
        // A count that is no multiple of 3 would mean a triangle torn between two batches.
        EXPECT_EQ(n % 3, 0);
        total += n;
    }
    // 20000 = 3 * 6666 + 2, and 6666 * 3 = 19998.
    EXPECT_EQ(total, 19998);  // the last two vertices make no triangle
    // A strip that long is not drawn at all.
    counts.clear();
    g_batch_capture_test_seam = [](int, const Texture*, int, const void*, int count) { counts.push_back(count); };
    call("vertex_submit", {vb, 5, -1});
    gfx_batch_flush();
    g_batch_capture_test_seam = nullptr;
    EXPECT_TRUE(counts.empty());
}

// Writes one stored sequence through the checked writers, then through the fast ones, and requires
// identical bytes. The format has one element for each writer used, so a difference in a
// conversion or an offset shows.
TEST_F(VertexBuffers, CheckedAndFastWritersFillTheSameBytes)
{
    call("vertex_format_begin");
    call("vertex_format_add_position_3d");
    call("vertex_format_add_colour");
    call("vertex_format_add_normal");
    call("vertex_format_add_texcoord");
    // The first number is the element's type: 1 to 4 for that many floats, 5 for a colour, 6 for
    // four bytes. A vertex comes to 12 + 4 + 12 + 8 + 4 + 8 + 12 + 16 + 4 + 4 = 84 bytes.
    call("vertex_format_add_custom", {1, 9});
    call("vertex_format_add_custom", {2, 10});
    call("vertex_format_add_custom", {3, 11});
    call("vertex_format_add_custom", {4, 12});
    call("vertex_format_add_custom", {6, 13});
    call("vertex_format_add_custom", {5, 2});
    const int32_t f = int32_t(call("vertex_format_end"));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> real(-1000, 1000);
    // Stored without the buffer id, because the two passes write to different buffers.
    std::vector<std::pair<const char*, std::vector<double>>> seq;
    for (int v = 0; v < 300; ++v) {
        seq.push_back({"vertex_position_3d", {real(rng), real(rng), real(rng)}});
        // Dividing by 500 gives alphas from -2 to 2, so values outside 0 to 1 are compared too.
        seq.push_back({"vertex_colour", {double(rng() & 0xFFFFFF), real(rng) / 500}});
        seq.push_back({"vertex_normal", {real(rng), real(rng), real(rng)}});
        seq.push_back({"vertex_texcoord", {real(rng), real(rng)}});
        seq.push_back({"vertex_float1", {real(rng)}});
        seq.push_back({"vertex_float2", {real(rng), real(rng)}});
        seq.push_back({"vertex_float3", {real(rng), real(rng), real(rng)}});
        seq.push_back({"vertex_float4", {real(rng), real(rng), real(rng), real(rng)}});
        // The first component reaches 299, more than a byte holds, so both writers must treat an
        // oversized value alike.
        seq.push_back({"vertex_ubyte4", {double(rng() % 300), double(rng() % 256), double(rng() % 256), 255}});
        seq.push_back({"vertex_argb", {double(rng())}});
    }
    std::vector<uint8_t> bytes[2];
    for (int fast = 0; fast < 2; ++fast) {
        // Pass 0 binds the checked writers and pass 1 the fast ones, under the same names.
        vbuffer_builtins_rebind(!fast);
        // 300 bytes hold three vertices of 84, so both sets of writers must grow the block on the
        // way to 25200 bytes.
        const double vb = call("vertex_create_buffer_ext", {300});
        call("vertex_begin", {vb, double(f)});
        // The pair is copied, not taken by reference: the insert below puts the buffer id into
        // args, and seq must stay as it is for the second pass.
        for (auto [name, args] : seq) {
            args.insert(args.begin(), vb);
            call(name, args);
        }
        call("vertex_end", {vb});
        EXPECT_EQ(call("vertex_get_number", {vb}), 300);
        const VertexBuffer* b = vbuffer_get(int32_t(vb));
        bytes[fast].assign(b->data, b->data + b->length);
    }
    vbuffer_builtins_rebind(true);
    EXPECT_EQ(errors(), 0);
    EXPECT_TRUE(log_lines().empty());
    EXPECT_EQ(bytes[0].size(), 300u * vformat_find(f)->stride);
    EXPECT_TRUE(bytes[0] == bytes[1]);
}

// Draws the same two triangles by four routes and requires equal pictures: 0 straight into the
// batch, 1 from an unfrozen buffer, 2 from a frozen one, 3 from a frozen one after the context was
// lost.
TEST_F(VertexBuffers, FrozenUnfrozenAndBatchedTrianglesDrawAlike)
{
    const int32_t pc = format_pc();
    struct V { float x, y; uint32_t c; };
    const V tri[] = {{3.5f, 2.25f, 0xFF2040E0u}, {60.0f, 9.0f, 0xFF10C020u}, {20.0f, 45.5f, 0x80F01010u},
                     {40, 30, 0xFFFFFFFFu}, {63, 47, 0xFF808080u}, {30, 47, 0xFF000000u}};
    auto draw_and_read = [&](int how) -> std::vector<Rgba> {
        double vb = -1;
        if (how > 0) {
            // Built before the new frame begins, so in route 3 the buffer is frozen first and the
            // context is lost afterwards.
            vb = call("vertex_create_buffer");
            call("vertex_begin", {vb, double(pc)});
            for (const V& t : tri) {
                call("vertex_position", {vb, t.x, t.y});
                call("vertex_argb", {vb, double(t.c)});
            }
            call("vertex_end", {vb});
            if (how >= 2) call("vertex_freeze", {vb});
        }
        // Every picture in a frame of its own; the last after the context was lost and made again.
        g_gfx_test_lose_context = how == 3;
        gpu_present(true);
        EXPECT_TRUE(gpu_begin_frame());
        gfx_set_viewport_scissor(0, 0, W, H);
        gpu_set_view_projection(0, 0, float(W), float(H), 0);
        gfx_clear(0xFF000000u, 1, 0, 1);
        if (how == 0) {
            // The batch's vertex has a z that the script format's position lacks; it is written as
            // 0 so that the routes can agree.
            auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 6));
            for (int i = 0; i < 6; ++i) v[i] = VertexColour{tri[i].x, tri[i].y, 0, tri[i].c};
        } else {
            call("vertex_submit", {vb, 4, -1});
        }
        return read(0, 0, W, H);
    };
    const std::vector<Rgba> batched = draw_and_read(0);
    EXPECT_EQ(errors(), 0);
    size_t lit = 0;
    // Counts the pixels that are not black. Without this, four equally blank pictures would pass
    // the comparisons below.
    for (const Rgba& p : batched) lit += p.r || p.g || p.b;
    EXPECT_GT(lit, 500u);
    EXPECT_TRUE(draw_and_read(1) == batched) << "unfrozen";
    EXPECT_TRUE(draw_and_read(2) == batched) << "frozen";
    EXPECT_TRUE(draw_and_read(3) == batched) << "frozen, after the context was lost";
    // A format no built-in pair fits exactly (a custom element between position and colour) draws
    // with the colour pair over its own position and colour elements.
    call("vertex_format_begin");
    call("vertex_format_add_position");
    call("vertex_format_add_custom", {1, 9});
    call("vertex_format_add_colour");
    // The custom float at byte 8 moves the colour to byte 12 and the stride to 16, against 8 and
    // 12 in the plain format.
    const double odd = call("vertex_format_end");
    gpu_present(true);
    ASSERT_TRUE(gpu_begin_frame());
    gfx_set_viewport_scissor(0, 0, W, H);
    gpu_set_view_projection(0, 0, float(W), float(H), 0);
    gfx_clear(0xFF000000u, 1, 0, 1);
    const double vb = call("vertex_create_buffer");
    call("vertex_begin", {vb, odd});
    for (const V& t : tri) {
        call("vertex_position", {vb, t.x, t.y});
        // A value this large would spoil the picture if the custom float were read as part of the
        // position or the colour.
        call("vertex_float1", {vb, 1e30});
        call("vertex_argb", {vb, double(t.c)});
    }
    call("vertex_end", {vb});
    call("vertex_submit", {vb, 4, -1});
    EXPECT_TRUE(read(0, 0, W, H) == batched) << "a format no pair fits";
    EXPECT_EQ(errors(), 0);
}

// The device's answers to the script vertex buffers: every primitive but the fan is drawn from a
// buffer as it is; static buffers keep their contents across a lost context, as the frozen buffer
// drawn after one above shows.
TEST(VertexBufferCapabilities, DirectPrimitivesAndLastingStaticBuffers)
{
    // The false for the fan goes with the other tests, where submitting a frozen buffer as
    // primitive 6 is refused.
    const struct {
        int primitive;
        bool direct;
    } cases[] = {{PRIM_POINT_LIST, true},    {PRIM_LINE_LIST, true},      {PRIM_LINE_STRIP, true},
                 {PRIM_TRIANGLE_LIST, true}, {PRIM_TRIANGLE_STRIP, true}, {PRIM_TRIANGLE_FAN, false}};
    for (const auto& c : cases) EXPECT_EQ(gfx_prim_drawable_direct(c.primitive), c.direct) << "primitive " << c.primitive;
    EXPECT_TRUE(gfx_static_buffers_persist());
}

// Overlapping opaque quads, two triangles each, from one buffer: PIL pastes the same rectangles in
// the same order.
TEST_F(VertexBuffers, AxisAlignedQuadsEqualAPilComposition)
{
    const int32_t pc = format_pc();
    struct Quad { int x0, y0, x1, y1; uint8_t r, g, b; };
    std::vector<Quad> quads;
    uint32_t seed = 99;
    // Gives the same quads in each run. The product wraps modulo 2^32, and the shift drops the low
    // bits, which repeat soonest in such a generator; the result lies in 0 to n - 1.
    auto next = [&seed](uint32_t n) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % n; };
    for (int i = 0; i < 24; ++i) {
        // Corners start at -2 and widths reach 31, so quads can hang over the edges of the picture
        // and clipping is compared as well.
        const int x0 = int(next(W - 4)) - 2, y0 = int(next(H - 4)) - 2;
        quads.push_back({x0, y0, x0 + 2 + int(next(30)), y0 + 2 + int(next(24)), uint8_t(next(256)), uint8_t(next(256)),
                         uint8_t(next(256))});
    }
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(0xFF000000u, 1, 0, 1);
    const double vb = call("vertex_create_buffer_ext", {64});
    call("vertex_begin", {vb, double(pc)});
    std::string text;
    for (const Quad& q : quads) {
        // Red is the low byte and blue the third: r = 1, g = 2, b = 3 gives 0xFF030201.
        const double colour = double(0xFF000000u | uint32_t(q.b) << 16 | uint32_t(q.g) << 8 | q.r);
        // The two triangles share the diagonal from (x0, y0) to (x1, y1) and run the same way
        // round.
        const int corners[6][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x1, q.y1}, {q.x0, q.y1}, {q.x0, q.y0}};
        for (const auto& c : corners) {
            call("vertex_position", {vb, double(c[0]), double(c[1])});
            call("vertex_colour", {vb, colour, 1.0});
        }
        // Seven numbers and a semicolon per quad, in drawing order, because a later quad covers an
        // earlier one.
        text += std::to_string(q.x0) + "," + std::to_string(q.y0) + "," + std::to_string(q.x1) + "," + std::to_string(q.y1) +
                "," + std::to_string(q.r) + "," + std::to_string(q.g) + "," + std::to_string(q.b) + ";";
    }
    call("vertex_end", {vb});
    call("vertex_submit", {vb, 4, -1});
    const std::vector<Rgba> drawn = read(0, 0, W, H);
    EXPECT_EQ(errors(), 0);
    std::string out;
    // ImageDraw.rectangle includes its far corner, while the triangles stop short of x1 and y1,
    // hence the - 1: a quad from 3 to 5 fills columns 3 and 4.
    ASSERT_TRUE(python_run_code(R"(
import sys
from PIL import Image, ImageDraw
w, h = int(sys.argv[1]), int(sys.argv[2])
img = Image.new('RGBA', (w, h), (0, 0, 0, 255))
d = ImageDraw.Draw(img)
for q in sys.argv[3].strip(';').split(';'):
    x0, y0, x1, y1, r, g, b = map(int, q.split(','))
    d.rectangle([x0, y0, x1 - 1, y1 - 1], fill=(r, g, b, 255))
sys.stdout.write(img.tobytes().hex())
)", {std::to_string(W), std::to_string(H), text}, out));
    // Four channels of two hex digits make 8 characters a pixel. A shorter answer stops here,
    // before the substr calls below read past its end.
    ASSERT_EQ(out.size(), size_t(W * H * 8));
    size_t differ = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Rgba want{uint8_t(std::stoi(out.substr(i * 8, 2), nullptr, 16)), uint8_t(std::stoi(out.substr(i * 8 + 2, 2), nullptr, 16)),
                        uint8_t(std::stoi(out.substr(i * 8 + 4, 2), nullptr, 16)), uint8_t(std::stoi(out.substr(i * 8 + 6, 2), nullptr, 16))};
        differ += !(want == drawn[i]);
    }
    EXPECT_EQ(differ, 0u);
    // 24 quads of 6 vertices at 12 bytes need 1728 bytes.
    EXPECT_GE(vbuffer_get(int32_t(vb))->capacity, 24 * 6 * 12) << "the 256-byte block grew";
    gpu_present(true);
}

// Tries bad arguments on the checked set, where creation must return -1 with an error, then on the
// fast set, where misuse must change nothing but the log. The last part deletes a format that
// buffers still use.
TEST_F(VertexBuffers, HostileArgumentsAndFastMisuse)
{
    const int32_t pc = format_pc();
    call("vertex_format_begin");
    // Ended without an element, so it describes no vertex; the rows below expect creation with it
    // to be refused.
    const int32_t empty = int32_t(call("vertex_format_end"));
    const double script = call("buffer_create", {64, 0, 1});  // fixed
    // Kind 2 wraps round, so a range past byte 64 goes on at byte 0, where the fixed buffer
    // refuses it.
    const double wrap = call("buffer_create", {64, 2, 1});
    ASSERT_GE(script, 0);
    // Creation from a script buffer: each refused with an error and no buffer.
    const std::vector<std::pair<const char*, std::vector<double>>> refused = {
        {"vertex_create_buffer_from_buffer", {script, double(empty)}},
        {"vertex_create_buffer_from_buffer", {99, double(pc)}},
        {"vertex_create_buffer_from_buffer", {script, 5}},
        {"vertex_create_buffer_from_buffer_ext", {script, double(pc), 0, -1}},
        {"vertex_create_buffer_from_buffer_ext", {script, double(pc), 60, 1}},
        {"vertex_create_buffer_from_buffer_ext", {script, double(pc), -12, 1}},
        {"vertex_create_buffer_from_buffer_ext", {script, double(pc), 0, 6}},
        {"vertex_create_buffer_from_buffer_ext", {script, double(pc), 0, 2e9}},
        {"vertex_create_buffer_from_buffer_ext", {script, double(empty), 0, 1}},
        {"vertex_create_buffer_ext", {-1}},
        {"vertex_create_buffer_ext", {double(VBUFFER_SIZE_LIMIT) + 1}},
    };
    // With 12-byte vertices, one vertex at byte 60 would end at 72, and 6 vertices from 0 also
    // need 72 of the 64 bytes. 2e9 vertices need 24e9 bytes, which 32 bits cannot hold.
    for (const auto& [name, args] : refused) {
        EXPECT_EQ(call(name, args), -1) << name << " " << args.size();
        EXPECT_EQ(errors(), 1) << name;
    }
    // Accepted ranges: inside, and across the end of a wrapping buffer.
    Buffer* w = buffer_get(int64_t(wrap));
    // A byte holds its own index, so a copied byte tells where it came from.
    for (int i = 0; i < 64; ++i) w->data[i] = uint8_t(i);
    const double across = call("vertex_create_buffer_from_buffer_ext", {wrap, double(pc), 60, 2});
    ASSERT_GE(across, 0);
    const VertexBuffer* a = vbuffer_get(int32_t(across));
    EXPECT_EQ(a->vertex_count, 2);
    // Two vertices are 24 bytes: source bytes 60 to 63 come first, then 0 to 19, so data[4] is 0
    // and data[23] is 19.
    EXPECT_EQ(a->data[0], 60);
    EXPECT_EQ(a->data[4], 0);
    EXPECT_EQ(a->data[23], 19);
    // 52 + 12 = 64 ends exactly at the end of the buffer and is still accepted.
    EXPECT_EQ(call("vertex_create_buffer_from_buffer_ext", {script, double(pc), 52, 1}) >= 0, true);
    EXPECT_EQ(errors(), 0);

    // The fast set: misuse does nothing and logs once per kind.
    vbuffer_builtins_rebind(false);
    const double vb = call("vertex_create_buffer");
    const double frozen = call("vertex_create_buffer");
    call("vertex_begin", {frozen, double(pc)});
    call("vertex_position", {frozen, 1, 1});
    call("vertex_argb", {frozen, 1});
    call("vertex_end", {frozen});
    call("vertex_freeze", {frozen});
    ASSERT_TRUE(vbuffer_get(int32_t(frozen))->frozen);
    // Every fast writer on a buffer that is not begun, unknown or frozen; submit and freeze misused.
    const char* const writers[] = {"vertex_position", "vertex_position_3d", "vertex_colour", "vertex_color",
                                   "vertex_argb", "vertex_texcoord", "vertex_normal", "vertex_float1",
                                   "vertex_float2", "vertex_float3", "vertex_float4", "vertex_ubyte4"};
    // The second round repeats the same misuse and must add no lines to the log.
    for (int twice = 0; twice < 2; ++twice) {
        for (const char* w : writers)
            for (const double target : {vb, 12345.0, frozen, -1.0}) call(w, {target, 1, 2, 3, 4});
        call("vertex_submit", {frozen, 6, -1});  // a frozen fan
        call("vertex_submit", {-7, 4, -1});
        call("vertex_freeze", {frozen});
    }
    EXPECT_EQ(errors(), 0);
    // One line per built-in and kind of misuse ("vertex_colour" and "vertex_color" share a writer).
    EXPECT_EQ(log_lines().size(), 11u + 3u);
    EXPECT_EQ(vbuffer_get(int32_t(vb))->length, 0);
    // A format deleted while a buffer is written with it: refused, not followed.
    call("vertex_begin", {vb, double(pc)});
    // Both vb, begun with this format, and across, created with it, are left referring to a format
    // that is gone.
    call("vertex_format_delete", {double(pc)});
    call("vertex_position", {vb, 1, 2});
    call("vertex_submit", {across, 4, -1});
    vbuffer_builtins_rebind(true);
    // On the checked set the same write has to raise an error. The read below also covers the two
    // fast calls above, as errors() gives 1 for one or more.
    call("vertex_position", {vb, 1, 2});
    EXPECT_EQ(errors(), 1);
    call("vertex_submit", {across, 4, 1e9});
    EXPECT_EQ(errors(), 1);
    EXPECT_EQ(vbuffer_get(int32_t(vb))->length, 0);
    gfx_batch_flush();
}

// Copies vertices into script buffers whole, in part and at an offset, then back again, and
// compares the bytes with those first written.
TEST_F(VertexBuffers, BufferBuiltinsCopyVerticesBothWays)
{
    const int32_t pc = format_pc();
    const double vb = call("vertex_create_buffer");
    call("vertex_begin", {vb, double(pc)});
    for (int i = 0; i < 5; ++i) {
        call("vertex_position", {vb, double(i), double(i * 2)});
        // The vertices get different colours, such as 0x050A0F14 for i = 4, so a shifted or
        // reordered copy shows.
        call("vertex_argb", {vb, double(0x01020304u * uint32_t(i + 1))});
    }
    call("vertex_end", {vb});
    const VertexBuffer* v = vbuffer_get(int32_t(vb));
    const std::vector<uint8_t> written(v->data, v->data + v->length);
    const double whole = call("buffer_create_from_vertex_buffer", {vb, 1, 1});
    // Vertex 2 onwards leaves 3 of the 5, so the count of 9 is cut and the copy holds bytes 24 to
    // 59.
    const double part = call("buffer_create_from_vertex_buffer_ext", {vb, 1, 1, 2, 9});
    const double into = call("buffer_create", {200, 1, 1});
    // Three vertices from vertex 1 are source bytes 12 to 47; placed at byte 8 they fill 8 to 43
    // of the target, the ranges compared below.
    call("buffer_copy_from_vertex_buffer", {vb, 1, 3, into, 8});
    EXPECT_EQ(errors(), 0);
    const Buffer* b = buffer_get(int64_t(whole));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + b->size), written);
    const Buffer* p = buffer_get(int64_t(part));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->size), std::vector<uint8_t>(written.begin() + 24, written.end()));
    const Buffer* c = buffer_get(int64_t(into));
    EXPECT_EQ(std::vector<uint8_t>(c->data + 8, c->data + 44), std::vector<uint8_t>(written.begin() + 12, written.begin() + 48));
    // And back: the copy makes the same vertices.
    const double back = call("vertex_create_buffer_from_buffer", {whole, double(pc)});
    const VertexBuffer* r = vbuffer_get(int32_t(back));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->vertex_count, 5);
    EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + r->length), written);
    // A frozen buffer is refused by the buffer rows.
    call("vertex_freeze", {vb});
    EXPECT_EQ(call("buffer_create_from_vertex_buffer", {vb, 1, 1}), -1);
    EXPECT_EQ(errors(), 1);
}

}  // namespace
