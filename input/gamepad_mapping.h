// input/gamepad_mapping.h: the gamepad mapping database. A mapping line names, for one
// controller product, which raw button, axis or hat plays each role of a standard controller:
//   identifier,name,element:binding,...,platform:Linux,
// with SDL's element names, so SDL's own database lines are valid input (docs/format.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Element roles: 0..15 the standard buttons (face buttons a, b, x, y, shoulders, triggers,
/// back, start, stick presses, pad up, down, left, right), 16..19 the stick axes, 20 an extra button.
constexpr int GAMEPAD_ELEMENT_COUNT = 21;
constexpr int GAMEPAD_ELEMENT_FIRST_AXIS = 16;
constexpr int GAMEPAD_ELEMENT_EXTRA_BUTTON = 20;

enum GamepadBindingKind : int32_t { BINDING_NONE = 0, BINDING_AXIS = 1, BINDING_BUTTON = 2, BINDING_HAT = 3 };
/// Modifier bits: a leading '+', a leading '-', a '~' after the axis number (recorded only).
enum : int32_t { BINDING_PLUS = 1, BINDING_MINUS = 2, BINDING_INVERTED = 4 };

/// Platform codes of the four platform names; a name not among them gets PLATFORM_UNKNOWN,
/// which no platform has, so lines meant for another system never match here.
constexpr int32_t PLATFORM_CODE_UNKNOWN = -1;

struct GamepadBinding {
    int32_t kind = BINDING_NONE;
    int32_t index = -1;
    int32_t hat_mask = -1;
    int32_t modifiers = 0;
};

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string identifier;
    std::string name;
    int32_t platform = 0;
    std::string platform_name;  ///< the line's platform name as read (empty when it named none)
    bool from_database = false;
    GamepadBinding elements[GAMEPAD_ELEMENT_COUNT];
};

/// The element names, in role order.
extern const char* const GAMEPAD_ELEMENT_NAMES[GAMEPAD_ELEMENT_COUNT];
/// The mapping file read at database start (game or save folder) and the environment variable
/// whose value is added as one more line.
extern const char* const GAMEPAD_MAPPING_FILE_NAME;
extern const char* const GAMEPAD_MAPPING_ENV_NAME;

/// The database, newest first.
extern GamepadMapping* g_gamepad_mappings;

/// This platform's code.
int32_t gamepad_platform_current();
/// A new record for this platform, not from the database, every element unset (null texts count
/// as empty). Free it with gamepad_mapping_free.
GamepadMapping* gamepad_mapping_new(const char* identifier, const char* name);
/// One line into a new record (not from the database); null when the line has fewer than two commas.
GamepadMapping* gamepad_mapping_parse_line(const char* text, size_t length);
GamepadMapping* gamepad_mapping_parse_line(const char* text);
/// Parses a binding text into the element; false (with a log line) when it is left unset.
bool gamepad_mapping_element_parse(GamepadBinding& element, const char* binding, size_t length);
/// Every line of the text onto the database; the number of records added.
int gamepad_mappings_parse(const char* text, size_t length);
/// The file from the save folder when it is there, else from the game folder; records added.
int gamepad_mappings_load_file(const char* file_name);
/// One line onto the database; false when it does not parse (the line is logged).
bool gamepad_mapping_add_line(const char* text);
/// The newest database record for this platform whose identifier is the 16 bytes in hex.
GamepadMapping* gamepad_mapping_find(const uint8_t identifier[16]);
/// 32 lower-case hexadecimal digits, two per byte in byte order.
std::string gamepad_identifier_text(const uint8_t identifier[16]);
/// The record as a mapping line (ends with a comma).
std::string gamepad_mapping_to_string(const GamepadMapping& mapping);
/// Every database record's line, each followed by a line break.
std::string gamepad_mappings_to_string();
/// Frees one record (no matter where it came from) / the whole database.
void gamepad_mapping_free(GamepadMapping* mapping);
void gamepad_mappings_free();
/// The database start: the built-in text (this platform's SDL database), the mapping file,
/// then the environment variable; later sources win in lookups.
void gamepad_mappings_start(const char* builtin_text, size_t length);
