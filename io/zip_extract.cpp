// io/zip_extract.cpp: unpacking zip archives into the save area.
#include "io/zip_extract.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/file_open.h"
#include "io/file_system.h"
#include "io/sandbox.h"
#include "runtime/log.h"

namespace {

// Bytes read from an entry at a time.
constexpr size_t ZIP_CHUNK = 65536;

// True for a name that is absolute or has a ".." component (either separator).
bool name_escapes(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

enum class EntryResult { WRITTEN, SKIPPED, STOP };

// What one extraction has written so far, against its limits.
struct Budget {
    ZipLimits limits;
    uint64_t written = 0;
    uint64_t archive_size = 0;
};

// Streams entry `index` into the file at `path` in chunks, counting what really comes out of
// the archive (the sizes it declares are not trusted). The file replaces an older one only when
// the entry read whole and passed its check (libzip checks it at the end). An entry that expands
// past the ratio limit times its compressed size is skipped; one that takes the extraction past
// the total limit stops it.
EntryResult stream_entry(zip_t* archive, zip_uint64_t index, const zip_stat_t& st, const std::string& path,
                         const char* archive_name, const std::string& name, Budget& budget)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) {
        g_log_debug->print("zip: %s: the entry %s cannot be opened; skipped\n", archive_name, name.c_str());
        return EntryResult::SKIPPED;
    }
    // A compressed size larger than the archive is a lie: the archive itself bounds it.
    uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? uint64_t(st.comp_size) : budget.archive_size;
    if (budget.archive_size > 0 && compressed > budget.archive_size) compressed = budget.archive_size;
    const uint64_t ratio = std::max<uint64_t>(budget.limits.ratio, 1);
    const uint64_t ratio_allowance =
        compressed > UINT64_MAX / ratio ? UINT64_MAX : std::max<uint64_t>(budget.limits.ratio_floor, compressed * ratio);
    FileReplacement out(path.c_str());
    std::vector<uint8_t> chunk(ZIP_CHUNK);
    uint64_t produced = 0;
    EntryResult result = EntryResult::WRITTEN;
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        if (n == 0) break;
        if (n < 0) {
            g_log_debug->print("zip: %s: the entry %s does not read whole or fails its check; skipped\n",
                               archive_name, name.c_str());
            result = EntryResult::SKIPPED;
            break;
        }
        produced += uint64_t(n);
        if (budget.written + produced > budget.limits.total) {
            g_log_error->print("zip: %s: extraction stopped at the entry %s: the archive expands to more than %llu "
                               "bytes\n",
                               archive_name, name.c_str(), static_cast<unsigned long long>(budget.limits.total));
            result = EntryResult::STOP;
            break;
        }
        if (produced > ratio_allowance) {
            g_log_error->print("zip: %s: the entry %s expands to more than %llu times its compressed size; skipped\n",
                               archive_name, name.c_str(), static_cast<unsigned long long>(budget.limits.ratio));
            result = EntryResult::SKIPPED;
            break;
        }
        if (!out.write(chunk.data(), size_t(n))) {
            g_log_debug->print("zip: cannot write %s\n", path.c_str());
            result = EntryResult::SKIPPED;
            break;
        }
    }
    zip_fclose(file);
    if (result == EntryResult::WRITTEN && (st.valid & ZIP_STAT_SIZE) && produced != uint64_t(st.size)) {
        // libzip stops at the real data and checks it against its CRC, not against the size the
        // headers give: a size that disagrees marks a damaged entry.
        g_log_debug->print("zip: %s: the entry %s holds %llu bytes, not the %llu its header gives; skipped\n",
                           archive_name, name.c_str(), static_cast<unsigned long long>(produced),
                           static_cast<unsigned long long>(st.size));
        result = EntryResult::SKIPPED;
    }
    if (result != EntryResult::WRITTEN) {
        out.abandon();
        return result;
    }
    if (!out.commit()) {
        g_log_debug->print("zip: cannot write %s\n", path.c_str());
        return EntryResult::SKIPPED;
    }
    budget.written += produced;
    return EntryResult::WRITTEN;
}

}  // namespace

int32_t zip_extract_to_folder(const char* archive, const char* folder, int32_t name_count, int32_t name_stride,
                              char* name_area, const ZipLimits& limits)
{
    int error = 0;
    zip_t* za = archive ? zip_open(archive, ZIP_RDONLY, &error) : nullptr;
    if (!za) {
        g_log_debug->print("zip: cannot open the archive %s\n", archive ? archive : "(none)");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    const std::string base = folder ? folder : "";
    Budget budget;
    budget.limits = limits;
    budget.archive_size = uint64_t(std::max<int64_t>(file_size_at(archive), 0));
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = zip_uint64_t(i);
        const char* raw = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
        const std::string name = raw ? raw : "";
        const std::string path = base + "/" + name;
        if (name_area && name_stride > 0 && i < name_count) {
            char* slot = name_area + size_t(i) * size_t(name_stride);
            const size_t n = std::min(path.size(), size_t(name_stride - 1));
            std::memcpy(slot, path.data(), n);
            slot[n] = '\0';
        }
        if (name_escapes(name)) {
            g_log_debug->print("zip: %s: the entry %s leads out of the target folder; skipped\n", archive, name.c_str());
            continue;
        }
        if (path.size() > ZIP_PATH_LIMIT) {
            g_log_debug->print("zip: %s: the path of entry %lld is too long; skipped\n", archive, (long long)i);
            continue;
        }
        if (name.back() == '/') {
            const std::string resolved = path_resolve_save(path.c_str());
            if (resolved.empty() || !directory_create_recursive(resolved.c_str()))
                g_log_debug->print("zip: cannot create the folder %s\n", path.c_str());
            continue;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, index, 0, &st) != 0) {
            g_log_debug->print("zip: %s: cannot read the entry %s; skipped\n", archive, name.c_str());
            continue;
        }
        // Files go through the save side of the sandbox, which refuses anything outside it.
        const std::string resolved = path_resolve_save(path.c_str());
        if (resolved.empty()) {
            g_log_debug->print("zip: cannot write %s\n", path.c_str());
            continue;
        }
        path_create_parent_directories(resolved.c_str());
        if (stream_entry(za, index, st, resolved, archive, name, budget) == EntryResult::STOP) break;
    }
    zip_discard(za);
    return int32_t(count);
}
