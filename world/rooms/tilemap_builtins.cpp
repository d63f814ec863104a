// world/rooms/tilemap_builtins.cpp: the tilemap built-ins (making, finding and resizing tilemaps, reading
// and writing cells by position or by room point, the masks) and the tile data word built-ins.
#include <algorithm>
#include <cstdint>
#include <string>

#include "assets/background.h"
#include "data/layer_manager.h"
#include "data/room.h"
#include "data/tilemap.h"
#include "draw/room_contents.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "world/rooms/layer_builtin_support.h"
#include "world/rooms/layer_builtins.h"
#include "world/rooms/room_change.h"

namespace {

// Lets scripts make, find, resize and edit the tilemaps on the layers of the target room, and work
// on tile words as plain numbers. Most tilemap built-ins open with MAP_START, which presets the
// result, checks the argument count and fetches the room, and then find their element through
// map_of. Cells are 32-bit words stored row by row, so a cell sits at row * width + column; the
// pixel built-ins get there through point_cell and clamped_cell. The tile word built-ins need no
// room and return a changed copy or a part of the word. The global mask is shared by all tilemaps
// and takes part in the index check of the cell setters.
void tilemap_set_real(ScriptValue* r, double v) { value_set_real(r, v); }
// Drops the first eight characters, so builtin_tilemap_clear is logged as tilemap_clear. This
// relies on the prefix, and on __func__ being used directly in the built-in's body and not in a
// helper or lambda, where it would name something else.
const char* TILEMAP_NAME_OF(const char* f) { return f + 8; }  // past "builtin_"

// Declares room and can return, so it belongs once at the top of a built-in that has result and
// argc in scope. The preset is stored before the count is checked, so a call with the wrong number
// of arguments returns the preset. The closing cast keeps bodies that never use room free of
// warnings.
#define MAP_START(preset, want)                                   \
    tilemap_set_real(result, preset);                                     \
    if (!layer_argc_ok(argc, want, TILEMAP_NAME_OF(__func__))) return;    \
    Room* room = layer_target_room();                             \
    (void)room

void tilemap_reg(const char* name, BuiltinFunction f, int32_t argc) { builtin_register(name, f, argc, 1); }

// Takes the element id from argument 0. A caller that also needs the layer's offset passes a
// pointer to receive the layer.
TilemapElement* map_of(Room* room, const ScriptValue* args, Layer** layer = nullptr)
{
    return element_of_kind<TilemapElement>(room, args, 0, LAYER_ELEMENT_TILEMAP, layer);
}

void report(const char* name, const char* what) { error_show((std::string(name) + ": " + what).c_str(), false); }

// The word as a real read as signed (tile data) or unsigned (cells and masks).
void signed_word(ScriptValue* r, uint32_t w) { tilemap_set_real(r, double(int32_t(w))); }
// The word 0x80000000 reads as 2147483648 here and as -2147483648 through signed_word.
void unsigned_word(ScriptValue* r, uint32_t w) { tilemap_set_real(r, double(w)); }

LAYER_BUILTIN(builtin_tilemap_get_id)
{
    MAP_START(-1, 1);
    Layer* layer = layer_arg(room, args, 0);
    if (!layer) return layer_debug(TILEMAP_NAME_OF(__func__), "layer not found");
    // The layer's own tilemap is the one that carries the layer's name. A tilemap from
    // builtin_tilemap_create gets no name there, so this does not find it; its id is the one
    // returned when it was made. An element of another kind under that name leaves the result at
    // -1.
    LayerElement* e = layer->name ? layer_element_find_by_name(layer, layer->name) : nullptr;
    if (e && e->kind == LAYER_ELEMENT_TILEMAP) tilemap_set_real(result, e->id);
}

LAYER_BUILTIN(builtin_tilemap_exists)
{
    MAP_START(0, 2);
    Layer* layer = layer_arg(room, args, 0);
    if (!layer) return layer_debug(TILEMAP_NAME_OF(__func__), "layer not found");
    // Only the given layer is searched, so a tilemap that lives on another layer gives 0.
    LayerElement* e = layer_element_find_in_layer(layer, arg_int(args, 1));
    tilemap_set_real(result, e && e->kind == LAYER_ELEMENT_TILEMAP ? 1 : 0);
}

LAYER_BUILTIN(builtin_tilemap_create)
{
    MAP_START(-1, 6);
    Layer* layer = layer_arg(room, args, 0);
    if (!layer) return layer_debug(TILEMAP_NAME_OF(__func__), "layer not found");
    // Sizes below 1 take the resize rule's minimum; blocks past the cell limit are refused.
    const int32_t width = std::max(arg_int(args, 4), 1), height = std::max(arg_int(args, 5), 1);
    // The cells are allocated before an element is taken from the pool, so a refusal leaves
    // nothing to give back. Once stored in the element, the block belongs to it.
    uint32_t* cells = tilemap_cells_new(width, height);
    if (!cells) return layer_debug(TILEMAP_NAME_OF(__func__), "too many cells");
    auto* e = static_cast<TilemapElement*>(element_pool_take(LAYER_ELEMENT_TILEMAP));
    e->x = arg_float(args, 1);
    e->y = arg_float(args, 2);
    e->tileset = arg_int(args, 3);
    e->width = width;
    e->height = height;
    e->cells = cells;
    // The result is the new element's id. The last argument is true only when the target room is
    // the current one, since the target may be a different room.
    tilemap_set_real(result, layer_element_add(room, layer, e, room == g_current_room_ptr));
}

LAYER_BUILTIN(builtin_tilemap_destroy)
{
    MAP_START(-1, 1);
    // The result keeps its preset of -1 whether or not something was destroyed.
    layer_element_destroy_any(room, arg_int(args, 0));
}

// The result stays -1 even when the value was set, and a missing tilemap is passed over without a
// message. The statement can use m, room and args, but a comma outside parentheses would split it
// into two macro arguments.
#define MAP_SETTER(fn, stmt)                               \
    LAYER_BUILTIN(fn)                                      \
    {                                                      \
        MAP_START(-1, 2);                                  \
        if (TilemapElement* m = map_of(room, args)) stmt;  \
    }
// A missing tilemap gives -1 without a message, which a script cannot tell from a position that
// really is -1.
#define MAP_GETTER(fn, expr)                                        \
    LAYER_BUILTIN(fn)                                               \
    {                                                               \
        MAP_START(-1, 1);                                           \
        if (const TilemapElement* m = map_of(room, args))           \
            tilemap_set_real(result, double(expr));                         \
    }
// The tileset id is stored without a lookup. If no such tileset exists, the tile size getters and
// the pixel built-ins report it when they are called. The x and y set below are relative to the
// layer, whose offset point_cell adds.
MAP_SETTER(builtin_tilemap_set_tileset, m->tileset = arg_int(args, 1))
MAP_SETTER(builtin_tilemap_set_x, m->x = arg_float(args, 1))
MAP_SETTER(builtin_tilemap_set_y, m->y = arg_float(args, 1))
MAP_GETTER(builtin_tilemap_get_tileset, m->tileset)
MAP_GETTER(builtin_tilemap_get_width, m->width)
MAP_GETTER(builtin_tilemap_get_height, m->height)
MAP_GETTER(builtin_tilemap_get_x, m->x)
MAP_GETTER(builtin_tilemap_get_y, m->y)

void resize(const char* name, TilemapElement* m, int32_t width, int32_t height)
{
    // Each of the two callers changes one side and passes the other as it stands. A false result
    // is logged under the script name, which the caller must supply because __func__ would name
    // this helper.
    if (!layer_tilemap_resize(m, width, height)) layer_debug(name, "too many cells");
}
MAP_SETTER(builtin_tilemap_set_width, resize(TILEMAP_NAME_OF(__func__), m, arg_int(args, 1), m->height))
MAP_SETTER(builtin_tilemap_set_height, resize(TILEMAP_NAME_OF(__func__), m, m->width, arg_int(args, 1)))

LAYER_BUILTIN(builtin_tilemap_get_tile_width)
{
    MAP_START(-1, 1);
    // A missing tilemap gives -1 silently, while a missing tileset gives -1 and a report, because
    // the tile size is known only to the tileset.
    if (const TilemapElement* m = map_of(room, args)) {
        if (const Background* b = background_get(m->tileset)) tilemap_set_real(result, b->tile_width);
        else report(TILEMAP_NAME_OF(__func__), "the tileset does not exist");
    }
}

LAYER_BUILTIN(builtin_tilemap_get_tile_height)
{
    MAP_START(-1, 1);
    if (const TilemapElement* m = map_of(room, args)) {
        if (const Background* b = background_get(m->tileset)) tilemap_set_real(result, b->tile_height);
        else report(TILEMAP_NAME_OF(__func__), "the tileset does not exist");
    }
}

// The cell under a room point (pixel to cell): false when the tilemap, its cells or its tileset
// is missing (logged or reported) or the point lies outside. `tileset` receives the tileset.
bool point_cell(const char* name, Room* room, const ScriptValue* args, int32_t x_arg, TilemapElement*& m,
                const Background*& tileset, int32_t& column, int32_t& row)
{
    Layer* layer = nullptr;
    // The checks run in the order in which they depend on each other. The outputs may be used only
    // after a true result, because an early exit leaves some of them unset.
    m = map_of(room, args, &layer);
    if (!m) {
        layer_debug(name, "tilemap not found");
        return false;
    }
    if (!m->cells) {
        report(name, "the tilemap has no cells");
        return false;
    }
    tileset = background_get(m->tileset);
    if (!tileset) {
        report(name, "the tileset does not exist");
        return false;
    }
    // The tilemap's position is relative to its layer. With the tilemap at x 16 on a layer moved
    // to 100, the origin is 116, so the room point 150 lies 34 pixels in and, with tiles 16 wide,
    // falls in column 2. The point's y is the argument right after its x.
    const float lx = layer ? layer->x : 0.0f, ly = layer ? layer->y : 0.0f;
    return tilemap_point_cell(*m, m->x + lx, m->y + ly, tileset->tile_width, tileset->tile_height,
                              arg_float(args, x_arg), arg_float(args, x_arg + 1), column, row);
}

size_t clamped_cell(const TilemapElement& m, int32_t column, int32_t row)
{
    // Pulls both coordinates into the tilemap: with 5 columns and at least 3 rows, column 7 in row
    // 2 becomes column 4 and gives the index 2 * 5 + 4 = 14. Both sides must be at least 1, or the
    // upper bound would be -1.
    column = std::min(std::max(column, 0), m.width - 1);
    row = std::min(std::max(row, 0), m.height - 1);
    return size_t(row) * size_t(m.width) + size_t(column);
}

// The cell setters' index check: the effective index must be below the tileset's tile count.
bool index_fits(const char* name, const TilemapElement& m, const Background* tileset, uint32_t word)
{
    // Both masks apply to the check only; the caller stores the word with all its bits. With 256
    // tiles and a tilemap mask of 0xFF, the word 300 counts as 44 at most and is accepted. Without
    // a tileset there is no tile count to compare with, so any word is accepted.
    if (!tileset || int64_t(word & m.mask & g_tile_data_mask & TILE_DATA_INDEX_MASK) < tileset->tile_count) return true;
    layer_debug(name, "tile index out of range");
    return false;
}

LAYER_BUILTIN(builtin_tilemap_set_cell)
{
    MAP_START(-1, 4);
    // Replaces the -1 from MAP_START, so the exits below return false. Only a wrong argument count
    // still returns -1.
    value_set_bool(result, false);
    TilemapElement* m = map_of(room, args);
    if (!m) return layer_debug(TILEMAP_NAME_OF(__func__), "tilemap not found");
    if (!m->cells) return layer_debug(TILEMAP_NAME_OF(__func__), "the tilemap has no cells");
    const uint32_t word = uint32_t(arg_int(args, 1));
    const int32_t column = arg_int(args, 2), row = arg_int(args, 3);
    // A cell outside the tilemap is ignored without a message, and the false result is the only
    // sign of it.
    if (column < 0 || column >= m->width || row < 0 || row >= m->height) return;
    if (!index_fits(TILEMAP_NAME_OF(__func__), *m, background_get(m->tileset), word)) return;
    m->cells[size_t(row) * size_t(m->width) + size_t(column)] = word;
    value_set_bool(result, true);
}

LAYER_BUILTIN(builtin_tilemap_set_cell_at_pixel)
{
    MAP_START(-1, 4);
    value_set_bool(result, false);
    TilemapElement* m = nullptr;
    const Background* tileset = nullptr;
    int32_t column = 0, row = 0;
    // The point starts at argument 2 because the word comes first. Unlike
    // builtin_tilemap_set_cell, this fails without a tileset, since the tile size is needed to
    // find the cell.
    if (!point_cell(TILEMAP_NAME_OF(__func__), room, args, 2, m, tileset, column, row)) return;
    const uint32_t word = uint32_t(arg_int(args, 1));
    if (!index_fits(TILEMAP_NAME_OF(__func__), *m, tileset, word)) return;
    m->cells[clamped_cell(*m, column, row)] = word;
    value_set_bool(result, true);
}

LAYER_BUILTIN(builtin_tilemap_get_cell)
{
    MAP_START(-1, 3);
    const TilemapElement* m = map_of(room, args);
    if (!m) return layer_debug(TILEMAP_NAME_OF(__func__), "tilemap not found");
    if (!m->cells) return report(TILEMAP_NAME_OF(__func__), "the tilemap has no cells");
    const int32_t column = arg_int(args, 1), row = arg_int(args, 2);
    // Outside the tilemap the result stays -1. Since words are returned unsigned, even 0xFFFFFFFF
    // reads as 4294967295 and cannot be taken for that -1.
    if (column < 0 || column >= m->width || row < 0 || row >= m->height) return;
    unsigned_word(result, m->cells[size_t(row) * size_t(m->width) + size_t(column)]);
}

LAYER_BUILTIN(builtin_tilemap_get_cell_at_pixel)
{
    MAP_START(-1, 3);
    TilemapElement* m = nullptr;
    const Background* tileset = nullptr;
    int32_t column = 0, row = 0;
    // The point starts at argument 1 here, as there is no word to pass. When point_cell fails, the
    // result stays -1.
    if (point_cell(TILEMAP_NAME_OF(__func__), room, args, 1, m, tileset, column, row))
        unsigned_word(result, m->cells[clamped_cell(*m, column, row)]);
}

LAYER_BUILTIN(builtin_tilemap_get_cell_x_at_pixel)
{
    MAP_START(-1, 3);
    TilemapElement* m = nullptr;
    const Background* tileset = nullptr;
    int32_t column = 0, row = 0;
    // Returns the column as point_cell found it, without going through clamped_cell.
    if (point_cell(TILEMAP_NAME_OF(__func__), room, args, 1, m, tileset, column, row)) tilemap_set_real(result, column);
}

LAYER_BUILTIN(builtin_tilemap_get_cell_y_at_pixel)
{
    MAP_START(-1, 3);
    TilemapElement* m = nullptr;
    const Background* tileset = nullptr;
    int32_t column = 0, row = 0;
    if (point_cell(TILEMAP_NAME_OF(__func__), room, args, 1, m, tileset, column, row)) tilemap_set_real(result, row);
}

LAYER_BUILTIN(builtin_tilemap_clear)
{
    MAP_START(-1, 2);
    TilemapElement* m = map_of(room, args);
    if (!m) return;
    if (!m->cells) return report(TILEMAP_NAME_OF(__func__), "the tilemap has no cells");
    const uint32_t word = uint32_t(arg_int(args, 1));
    // The sides are widened before they are multiplied, so the product is not formed in 32-bit
    // signed arithmetic.
    const size_t n = size_t(m->width) * size_t(m->height);
    // Each cell gets the word as given; the index check of the cell setters is not applied here.
    for (size_t i = 0; i < n; ++i) m->cells[i] = word;
}

LAYER_BUILTIN(builtin_tilemap_set_global_mask)
{
    MAP_START(-1, 1);
    // The two globals hold the same mask for different readers and must be set together, or the
    // index check and the room draw would work with different masks.
    g_tile_data_mask = arg_uint(args, 0);
    g_tile_mask = g_tile_data_mask;  // what the room draw reads
}

// Needs no room and no arguments, so it does without MAP_START and has no failure result.
LAYER_BUILTIN(builtin_tilemap_get_global_mask) { unsigned_word(result, g_tile_data_mask); }

LAYER_BUILTIN(builtin_tilemap_set_mask)
{
    MAP_START(-1, 2);
    TilemapElement* m = map_of(room, args);
    if (!m) return layer_debug(TILEMAP_NAME_OF(__func__), "tilemap not found");
    // The stored cells are not changed, so a wider mask set later brings the hidden bits back into
    // use. In index_fits this mask is combined with the global one: 0xF here and 0x3 there leave
    // 0x3. Unlike the global mask, it is saved with the tilemap in the layer record.
    m->mask = arg_uint(args, 1);
}

LAYER_BUILTIN(builtin_tilemap_get_mask)
{
    MAP_START(-1, 1);
    const TilemapElement* m = map_of(room, args);
    if (!m) return layer_debug(TILEMAP_NAME_OF(__func__), "tilemap not found");
    unsigned_word(result, m->mask);
}

LAYER_BUILTIN(builtin_tilemap_get_frame)
{
    MAP_START(-1, 1);
    const TilemapElement* m = map_of(room, args);
    if (!m) return layer_debug(TILEMAP_NAME_OF(__func__), "tilemap not found");
    // The value is returned as stored, without rounding to a whole frame.
    tilemap_set_real(result, m->frame);
}

// ---- The tile data word ----

#define TILE_WORD_1(fn, expr)                                        \
    LAYER_BUILTIN(fn)                                                \
    {                                                                \
        tilemap_set_real(result, -1);                                        \
        if (!layer_argc_ok(argc, 1, TILEMAP_NAME_OF(__func__))) return;      \
        const uint32_t w = uint32_t(arg_int(args, 0));               \
        signed_word(result, (expr));                                 \
    }
// An argument above 0.5 turns the bit on; 0.5 itself and anything below turn it off. The word is
// passed by value, so the script has to keep the result.
#define TILE_WORD_FLAG(fn, bit)                                                  \
    LAYER_BUILTIN(fn)                                                            \
    {                                                                            \
        tilemap_set_real(result, -1);                                                    \
        if (!layer_argc_ok(argc, 2, TILEMAP_NAME_OF(__func__))) return;                  \
        const uint32_t w = uint32_t(arg_int(args, 0));                           \
        signed_word(result, tile_data_set_bit(w, bit, arg_float(args, 1) > 0.5f)); \
    }
// These work on a copy of the word and never reach a tilemap; to show the change, a script passes
// the result on to a cell setter. The flag getters return 1 or 0 and not the bit's own value.
TILE_WORD_1(builtin_tile_set_empty, tile_data_set_empty(w))
TILE_WORD_FLAG(builtin_tile_set_flip, TILE_DATA_FLIP)
TILE_WORD_FLAG(builtin_tile_set_mirror, TILE_DATA_MIRROR)
TILE_WORD_FLAG(builtin_tile_set_rotate, TILE_DATA_ROTATE)
TILE_WORD_1(builtin_tile_get_empty, tile_data_empty(w) ? 1u : 0u)
TILE_WORD_1(builtin_tile_get_index, tile_data_index(w))
TILE_WORD_1(builtin_tile_get_flip, (w & TILE_DATA_FLIP) ? 1u : 0u)
TILE_WORD_1(builtin_tile_get_mirror, (w & TILE_DATA_MIRROR) ? 1u : 0u)
TILE_WORD_1(builtin_tile_get_rotate, (w & TILE_DATA_ROTATE) ? 1u : 0u)

LAYER_BUILTIN(builtin_tile_set_index)
{
    tilemap_set_real(result, -1);
    if (!layer_argc_ok(argc, 2, TILEMAP_NAME_OF(__func__))) return;
    // Argument 0 is the word and argument 1 the new index. No tileset is known here, so the index
    // is compared with a tile count only when the word is stored through a cell setter.
    signed_word(result, tile_data_set_index(uint32_t(arg_int(args, 0)), uint32_t(arg_int(args, 1))));
}

}  // namespace

void tilemap_builtins_register(int32_t part)
{
    // One call registers one group. Any part other than 0 and 1 selects the last group, so
    // registering everything takes three calls.
    switch (part) {
    case 0:
        // The number given here must match the one the built-in checks for itself, as with the 4
        // of tilemap_set_cell, or calls with the registered count would be turned away.
        tilemap_reg("tilemap_get_id", builtin_tilemap_get_id, 1);
        tilemap_reg("tilemap_exists", builtin_tilemap_exists, 2);
        tilemap_reg("tilemap_create", builtin_tilemap_create, 6);
        tilemap_reg("tilemap_destroy", builtin_tilemap_destroy, 1);
        tilemap_reg("tilemap_set_tileset", builtin_tilemap_set_tileset, 2);
        tilemap_reg("tilemap_set_x", builtin_tilemap_set_x, 2);
        tilemap_reg("tilemap_set_y", builtin_tilemap_set_y, 2);
        tilemap_reg("tilemap_set_cell", builtin_tilemap_set_cell, 4);
        tilemap_reg("tilemap_set_cell_at_pixel", builtin_tilemap_set_cell_at_pixel, 4);
        break;
    case 1:
        tilemap_reg("tilemap_get_tileset", builtin_tilemap_get_tileset, 1);
        tilemap_reg("tilemap_get_tile_width", builtin_tilemap_get_tile_width, 1);
        tilemap_reg("tilemap_get_tile_height", builtin_tilemap_get_tile_height, 1);
        tilemap_reg("tilemap_get_width", builtin_tilemap_get_width, 1);
        tilemap_reg("tilemap_get_height", builtin_tilemap_get_height, 1);
        tilemap_reg("tilemap_set_width", builtin_tilemap_set_width, 2);
        tilemap_reg("tilemap_set_height", builtin_tilemap_set_height, 2);
        tilemap_reg("tilemap_get_x", builtin_tilemap_get_x, 1);
        tilemap_reg("tilemap_get_y", builtin_tilemap_get_y, 1);
        tilemap_reg("tilemap_get_cell", builtin_tilemap_get_cell, 3);
        tilemap_reg("tilemap_get_cell_at_pixel", builtin_tilemap_get_cell_at_pixel, 3);
        tilemap_reg("tilemap_get_cell_x_at_pixel", builtin_tilemap_get_cell_x_at_pixel, 3);
        tilemap_reg("tilemap_get_cell_y_at_pixel", builtin_tilemap_get_cell_y_at_pixel, 3);
        tilemap_reg("tilemap_clear", builtin_tilemap_clear, 2);
        break;
    default:
        tilemap_reg("tilemap_set_global_mask", builtin_tilemap_set_global_mask, 1);
        tilemap_reg("tilemap_get_global_mask", builtin_tilemap_get_global_mask, 0);
        tilemap_reg("tilemap_set_mask", builtin_tilemap_set_mask, 2);
        tilemap_reg("tilemap_get_mask", builtin_tilemap_get_mask, 1);
        tilemap_reg("tilemap_get_frame", builtin_tilemap_get_frame, 1);
        tilemap_reg("tile_set_empty", builtin_tile_set_empty, 1);
        // Takes two arguments, the word and the index, as the three flag setters take the word and
        // the switch; the tile getters take the word alone.
        tilemap_reg("tile_set_index", builtin_tile_set_index, 2);
        tilemap_reg("tile_set_flip", builtin_tile_set_flip, 2);
        tilemap_reg("tile_set_mirror", builtin_tile_set_mirror, 2);
        tilemap_reg("tile_set_rotate", builtin_tile_set_rotate, 2);
        tilemap_reg("tile_get_empty", builtin_tile_get_empty, 1);
        tilemap_reg("tile_get_index", builtin_tile_get_index, 1);
        tilemap_reg("tile_get_flip", builtin_tile_get_flip, 1);
        tilemap_reg("tile_get_mirror", builtin_tile_get_mirror, 1);
        tilemap_reg("tile_get_rotate", builtin_tile_get_rotate, 1);
        break;
    }
}
