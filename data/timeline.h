// data/timeline.h: timelines (moments sorted by time, each event code or a script), the TMLN chunk and the timeline store.
#pragma once
#include <cstdint>
#include <vector>

#include "data/data_image.h"

class EventCode;

/// A list of moments in ascending time order. Each action word is an EventCode pointer or a
/// script index tagged as (script x 2 + 1): a word with bit 0 set is never a pointer.
class Timeline {
public:
    Timeline() = default;
    virtual ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    Timeline* self = this;
    std::vector<uintptr_t> actions;  ///< per moment: handler pointer or tagged script
    std::vector<int32_t> times;      ///< per moment, ascending
};

inline bool timeline_action_is_script(uintptr_t action) { return (action & 1u) != 0; }
inline int32_t timeline_action_script(uintptr_t action) { return int32_t(action >> 1); }
inline EventCode* timeline_action_code(uintptr_t action)
{
    return timeline_action_is_script(action) ? nullptr : reinterpret_cast<EventCode*>(action);
}

/// Timelines by index with a parallel list of names. Names from the file point into the
/// image; names made at run time are owned (flagged per slot).
struct TimelineTable {
    std::vector<Timeline*> records;
    std::vector<const char*> names;
    std::vector<uint8_t> name_owned;
};
extern TimelineTable g_timeline_table;

bool timeline_load_chunk(const ImageRegion& chunk);
/// Clears the timeline, then adds one moment per pair of the TMLN record at image offset
/// `record`, in file order. False (load error set) when the record lies outside the image.
bool timeline_load_record(Timeline* timeline, const ImageRegion& image, uint32_t record);

Timeline* timeline_get(int32_t index);
bool timeline_exists(int32_t index);
const char* timeline_name(int32_t index);
int32_t timeline_count();
int32_t timeline_count_used();
int32_t timeline_find(const char* name);
/// Appends an empty timeline named by a fixed prefix and its index; answers the index.
int32_t timeline_add();
/// Destroys the timeline and its name and leaves its slot empty: every other timeline keeps
/// its index. False when the slot is empty or out of range.
bool timeline_delete(int32_t index);
void timeline_store_clear();
void timeline_store_free();

void timeline_clear(Timeline* timeline);
/// Inserts an empty moment (a new handler without code) at its sorted place unless a moment
/// has exactly that time.
void timeline_moment_add(Timeline* timeline, double time);
/// Inserts a moment calling the script after the last moment whose time is lower, unless a
/// moment has exactly that time.
void timeline_moment_add_script(Timeline* timeline, double time, int32_t script);
/// Removes the moment with exactly that time (its handler is released); nothing otherwise.
void timeline_moment_clear(Timeline* timeline, double time);
int32_t timeline_moment_find(const Timeline* timeline, double time);
/// First index whose time is at least x; the count when x exceeds the last time (0 when empty).
int32_t timeline_moment_at_or_after(const Timeline* timeline, double x);
/// Last index whose time is at most x; -1 when none.
int32_t timeline_moment_at_or_before(const Timeline* timeline, double x);
int32_t timeline_moment_count(const Timeline* timeline);
int32_t timeline_moment_time(const Timeline* timeline, int32_t i);
/// The moment's action word (a handler pointer or a tagged script); 0 for an index out of range.
uintptr_t timeline_moment_action(const Timeline* timeline, int32_t i);

/// The post-load step: true.
bool timelines_post_load();

/// Registers the timeline block of the asset built-ins (11 registrations).
void builtins_register_timelines();
