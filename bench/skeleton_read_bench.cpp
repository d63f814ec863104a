// bench/skeleton_read_bench.cpp: reading a 5 MB skeleton text — its JSON parse beside Debian's
// json-c parsing the same bytes, the whole read into a definition — and clipping triangles.
//
// After the Google Benchmark cases the JSON parses run interleaved (ours, json-c) three rounds
// each; once both sides' sums of every number agree, one line gives the medians and their
// ratio (ours / json-c). Then the whole read's median time and the clipped triangles per second.
#include <benchmark/benchmark.h>

#include <json.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "skeleton/attachment.h"
#include "skeleton/attachment_factory.h"
#include "skeleton/clipping.h"
#include "skeleton/json.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_json.h"

namespace {

// Rounds of main's interleaved comparison only; the registered benchmark cases set their own
// iteration count.
constexpr int ROUNDS = 3;

// About 5 MB: 400 bones, a slot and a 64-point mesh per bone, and 60 animations keying every
// bone's rotation and translation with 8 keys each.
const std::string& skeleton_text()
{
    // Built on the first call and kept, so both parsers and the whole read get the same bytes. The
    // timed functions below fetch it before starting their clocks, which keeps the generation out
    // of their figures.
    static const std::string text = [] {
        // The fixed seed makes the text repeatable from run to run of the same build.
        std::mt19937 rng(56);
        std::uniform_real_distribution<float> value(-100.0f, 100.0f);
        // Holds one short fragment at a time; the long lists grow in strings, so their length is
        // not bound by this size.
        char buf[256];
        constexpr int BONES = 400;
        std::string t = "{\"skeleton\": {\"hash\": \"bench\", \"width\": 300, \"height\": 400}, \"bones\": [{\"name\": \"b0\"}";
        for (int i = 1; i < BONES; ++i) {
            // The parent is drawn from 0 to i - 1, so a bone always names one listed before it;
            // bone 1 can only get b0. Taking the absolute value keeps lengths from being negative.
            std::snprintf(buf, sizeof buf,
                          ", {\"name\": \"b%d\", \"parent\": \"b%d\", \"length\": %.3f, \"x\": %.3f, \"y\": %.3f, "
                          "\"rotation\": %.3f}",
                          i, static_cast<int>(rng() % static_cast<unsigned>(i)), std::fabs(value(rng)), value(rng),
                          value(rng), value(rng));
            t += buf;
        }
        t += "], \"slots\": [";
        for (int i = 0; i < BONES; ++i) {
            std::snprintf(buf, sizeof buf, "%s{\"name\": \"s%d\", \"bone\": \"b%d\", \"attachment\": \"m%d\"}", i ? ", " : "",
                          i, i, i);
            t += buf;
        }
        t += "], \"skins\": {\"default\": {";
        for (int i = 0; i < BONES; ++i) {
            std::snprintf(buf, sizeof buf, "%s\"s%d\": {\"m%d\": {\"type\": \"mesh\", \"uvs\": [", i ? ", " : "", i, i);
            t += buf;
            std::string uvs, vertices, triangles;
            for (int p = 0; p < 64; ++p) {
                // Maps the -100 to 100 range onto texture coordinates from 0 to 1: a draw of 50
                // becomes 0.75.
                std::snprintf(buf, sizeof buf, "%s%.4f, %.4f", p ? ", " : "", (value(rng) + 100) / 200, (value(rng) + 100) / 200);
                uvs += buf;
                std::snprintf(buf, sizeof buf, "%s%.3f, %.3f", p ? ", " : "", value(rng), value(rng));
                vertices += buf;
            }
            // A fan around point 0: the first triangle is 0, 1, 2 and the last 0, 62, 63. With 64
            // points that makes 62 triangles, so changing the point count means changing this
            // bound too.
            for (int k = 0; k < 62; ++k) {
                std::snprintf(buf, sizeof buf, "%s0, %d, %d", k ? ", " : "", k + 1, k + 2);
                triangles += buf;
            }
            t += uvs + "], \"triangles\": [" + triangles + "], \"vertices\": [" + vertices + "], \"hull\": 128}}";
        }
        t += "}}, \"animations\": {";
        for (int a = 0; a < 60; ++a) {
            std::snprintf(buf, sizeof buf, "%s\"a%d\": {\"bones\": {", a ? ", " : "", a);
            t += buf;
            // Each animation keys every fourth bone, b0 to b396, which is 100 bones. Starting at 0
            // also lets b decide whether a comma is needed.
            for (int b = 0; b < BONES; b += 4) {
                std::snprintf(buf, sizeof buf, "%s\"b%d\": {\"rotate\": [", b ? ", " : "", b);
                t += buf;
                for (int k = 0; k < 8; ++k) {
                    // Keys stand 0.25 s apart, from 0 to 1.75. Keys 1, 4 and 7 carry a four-number
                    // curve and the others none, so the reader meets both forms.
                    std::snprintf(buf, sizeof buf, "%s{\"time\": %.3f, \"angle\": %.3f%s}", k ? ", " : "", k * 0.25, value(rng),
                                  k % 3 == 1 ? ", \"curve\": [0.25, 0, 0.75, 1]" : "");
                    t += buf;
                }
                t += "], \"translate\": [";
                for (int k = 0; k < 8; ++k) {
                    std::snprintf(buf, sizeof buf, "%s{\"time\": %.3f, \"x\": %.3f, \"y\": %.3f}", k ? ", " : "", k * 0.25,
                                  value(rng), value(rng));
                    t += buf;
                }
                t += "]}";
            }
            t += "}}";
        }
        return t + "}}";
    }();
    return text;
}

// Adds up every number in the tree, which proves the parse produced the values and gives main
// something to compare. Siblings are walked in a loop and only children recurse, so the stack
// grows with nesting depth and not with array length.
double sum_ours(const JsonNode* node)
{
    double sum = node->type == JSON_NUMBER ? node->number : 0;
    for (const JsonNode* c = node->child; c; c = c->next) sum += sum_ours(c);
    return sum;
}

// The json-c counterpart of sum_ours. Each number is narrowed to float before it is added to a
// double sum; strings, booleans and nulls count as 0.
double sum_json_c(json_object* o)
{
    switch (json_object_get_type(o)) {
    case json_type_double:
    case json_type_int: return static_cast<float>(json_object_get_double(o));
    case json_type_array: {
        double sum = 0;
        for (size_t i = 0; i < json_object_array_length(o); ++i) sum += sum_json_c(json_object_array_get_idx(o, i));
        return sum;
    }
    case json_type_object: {
        double sum = 0;
        // The macro declares key and value itself. The key is not needed, and the cast to void
        // keeps the compiler from warning about it.
        json_object_object_foreach(o, key, value)
        {
            (void)key;
            sum += sum_json_c(value);
        }
        return sum;
    }
    default: return 0;
    }
}

double ours_parse(double* seconds)
{
    const std::string& text = skeleton_text();
    const auto start = std::chrono::steady_clock::now();
    JsonNode* root = json_parse(text.data(), text.size(), nullptr);
    *seconds = bench_seconds_since(start);
    // Summing and freeing come after the clock is read, so the reported seconds cover the parse
    // alone. A failed parse gives -1.
    const double sum = root ? sum_ours(root) : -1;
    json_destroy(root);
    return sum;
}

double json_c_parse(double* seconds)
{
    const std::string& text = skeleton_text();
    const auto start = std::chrono::steady_clock::now();
    // This call takes no length and stops at the terminating zero, hence c_str() where our parser
    // gets data and size.
    json_object* root = json_tokener_parse(text.c_str());
    *seconds = bench_seconds_since(start);
    const double sum = root ? sum_json_c(root) : -1;
    // Drops the only reference, which frees the whole tree.
    json_object_put(root);
    return sum;
}

// A factory making attachments by their constructors (the benchmark has no atlas).
Attachment* plain_create(AttachmentFactory*, Skin*, AttachmentKind kind, const char* name, const char*)
{
    // Linked meshes share the mesh constructor. With no default case, the compiler can warn when a
    // new kind is left out; a value outside the enum falls through to null.
    switch (kind) {
    case ATTACHMENT_REGION: return region_attachment_create(name);
    case ATTACHMENT_MESH:
    case ATTACHMENT_LINKED_MESH: return mesh_attachment_create(name);
    case ATTACHMENT_BOUNDING_POLYGON: return bounding_polygon_attachment_create(name);
    case ATTACHMENT_PATH: return path_attachment_create(name);
    case ATTACHMENT_POINT: return point_attachment_create(name);
    case ATTACHMENT_CLIPPING: return clipping_attachment_create(name);
    }
    return nullptr;
}
// Nothing to release: the factory is a local variable of whole_read.
void plain_dispose(AttachmentFactory*) {}
const AttachmentFactoryOps PLAIN_OPS = {plain_create, nullptr, nullptr, plain_dispose};

double whole_read()
{
    // Lives on the stack and is handed to the reader by address, so it has to outlast the reader,
    // which is destroyed before this function returns.
    AttachmentFactory factory{nullptr, nullptr, &PLAIN_OPS};
    SkeletonReader* reader = skeleton_reader_create(&factory);
    const std::string& text = skeleton_text();
    const auto start = std::chrono::steady_clock::now();
    SkeletonDefinition* d = skeleton_json_read(reader, text.data(), text.size());
    const double seconds = bench_seconds_since(start);
    // The message is read from the reader, so it must be printed before the reader is destroyed.
    if (!d) std::printf("skeleton read failed: %s\n", reader->error);
    skeleton_definition_destroy(d);
    skeleton_reader_destroy(reader);
    return seconds;
}

// 20,000 random triangles clipped to a concave star; answers triangles in per second.
double clip_rate()
{
    std::vector<float> star;
    for (int i = 0; i < 16; ++i) {
        // Sixteen points, 22.5 degrees apart, alternate between radius 100 and 40; the inner
        // points make the outline concave.
        const float r = i % 2 ? 40.0f : 100.0f, a = static_cast<float>(i) * 3.14159265f / 8;
        star.push_back(r * std::cos(a));
        star.push_back(r * std::sin(a));
    }
    constexpr int TRIANGLES = 20000;
    std::mt19937 rng(7);
    // The range reaches past the star's outer radius of 100, so triangles may lie inside it, cross
    // its edge or miss it.
    std::uniform_real_distribution<float> value(-120.0f, 120.0f);
    std::vector<float> vertices, uvs;
    std::vector<uint16_t> indices;
    for (int i = 0; i < TRIANGLES * 3; ++i) {
        vertices.push_back(value(rng));
        vertices.push_back(value(rng));
        uvs.push_back(0.5f);
        uvs.push_back(0.5f);
    }
    SkeletonClipper clipper;
    int attachment = 0;
    // The clip polygon is set up once, before the clock starts, and stays in use for all the calls
    // below.
    clipper_start_polygon(clipper, &attachment, nullptr, star.data(), 16);
    const auto start = std::chrono::steady_clock::now();
    constexpr int BATCH = 3000;  // triangles per call: 16-bit indices into the batch
    for (int first = 0; first < TRIANGLES; first += BATCH) {
        indices.clear();
        for (int i = 0; i < BATCH * 3; ++i) indices.push_back(static_cast<uint16_t>(i));
        clipper_clip_triangles(clipper, vertices.data() + first * 6, indices.data(), BATCH * 3, uvs.data() + first * 6, 2);
        // Makes the clipped output count as used, so the compiler cannot discard the work being
        // timed.
        benchmark::DoNotOptimize(clipper.clipped_triangles.data());
    }
    return TRIANGLES / bench_seconds_since(start);
}

void BM_SkeletonJsonParse(benchmark::State& state)
{
    for (auto _ : state) {
        // The inner time is thrown away, because the library times the whole call. Its figure
        // therefore includes summing and freeing the tree and is not the same measure as the
        // medians main prints.
        double t = 0;
        benchmark::DoNotOptimize(ours_parse(&t));
    }
}
BENCHMARK(BM_SkeletonJsonParse)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JsonCParse(benchmark::State& state)
{
    for (auto _ : state) {
        double t = 0;
        benchmark::DoNotOptimize(json_c_parse(&t));
    }
}
BENCHMARK(BM_JsonCParse)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SkeletonRead(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(whole_read());
}
BENCHMARK(BM_SkeletonRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> ours, theirs, reads;
    bool agree = true;
    double our_sum = 0, peer_sum = 0;
    // Taking turns within each round spreads any drift in the machine's speed over both parsers.
    for (int r = 0; r < ROUNDS; ++r) {
        double t = 0;
        our_sum = ours_parse(&t);
        ours.push_back(t);
        peer_sum = json_c_parse(&t);
        theirs.push_back(t);
        // The tolerance is relative: for a sum of 1000 the two may differ by 0.001. One
        // disagreeing round is enough to withhold the ratio for good.
        if (std::fabs(our_sum - peer_sum) > 1e-6 * std::fabs(peer_sum)) agree = false;
        reads.push_back(whole_read());
    }
    const double mb = static_cast<double>(skeleton_text().size()) / 1e6;
    if (!agree) {
        // The sums shown are those of the last round, which need not be the round that disagreed.
        std::printf("skeleton JSON parse of %.1f MB: sums differ (ours %.9g, json-c %.9g): no ratio\n", mb, our_sum, peer_sum);
    } else {
        // Here a ratio below 1 means our parser is the faster one.
        std::printf("skeleton JSON parse of %.1f MB: ours %.2f ms, json-c %.2f ms: ratio %.2f (ours / json-c)\n", mb,
                    bench_median(ours) * 1e3, bench_median(theirs) * 1e3, bench_median(ours) / bench_median(theirs));
    }
    // This line and the clipping rate do not depend on json-c, so they are printed whether or not
    // the sums agreed.
    std::printf("whole skeleton read of %.1f MB: %.2f ms\n", mb, bench_median(reads) * 1e3);
    std::printf("clipping: %.0f triangles per second against a 16-point concave polygon\n", clip_rate());
    return 0;
}
