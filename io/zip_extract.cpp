// io/zip_extract.cpp: unpacking zip archives into the save area.
#include "io/zip_extract.h"

#include <zip.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/file_system.h"
#include "io/sandbox.h"
#include "runtime/log.h"

namespace {

// Entries larger than this are not read into memory.
constexpr zip_uint64_t ENTRY_SIZE_LIMIT = zip_uint64_t(1) << 31;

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

// Reads entry `index` whole, checking its size and its CRC (libzip checks it at the end).
bool read_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, std::vector<uint8_t>& bytes)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) return false;
    bytes.resize(size_t(size));
    zip_uint64_t done = 0;
    bool ok = true;
    while (done < size) {
        const zip_int64_t n = zip_fread(file, bytes.data() + done, size - done);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        done += zip_uint64_t(n);
    }
    // A read past the stated size finds the end and lets libzip finish its check.
    if (ok && done == size) {
        uint8_t extra;
        ok = zip_fread(file, &extra, 1) == 0;
    }
    zip_fclose(file);
    return ok && done == size;
}

}  // namespace

int32_t zip_extract_to_folder(const char* archive, const char* folder, int32_t name_count, int32_t name_stride,
                              char* name_area)
{
    int error = 0;
    zip_t* za = archive ? zip_open(archive, ZIP_RDONLY, &error) : nullptr;
    if (!za) {
        g_log_debug->print("zip: cannot open the archive %s\n", archive ? archive : "(none)");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    const std::string base = folder ? folder : "";
    std::vector<uint8_t> bytes;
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
        if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > ENTRY_SIZE_LIMIT) {
            g_log_debug->print("zip: %s: cannot read the size of %s; skipped\n", archive, name.c_str());
            continue;
        }
        if (!read_entry(za, index, st.size, bytes)) {
            g_log_debug->print("zip: %s: the entry %s does not read whole or fails its check; skipped\n", archive,
                               name.c_str());
            continue;
        }
        if (!file_write_all_save(path.c_str(), bytes.empty() ? "" : static_cast<const void*>(bytes.data()), bytes.size()))
            g_log_debug->print("zip: cannot write %s\n", path.c_str());
    }
    zip_discard(za);
    return int32_t(count);
}
