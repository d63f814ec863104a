// io/platform_actions.cpp: opening URLs with the desktop's handler, the machine text and the
// machine description.
#include "io/platform_actions.h"

#include <fstream>

#include "io/process.h"
#include "io/sha1.h"
#include "io/string_builder.h"
#include "platform/system_query.h"
#include "runtime/error.h"
#include "runtime/log.h"

// Opens URLs, derives a text identifying the machine and describes its hardware. Opening a URL
// first tidies its slashes, then waits for the desktop's handler to finish. The machine text is a
// keyed hash of the first line of the file named here, and the path is read again on each call, so
// a change takes effect at the next one. The description is gathered afresh each time.
std::string g_machine_id_path = "/etc/machine-id";

namespace {

// The key under which the machine id is hashed, so the id itself is never shown or stored.
const char* const MACHINE_TEXT_KEY = "player machine text v1";
const char* const URL_OPEN_ERROR = "Cannot open the URL";

// Returns the 20 raw bytes rather than hexadecimal digits, since hmac_sha1_hex feeds one digest
// into the next hash.
std::string sha1_bytes(const std::string& data)
{
    Sha1Context c;
    sha1_reset(c);
    sha1_input(c, data.data(), data.size());
    sha1_result(c);
    uint8_t digest[20];
    sha1_digest_bytes(c, digest);
    return std::string(reinterpret_cast<const char*>(digest), 20);
}

}  // namespace

std::string hmac_sha1_hex(const std::string& key, const std::string& message)
{
    // A key over 64 bytes is replaced by its 20-byte digest, so the resize below only ever pads
    // with zeros and never cuts a key short.
    std::string k = key.size() > 64 ? sha1_bytes(key) : key;
    k.resize(64, '\0');
    std::string inner(64, '\0'), outer(64, '\0');
    for (size_t i = 0; i < 64; ++i) {
        inner[i] = char(k[i] ^ 0x36);
        outer[i] = char(k[i] ^ 0x5c);
    }
    const std::string digest = sha1_bytes(outer + sha1_bytes(inner + message));
    static const char* const DIGITS = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte such as 0xaf gives the indexes 10 and 15 ("af") and never a
    // negative one.
    for (unsigned char c : digest) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

std::string url_normalize(const char* text)
{
    std::string out;
    if (!text) return out;
    bool after_colon = false;  // inside the run of slashes that follows a colon
    for (const char* p = text; *p; ++p) {
        const char c = *p == '\\' ? '/' : *p;
        if (c == '/') {
            if (!out.empty() && out.back() == ':') after_colon = true;
            if (!after_colon && !out.empty() && out.back() == '/') continue;
        } else {
            after_colon = false;
        }
        out += c;
    }
    return out;
}

double url_open(const char* text)
{
    const std::string url = url_normalize(text);
    // A null or empty text normalises to an empty one and fails here without starting the handler.
    if (url.empty() || !shell_execute(url.c_str(), nullptr, nullptr)) {
        g_log_debug->print("url_open: the desktop's handler could not open %s\n", url.c_str());
        runtime_error(URL_OPEN_ERROR, false);
        return 1.0;
    }
    return 0.0;
}

void registry_read_machine_text(std::string& out)
{
    std::ifstream f(g_machine_id_path, std::ios::binary);
    std::string id;
    // Only the first line is read; a file that cannot be opened leaves `id` empty, which selects
    // the default text below.
    if (f) std::getline(f, id);
    while (!id.empty() && (id.back() == '\r' || id.back() == ' ')) id.pop_back();
    out = id.empty() ? std::string(MACHINE_TEXT_DEFAULT) : hmac_sha1_hex(MACHINE_TEXT_KEY, id);
}

// One line per fact; the memory line is left out when /proc/meminfo cannot be read.
std::string system_info_text()
{
    StringBuilder b;
    int32_t cores = 0, logical = 0;
    processor_counts(cores, logical);
    uint64_t memory = 0;
    int32_t load = 0;
    const bool have_memory = memory_status(memory, load);
    string_builder_printf(b, "Processor: %s\n", processor_brand().c_str());
    string_builder_printf(b, "Cores: %d, logical processors: %d\n", cores, logical);
    string_builder_printf(b, "%s\n", os_is_wow64() ? "32-bit program on a 64-bit system" : "64-bit system");
    if (have_memory)
        string_builder_printf(b, "Physical memory: %llu bytes, %d%% in use\n", (unsigned long long)memory, load);
    // The text is copied out before the builder is freed, and a null buffer becomes an empty
    // string.
    std::string text = b.text ? b.text : "";
    string_builder_free(b);
    return text;
}
