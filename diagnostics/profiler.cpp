// diagnostics/profiler.cpp: the sampling profiler's call tree, its text report and its debugger block.
#include "diagnostics/profiler.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "data/data_file.h"
#include "io/buffer.h"
#include "io/file_open.h"
#include "io/file_system.h"
#include "io/sandbox.h"
#include "diagnostics/debugger_reply.h"
#include "platform/system_query.h"
#include "runtime/builtin_registry.h"
#include "runtime/clock.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/profiler_samples.h"
#include "vm/program_source.h"

// The one profiler state that the functions below share. Nodes refer to each other by index into
// `nodes`, with node 0 as the root; `stack` holds the open samples and `current` the node that new
// samples go under. `profiler_init` comes first, then each frame runs from `profiler_frame_begin`
// to `profiler_frame_end` with paired begin and end calls between them.
Profiler g_profiler;

namespace {

constexpr size_t STACK_STEP = 10;
constexpr size_t FIRST_NODES = 128;
constexpr size_t FIRST_HISTORY = 32768;
constexpr const char* DEFAULT_NAME = "<unknown>";

// The kind takes the top 4 bits and the id the low 28, so kind 2 with id 5 gives 0x20000005. Kinds
// above 15 would not survive the packing.
uint32_t node_key(int kind, int id) { return (uint32_t(kind) << 28) | (uint32_t(id) & 0x0FFFFFFFu); }
int key_kind(uint32_t key) { return int(key >> 28); }
int key_id(uint32_t key) { return int(key & 0x0FFFFFFFu); }
/// The history and debugger form of a key.
uint32_t key_code(uint32_t key) { return uint32_t(key_kind(key)) * 100000u + uint32_t(key_id(key)); }

int64_t now_us() { return time_now_us(); }

void sampling(bool on) { g_profiler_samples.on = on; }

void root_reset(Profiler& p)
{
    p.nodes.clear();
    // Besides saving early growth, this keeps the capacity above zero, which the doubling in
    // `profiler_begin` depends on.
    if (p.nodes.capacity() < FIRST_NODES) p.nodes.reserve(FIRST_NODES);
    p.nodes.push_back(ProfilerNode{});
    p.current = 0;
    p.stack.clear();
}

// Indexed by phase id, so the order matters, and the length is repeated as the bound in
// `profiler_phase_name`.
const char* const PHASE_NAMES[27] = {
    "Collision events", "Instance collision test", "Bounding box update", "Precise sprite collision",
    "Step events", "Motion", "Physics world step", "Step housekeeping", "Alarms", "Input events",
    "Other events", "Particles", "Room drawing", "Room draw pass", "Phase 14", "Extended sprite drawing",
    "Plain sprite drawing", "Audio update", "Phase 18", "Phase 19", "Whole frame", "Game step", "Phase 22",
    "Phase 23", "Phase 24", "Device frame begin", "Present"};

const char* const PLATFORM_NAMES[19] = {
    "Windows", "macOS", "Phone (UIKit)", "Phone (Android)", "Symbian", "Linux", "Windows Phone", "Tizen",
    "Windows 8", "Web", "Native Web", "PlayStation Vita", "PlayStation 4", "Xbox One", "PlayStation 3",
    "Xbox 360", "Universal Windows", "Television (tvOS)", "Switch"};

// The pointer leads into `code_names` and holds only until the names are rebuilt or the profiler
// state is replaced.
const char* code_name(Profiler& p, int id)
{
    if (id >= 0 && size_t(id) < p.code_names.size() && !p.code_names[size_t(id)].empty())
        return p.code_names[size_t(id)].c_str();
    return DEFAULT_NAME;
}

void names_build(Profiler& p)
{
    p.code_names.clear();
    uint32_t count = g_program_source.code_count ? g_program_source.code_count() : 0;
    // Sized up front so that index equals code id; an entry that cannot be read stays empty and is
    // reported as the default name.
    p.code_names.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        CodeEntry entry;
        if (g_program_source.code_entry && g_program_source.code_entry(i, entry) && entry.name)
            p.code_names[i] = entry.name;
    }
    p.names_built = true;
}

/// One report line, cut at 1022 characters, ended by a line feed.
void line(FILE* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(FILE* f, const char* format, ...)
{
    char text[1023];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, f);
    std::fputc('\n', f);
}

}  // namespace

// Each link is squeezed into 16 bits, with 0xFFFF for none: sibling 5 without a child packs to
// 0x0005FFFF. An index above 0xFFFE is also written as none, so such nodes lose their links in the
// history.
uint32_t profiler_links_pack(int32_t next_sibling, int32_t first_child)
{
    auto field = [](int32_t index) { return (index < 0 || index > 0xFFFE) ? 0xFFFFu : uint32_t(index); };
    return (field(next_sibling) << 16) | field(first_child);
}

const char* profiler_phase_name(int id)
{
    return (id >= 0 && id < 27) ? PHASE_NAMES[id] : DEFAULT_NAME;
}

void profiler_init(const char* report_name, int32_t interval_seconds)
{
    Profiler& p = g_profiler;
    p = Profiler{};
    p.file_mode = report_name != nullptr && report_name[0] != '\0';
    // The per-frame history is kept only for a debugger session, that is without a report name,
    // and not with the new systems.
    p.history_kept = !p.file_mode && !g_format.new_systems;
    p.set_up = true;
    p.interval = interval_seconds;
    p.stack.reserve(STACK_STEP);
    root_reset(p);
    sampling(false);
    if (p.history_kept) p.history.reserve(FIRST_HISTORY);
    if (p.file_mode) {
        p.enabled = true;
        // A bare name such as report.txt goes to the save folder, while out/report.txt is used as
        // given.
        p.report_in_save_folder = std::strchr(report_name, '/') == nullptr;
        p.report_path = p.report_in_save_folder ? path_resolve_save(report_name) : std::string(report_name);
        // When the save path does not resolve, the name is used as it stands, and the cleared flag
        // keeps `profiler_report_write` from creating folders for it.
        if (p.report_path.empty()) {
            p.report_path = report_name;
            p.report_in_save_folder = false;
        }
    }
    p.builtin_count = g_builtins.count;
    p.code_count = g_program_source.code_count ? int32_t(g_program_source.code_count()) : 0;
}

void profiler_frame_begin()
{
    Profiler& p = g_profiler;
    if (!p.set_up) return;
    if (!p.enabled || p.paused) {
        sampling(false);
        // Zero marks a break in sampling, so the idle gap is not added to `total_period` when
        // frames are sampled again.
        p.frame_start = 0;
        return;
    }
    sampling(true);
    p.sampled_frame = true;
    p.handed_overhead = p.overhead;
    // Overhead counts from zero in each frame. Samples still open hold starts based on the old
    // count, which is why the stack is emptied along with it.
    p.overhead = 0;
    p.stack.clear();
    p.current = 0;
    int64_t now = now_us();
    // The period runs from one frame start to the next: starts at 1000000 and 1016000 add 16000
    // microseconds.
    if (p.frame_start != 0) p.total_period += now - p.frame_start;
    p.frame_start = now;
}

void profiler_begin(int kind, int id)
{
    Profiler& p = g_profiler;
    // Taken before the search, so that finding or creating the node is charged to overhead and not
    // to the code being measured.
    int64_t t0 = now_us();
    uint32_t key = node_key(kind, id);
    int32_t last = -1;
    int32_t found = -1;
    // Only children of the current node are searched, so the same kind and id reached by two call
    // paths gets two nodes. `last` ends on the final child, where a new node is linked.
    for (int32_t c = p.nodes[size_t(p.current)].first_child; c >= 0; c = p.nodes[size_t(c)].next_sibling) {
        if (p.nodes[size_t(c)].key == key) {
            found = c;
            break;
        }
        last = c;
    }
    if (found < 0) {
        if (p.nodes.size() + 1 >= p.nodes.capacity()) p.nodes.reserve(p.nodes.capacity() * 2);
        found = int32_t(p.nodes.size());
        ProfilerNode node;
        node.key = key;
        p.nodes.push_back(node);
        // The links are written through indices after the push, since a push may move the nodes
        // and leave earlier references dangling.
        if (last < 0)
            p.nodes[size_t(p.current)].first_child = found;
        else
            p.nodes[size_t(last)].next_sibling = found;
    }
    p.current = found;
    if (p.stack.size() == p.stack.capacity()) p.stack.reserve(p.stack.capacity() + STACK_STEP);
    p.stack.push_back(ProfilerSample{kind, id, found, 0});
    int64_t t1 = now_us();
    p.overhead += t1 - t0;
    // Starts are kept on a clock without overhead. With t0 100, t1 103 and no earlier overhead,
    // the start is 100; if nested samples add 4 more and the end comes at 150, `profiler_end`
    // finds 150 - 7 - 100 = 43.
    p.stack.back().start = t1 - p.overhead;
}

void profiler_end()
{
    Profiler& p = g_profiler;
    // An end without an open sample does nothing, as when `profiler_frame_begin` has emptied the
    // stack in between.
    if (p.stack.empty()) return;
    ProfilerSample top = p.stack.back();
    p.stack.pop_back();
    ProfilerNode& node = p.nodes[size_t(top.node)];
    ++node.calls;
    int64_t elapsed = now_us() - p.overhead - top.start;
    // Time spent in nested samples is included, because only profiler overhead is taken off.
    node.total_us += elapsed;
    node.frame_us += uint32_t(elapsed);
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
}

void profiler_step_begin()
{
    Profiler& p = g_profiler;
    if (!g_profiler_samples.on) return;
    p.step_start = now_us() - p.overhead;
    p.step_time = 0;
    profiler_begin(PROFILER_KIND_PHASE, PROFILER_PHASE_STEP);
}

void profiler_step_end()
{
    Profiler& p = g_profiler;
    // If sampling was switched off during the step, the phase sample stays open until the next
    // sampled frame clears the stack.
    if (!g_profiler_samples.on) return;
    profiler_end();
    p.step_time = now_us() - p.overhead - p.step_start;
    p.total_step += p.step_time;
}

void profiler_frame_end()
{
    Profiler& p = g_profiler;
    // Cleared before the sampling check, so a frame paused midway does not keep `profiler_send`
    // answering zero.
    p.sampled_frame = false;
    if (!g_profiler_samples.on) return;
    ++p.frame_count;
    int64_t now = now_us();
    p.total_frame += now - p.frame_start - p.overhead;
    if (p.history_kept) {
        int64_t frame_time = now - p.frame_start - p.overhead;
        // A frame takes three header values and three per node, so 4 nodes need 15.
        size_t needed = p.history.size() + 3 * p.nodes.size() + 3;
        if (needed > p.history.capacity()) {
            size_t cap = std::max(p.history.capacity(), FIRST_HISTORY);
            while (cap < needed) cap *= 2;
            p.history.reserve(cap);
        }
        p.history.push_back(int32_t(frame_time));
        p.history.push_back(int32_t(p.step_time));
        p.history.push_back(int32_t(p.nodes.size()));
        // With the root alone no node records follow, although the header says 1; a reader has to
        // allow for that.
        if (p.nodes.size() > 1) {
            for (ProfilerNode& n : p.nodes) {
                p.history.push_back(int32_t(key_code(n.key)));
                p.history.push_back(int32_t(n.frame_us));
                // Zeroed once recorded, so the next record holds only its own frame's time, while
                // `total_us` goes on adding up.
                n.frame_us = 0;
                p.history.push_back(int32_t(profiler_links_pack(n.next_sibling, n.first_child)));
            }
        }
    }
    if (p.file_mode && p.interval > 0) {
        // The first sampled frame only starts the clock, so the first periodic report comes a full
        // interval later.
        if (p.last_report == 0) {
            p.last_report = now;
        } else if (now - p.last_report >= int64_t(p.interval) * 1000000) {
            profiler_report_write();
            p.last_report = now;
        }
    }
}

void profiler_set_enabled(bool on)
{
    // Switching on takes effect at the next `profiler_frame_begin`; switching off stops sampling
    // at once.
    g_profiler.enabled = on;
    if (!on) sampling(false);
}

void profiler_set_paused(bool on)
{
    g_profiler.paused = on;
    if (on) sampling(false);
}

bool profiler_report_write()
{
    Profiler& p = g_profiler;
    // The save folder is made when a game first writes there: a report that lands in it may
    // come first.
    if (p.report_in_save_folder) path_create_parent_directories(p.report_path.c_str());
    FILE* f = file_open_utf8(p.report_path.c_str(), "w");
    g_log_debug->print("Profiler: writing the report %s\n", p.report_path.c_str());
    if (!f) {
        g_log_debug->print("Profiler: cannot open the report %s: %s\n", p.report_path.c_str(), std::strerror(errno));
        return false;
    }
    if (!p.names_built) names_build(p);
    struct Summary {
        uint32_t key;
        int64_t calls, time;
    };
    std::vector<Summary> sums;
    // Starts past the root. Nodes with the same key are merged, so code reached by several paths
    // gets one line with summed calls and time.
    for (size_t i = 1; i < p.nodes.size(); ++i) {
        const ProfilerNode& n = p.nodes[i];
        auto it = std::find_if(sums.begin(), sums.end(), [&](const Summary& s) { return s.key == n.key; });
        if (it == sums.end())
            sums.push_back(Summary{n.key, n.calls, n.total_us});
        else
            it->calls += n.calls, it->time += n.total_us;
    }
    // Longest total first; the stable sort leaves equal times in the order their nodes were
    // created.
    std::stable_sort(sums.begin(), sums.end(), [](const Summary& a, const Summary& b) { return a.time > b.time; });

    int os = int(os_type_get());
    const char* platform = (os >= 0 && os < 19) ? PLATFORM_NAMES[os] : "Other";
    const double frames = double(p.frame_count);
    const double total_units = double(p.total_frame) / PROFILER_DISPLAY_UNIT;
    line(f, "Profile of %s on %s", g_data_file_path.c_str(), platform);
    line(f, "Frames: %lld", static_cast<long long>(p.frame_count));
    line(f, "Total frame time (ms): %lld", static_cast<long long>(total_units));
    line(f, "Average frame time (ms): %f", frames > 0 ? total_units / frames : 0.0);
    line(f, "Average step time (ms): %f", frames > 0 ? double(p.total_step) / PROFILER_DISPLAY_UNIT / frames : 0.0);
    line(f, "%s", "");
    line(f, "Name\tms per frame\tms per call\tcalls per frame");
    for (const Summary& s : sums) {
        char name[256];
        int id = key_id(s.key);
        switch (key_kind(s.key)) {
        case PROFILER_KIND_PHASE: std::snprintf(name, sizeof name, "%s", profiler_phase_name(id)); break;
        case PROFILER_KIND_CODE: std::snprintf(name, sizeof name, "%s", code_name(p, id)); break;
        case PROFILER_KIND_BUILTIN:
            // The id comes out of a 28-bit mask and cannot be negative, so only the upper bound
            // needs a check.
            std::snprintf(name, sizeof name, "%s",
                          (id < g_builtins.count && g_builtins.entries) ? g_builtins.entries[id].name : DEFAULT_NAME);
            break;
        default: std::snprintf(name, sizeof name, "%s", DEFAULT_NAME); break;
        }
        double per_frame = frames > 0 ? double(s.time) / frames * PROFILER_LINE_FACTOR : 0.0;
        double per_call = s.calls > 0 ? double(s.time) / double(s.calls) * PROFILER_LINE_FACTOR : 0.0;
        // For example, 300 calls over 120 frames give 2.5.
        double calls_per_frame = frames > 0 ? double(s.calls) / frames : 0.0;
        line(f, "%s\t%f\t%f\t%f", name, per_frame, per_call, calls_per_frame);
    }
    std::fclose(f);
    return true;
}

// Settings, code names and history stay. The open samples go with the tree, because their node
// indices would no longer be valid.
void profiler_reset()
{
    Profiler& p = g_profiler;
    p.frame_count = 0;
    p.total_frame = p.total_step = p.total_period = 0;
    root_reset(p);
}

void profiler_send(Buffer* reply)
{
    Profiler& p = g_profiler;
    // During a sampled frame the tree has open samples that the reset below would discard, so the
    // reply is a single 0 and the data waits for a later request.
    if (p.sampled_frame || p.frame_count == 0) {
        reply_s32(reply, 0);
        return;
    }
    reply_s32(reply, int32_t(p.frame_count));
    reply_f32(reply, float(double(p.total_frame) / PROFILER_DISPLAY_UNIT));
    reply_f32(reply, float(double(p.total_step) / PROFILER_DISPLAY_UNIT));
    reply_f32(reply, float(double(p.total_period) / PROFILER_DISPLAY_UNIT));
    reply_s32(reply, int32_t(p.nodes.size()));
    if (p.nodes.size() > 1) {
        for (const ProfilerNode& n : p.nodes) {
            reply_u32(reply, key_code(n.key));
            reply_u32(reply, uint32_t(n.calls));
            reply_u32(reply, uint32_t(n.total_us));
            reply_s32(reply, n.first_child);
            reply_s32(reply, n.next_sibling);
        }
    }
    if (p.history_kept) {
        reply_u32(reply, 1);
        reply_u32(reply, uint32_t(p.history.size()));
        reply_bytes(reply, p.history.data(), p.history.size() * sizeof(int32_t));
        p.history.clear();
    } else {
        reply_u32(reply, 0);
    }
    // Each full reply thus covers only what was gathered since the one before.
    profiler_reset();
}

void profiler_flush()
{
    if (g_profiler.set_up && g_profiler.file_mode && !g_profiler.report_path.empty()) profiler_report_write();
}

// Writes no report, so `profiler_flush` has to run first if the last figures are wanted.
void profiler_destroy()
{
    sampling(false);
    g_profiler = Profiler{};
}
