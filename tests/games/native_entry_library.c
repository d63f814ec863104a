/* tests/games/native_entry_library.c: an extension library as a game author writes one against the
   player's entry points for native code. Its functions draw a sprite and call one of the game's
   scripts through those entry points; it names them as undefined symbols, so it loads only into a
   player that exports them. */
#include <stddef.h>
#include <stdint.h>

struct Instance;
struct ScriptObject;

/* The player's 16-byte value: an 8-byte payload, a flags word and a kind word (0: a real). */
typedef struct ScriptValue {
    union {
        double real;
        void* pointer;
    };
    uint32_t flags;
    uint32_t kind;
} ScriptValue;

void native_draw_sprite(struct Instance* instance, int32_t sprite, int32_t frame, double x, double y);
void native_draw_sprite_ext(struct Instance* instance, int32_t sprite, int32_t frame, double x, double y,
                            double xscale, double yscale, double angle, uint32_t colour, double alpha);
int32_t native_colour_make_rgb(int32_t red, int32_t green, int32_t blue);
void native_call_script(struct ScriptObject* self, struct ScriptObject* other, ScriptValue* result, int32_t n,
                        int32_t index, ScriptValue** args);

/* Frame 0 of the sprite at (x, y), and again 16 pixels to the right tinted red (green and blue
   taken out; the colour's top byte is no part of it). Called from a draw event. */
double entry_draw(double sprite, double x, double y)
{
    native_draw_sprite(NULL, (int32_t)sprite, 0, x, y);
    const uint32_t red = 0xFF000000u | (uint32_t)native_colour_make_rgb(255, 0, 0);
    native_draw_sprite_ext(NULL, (int32_t)sprite, 0, x + 16, y, 1, 1, 0, red, 1);
    return 1;
}

/* The script's result for the one argument `value`; -2 when the result is no real. */
double entry_call_script(double script, double value)
{
    ScriptValue argument = {.real = value, .flags = 0, .kind = 0};
    ScriptValue* args[1] = {&argument};
    ScriptValue result = {.real = -1, .flags = 0, .kind = 0};
    native_call_script(NULL, NULL, &result, 1, (int32_t)script, args);
    return result.kind == 0 ? result.real : -2;
}
