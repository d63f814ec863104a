// io/path_pattern_list.cpp: lists of path patterns behind the file sandbox's allow-lists.
#include "io/path_pattern_list.h"

#include "runtime/utf8.h"

namespace {

// True when the code points of `prefix` begin `path` (all of them, when `whole`, with nothing after).
bool code_points_begin(const char* prefix, const char* path, bool whole)
{
    const char* a = prefix;
    const char* b = path;
    // An empty prefix skips the loop: it begins every path, but as a whole it equals only the
    // empty one.
    while (*a) {
        // The end of `path` is tested before decoding, so the decoder never starts past its
        // terminator. Each decode also advances its pointer.
        if (!*b || utf8_decode_next(a) != utf8_decode_next(b)) return false;
    }
    // "/a" against "/ab" leaves "b" over: true as a prefix, false as a whole path.
    return !whole || !*b;
}

bool match(const std::vector<PathPatternList::Entry>& entries, const char* path, bool prefixes_only)
{
    if (!path) return false;
    // One hit is enough, so the order affects only how soon the scan ends, not its answer.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        if (e->prefix ? code_points_begin(e->text.c_str(), path, false)
                      : !prefixes_only && code_points_begin(e->text.c_str(), path, true))
            return true;
    }
    return false;
}

}  // namespace

std::vector<PathPatternList::Entry> PathPatternList::entries() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return {m_entries.rbegin(), m_entries.rend()};
}

void PathPatternList::clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
}

void path_pattern_list_add(PathPatternList& list, const char* text, bool prefix)
{
    if (!text) return;
    // Held for the change because push_back may move the entries while another thread scans them.
    std::lock_guard<std::mutex> hold(list.m_lock);
    list.m_entries.push_back({text, prefix});
}

bool path_pattern_list_match(const PathPatternList& list, const char* path)
{
    std::lock_guard<std::mutex> hold(list.m_lock);
    return match(list.m_entries, path, false);
}

bool path_prefix_list_match(const PathPatternList& list, const char* path)
{
    std::lock_guard<std::mutex> hold(list.m_lock);
    return match(list.m_entries, path, true);
}
