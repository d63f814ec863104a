// io/path_pattern_list.h: lists of path patterns (whole paths and path prefixes) behind the file sandbox's allow-lists.
#pragma once

#include <mutex>
#include <string>
#include <vector>

/// Entries are added on the main thread while loader and HTTP threads match paths, so the list
/// guards its entries with its own lock.
class PathPatternList {
public:
    struct Entry {
        std::string text;
        bool prefix = false;  ///< true: matches every path that begins with `text`
    };
    /// A copy of the entries, newest first.
    std::vector<Entry> entries() const;
    void clear();

private:
    friend void path_pattern_list_add(PathPatternList& list, const char* text, bool prefix);
    friend bool path_pattern_list_match(const PathPatternList& list, const char* path);
    friend bool path_prefix_list_match(const PathPatternList& list, const char* path);
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;  ///< oldest first; matching looks at the newest first
};

/// Adds a copy of `text` (null adds nothing) as a whole-path or prefix entry.
void path_pattern_list_add(PathPatternList& list, const char* text, bool prefix);
/// True when a prefix entry begins `path` or a whole-path entry equals it, compared code point
/// by code point (UTF-8).
bool path_pattern_list_match(const PathPatternList& list, const char* path);
/// The same, looking at prefix entries only.
bool path_prefix_list_match(const PathPatternList& list, const char* path);
