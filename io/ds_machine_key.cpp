// io/ds_machine_key.cpp: machine-bound map records.
#include "io/ds_machine_key.h"

#include <cstring>
#include <vector>

#include "io/base64.h"
#include "io/digest_builtins.h"
#include "io/ds_grid.h"
#include "io/ds_json.h"
#include "io/platform_actions.h"

namespace {

// Two labels, one per half of the key.
const char* const KEY_LABELS[2] = {"machine-bound map key, part 1:", "machine-bound map key, part 2:"};

}  // namespace

std::string ds_machine_key()
{
    std::string machine;
    registry_read_machine_text(machine);
    std::string key;
    for (const char* label : KEY_LABELS) {
        // Each label gives its own 40-digit digest of the same machine text, so the label texts
        // and their order are part of the record format: changing either makes records saved
        // earlier fail to match.
        const std::string input = label + machine;
        key += sha1_hex(input.data(), input.size());
    }
    return key;  // 2 x 40 hexadecimal digits
}

bool ds_machine_key_matches(const uint8_t* header)
{
    const std::string key = ds_machine_key();
    return header && std::memcmp(header, key.data(), DS_MACHINE_KEY_LENGTH) == 0;
}

std::string ds_machine_record(int64_t map_id)
{
    std::string json;
    if (!ds_map_to_json_text(map_id, json)) json = DS_MACHINE_DEFAULT_JSON;
    // The + 1 encodes the closing zero along with the text: "{}" is 3 bytes, so 4 base64
    // characters and a record of 84.
    return ds_machine_key() + base64_encode(json.c_str(), json.size() + 1);
}

double ds_machine_record_load(const uint8_t* bytes, size_t size)
{
    // The size test must come before the match, which reads 80 bytes without knowing how many
    // there are.
    if (!bytes || size < DS_MACHINE_KEY_LENGTH || !ds_machine_key_matches(bytes)) return DS_NOT_FOUND;
    const std::string text(reinterpret_cast<const char*>(bytes) + DS_MACHINE_KEY_LENGTH, size - DS_MACHINE_KEY_LENGTH);
    // The decoded text always ends inside its buffer, whatever the record holds.
    std::vector<uint8_t> decoded((size - 79) * 3 / 4 + 4);
    base64_decode(text.c_str(), decoded.size(), decoded.data(), true);
    // An 84-byte record gets (84 - 79) * 3 / 4 + 4 = 7 bytes for its 3 decoded ones; the parser
    // takes no length and relies on a zero.
    decoded.back() = 0;
    return json_parse_to_map(reinterpret_cast<const char*>(decoded.data()), -1);
}
