// tests/net/native_test_library.c: functions the native-call tests define and call: weighted sums
// of 0 to 16 doubles (each argument counts with its position, so order mistakes show) and text
// functions, every mixed call shape, and the runtime entry points a library is handed.
#define _GNU_SOURCE /* RTLD_DEFAULT */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Supplies functions whose results show how they were called: every argument of a sum or shape has
// its own weight, so a lost or swapped one changes the answer. Text results point into static
// buffers that the next call of the same group overwrites, so a caller must copy them first. Other
// groups keep state between calls: a call counter, the callbacks handed over at registration, one
// posting thread and a trace of words. Callbacks must be registered before anything is posted, and
// a thread started before it is joined. The last functions look up SDL in the running process
// instead of linking it.
double native_sum_0(void) { return 0.25 + 0; }
double native_sum_1(double a0) { return 1.25 + 1 * a0; }
// With 10 and 20 this gives 2.25 + 10 + 40 = 52.25; with the two swapped it gives 42.25. The
// constant is the argument count plus a quarter, so reaching the wrong sum function shows as well.
double native_sum_2(double a0, double a1) { return 2.25 + 1 * a0 + 2 * a1; }
double native_sum_3(double a0, double a1, double a2) { return 3.25 + 1 * a0 + 2 * a1 + 3 * a2; }
double native_sum_4(double a0, double a1, double a2, double a3) { return 4.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3; }
double native_sum_5(double a0, double a1, double a2, double a3, double a4) { return 5.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4; }
double native_sum_6(double a0, double a1, double a2, double a3, double a4, double a5) { return 6.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5; }
double native_sum_7(double a0, double a1, double a2, double a3, double a4, double a5, double a6) { return 7.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6; }
double native_sum_8(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) { return 8.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7; }
// On x86-64 Linux the first eight doubles travel in registers and the ninth on the stack, so from
// here on the sums also check stack arguments.
double native_sum_9(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) { return 9.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8; }
double native_sum_10(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9) { return 10.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9; }
double native_sum_11(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10) { return 11.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10; }
double native_sum_12(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11) { return 12.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11; }
double native_sum_13(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12) { return 13.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12; }
double native_sum_14(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13) { return 14.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13; }
double native_sum_15(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14) { return 15.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14; }
// The largest count the tests define. With every argument 1 the weights add up to 136, giving
// 152.25.
double native_sum_16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15) { return 16.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14 + 16 * a15; }

/* Bytes in a text, as a double. */
double native_text_bytes(const char* text) { return (double)strlen(text); }

/* Text, real, text: the two texts joined when the real is positive, else the second. */
static char s_joined[512];
// The result is the static buffer itself, so it stays valid after the return but only until the
// next join.
const char* native_text_join(const char* a, double b, const char* c)
{
    // The buffer still holds the last result; emptying it lets both appends below start from
    // nothing, also when the first is skipped.
    s_joined[0] = 0;
    // Each append copies at most 255 bytes and adds the terminator, so the longest result takes
    // 255 + 255 + 1 = 511 of the 512 bytes. Longer texts are cut.
    if (b > 0) strncat(s_joined, a, 255);
    strncat(s_joined, c, 255);
    return s_joined;
}

/* Counts calls, so a test can tell that nothing was called. */
static int s_calls;
// Counts before returning, so the first call after loading answers 1. The count lives as long as
// the loaded library and starts at 0 again when it is loaded afresh.
double native_count_call(void) { return (double)++s_calls; }
// Reads the count without adding to it, so a test may ask as often as it likes.
double native_calls(void) { return (double)s_calls; }
/* A text and two reals: the text's bytes times the first plus the second. */
double native_text_scaled(const char* text, double times, double plus) { return (double)strlen(text) * times + plus; }

/* Every call shape of 0 to 4 arguments, each a real or a text, with a real or a text result:
   native_shape_<code>, the code's digits from the highest naming arguments 4 to 1 (1 real,
   2 text) and its last digit the result. Each argument counts with its position. */
static char s_shape_text[128];
// Turns a text into a number that depends on the order of its bytes: "ab" gives 97 * 31 + 98 =
// 3105, "ba" gives 3135, and the empty text 0. The cast to unsigned char keeps UTF-8 bytes above
// 127 positive where plain char is signed. Long texts outgrow what a double holds exactly, so
// short ones make the sharper check.
static double text_weight(const char* t) { double w = 0; for (; *t; ++t) w = w * 31 + (unsigned char)*t; return w; }
// Seventeen digits let the caller read the same double back from the text. All text results of the
// shape and reals groups share this one buffer, so two of them cannot be held at once without
// copying.
static const char* shape_text(double v) { snprintf(s_shape_text, sizeof s_shape_text, "%.17g", v); return s_shape_text; }
// Even without arguments the answer is 0.5 and not 0, so it cannot be taken for the real 0 that a
// refused call leaves.
double native_shape_1(void) { return 0.5; }
const char* native_shape_2(void) { return shape_text(0.5); }
double native_shape_11(double a0) { return 0.5 + 1 * a0; }
const char* native_shape_12(double a0) { return shape_text(0.5 + 1 * a0); }
// Code 21 is one text argument with a real result: "a" weighs 97, so the answer is 97.5.
double native_shape_21(const char* a0) { return 0.5 + 1 * text_weight(a0); }
// The same sum as native_shape_21 but returned as text, so "a" gives "97.5". Each shape has such a
// pair, which separates a wrong argument from a wrong result kind.
const char* native_shape_22(const char* a0) { return shape_text(0.5 + 1 * text_weight(a0)); }
double native_shape_111(double a0, double a1) { return 0.5 + 1 * a0 + 2 * a1; }
const char* native_shape_112(double a0, double a1) { return shape_text(0.5 + 1 * a0 + 2 * a1); }
// Read the code from the right: 1 is a real result, the next 1 a real first argument, and 2 a text
// second argument. With 10 and "a" the answer is 0.5 + 10 + 2 * 97 = 204.5.
double native_shape_211(double a0, const char* a1) { return 0.5 + 1 * a0 + 2 * text_weight(a1); }
const char* native_shape_212(double a0, const char* a1) { return shape_text(0.5 + 1 * a0 + 2 * text_weight(a1)); }
// The mirror of native_shape_211, with the text first: "a" and 10 give 0.5 + 97 + 20 = 117.5.
// Mixing up the two codes when adding a shape is easy, since the digits run against the parameter
// order.
double native_shape_121(const char* a0, double a1) { return 0.5 + 1 * text_weight(a0) + 2 * a1; }
const char* native_shape_122(const char* a0, double a1) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * a1); }
double native_shape_221(const char* a0, const char* a1) { return 0.5 + 1 * text_weight(a0) + 2 * text_weight(a1); }
const char* native_shape_222(const char* a0, const char* a1) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * text_weight(a1)); }
double native_shape_1111(double a0, double a1, double a2) { return 0.5 + 1 * a0 + 2 * a1 + 3 * a2; }
const char* native_shape_1112(double a0, double a1, double a2) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2); }
double native_shape_2111(double a0, double a1, const char* a2) { return 0.5 + 1 * a0 + 2 * a1 + 3 * text_weight(a2); }
const char* native_shape_2112(double a0, double a1, const char* a2) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * text_weight(a2)); }
// A text between two reals. On x86-64 Linux doubles and pointers use separate registers, so the
// third argument is the second double; the weights 1 and 3 tell whether the two reals kept their
// order.
double native_shape_1211(double a0, const char* a1, double a2) { return 0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * a2; }
const char* native_shape_1212(double a0, const char* a1, double a2) { return shape_text(0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * a2); }
double native_shape_2211(double a0, const char* a1, const char* a2) { return 0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * text_weight(a2); }
const char* native_shape_2212(double a0, const char* a1, const char* a2) { return shape_text(0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * text_weight(a2)); }
double native_shape_1121(const char* a0, double a1, double a2) { return 0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * a2; }
const char* native_shape_1122(const char* a0, double a1, double a2) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * a2); }
// The counterpart of native_shape_1211: a real between two texts, where the weights 1 and 3 tell
// the two pointers apart.
double native_shape_2121(const char* a0, double a1, const char* a2) { return 0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * text_weight(a2); }
const char* native_shape_2122(const char* a0, double a1, const char* a2) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * text_weight(a2)); }
double native_shape_1221(const char* a0, const char* a1, double a2) { return 0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * a2; }
const char* native_shape_1222(const char* a0, const char* a1, double a2) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * a2); }
double native_shape_2221(const char* a0, const char* a1, const char* a2) { return 0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * text_weight(a2); }
const char* native_shape_2222(const char* a0, const char* a1, const char* a2) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * text_weight(a2)); }
// The four-argument shapes start here: 16 mixes of kinds, each with a real and a text result, so
// 32 functions. Four reals of 1 give 0.5 + 1 + 2 + 3 + 4 = 10.5.
double native_shape_11111(double a0, double a1, double a2, double a3) { return 0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3; }
const char* native_shape_11112(double a0, double a1, double a2, double a3) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3); }
// The leading 2 belongs to the last parameter, so only a3 is a text here.
double native_shape_21111(double a0, double a1, double a2, const char* a3) { return 0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * text_weight(a3); }
const char* native_shape_21112(double a0, double a1, double a2, const char* a3) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * text_weight(a3)); }
double native_shape_12111(double a0, double a1, const char* a2, double a3) { return 0.5 + 1 * a0 + 2 * a1 + 3 * text_weight(a2) + 4 * a3; }
const char* native_shape_12112(double a0, double a1, const char* a2, double a3) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * text_weight(a2) + 4 * a3); }
double native_shape_22111(double a0, double a1, const char* a2, const char* a3) { return 0.5 + 1 * a0 + 2 * a1 + 3 * text_weight(a2) + 4 * text_weight(a3); }
const char* native_shape_22112(double a0, double a1, const char* a2, const char* a3) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * text_weight(a2) + 4 * text_weight(a3)); }
// The 2 stands third from the left, which makes a1 the text: the places from the right are the
// result, a0, a1, a2 and a3.
double native_shape_11211(double a0, const char* a1, double a2, double a3) { return 0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * a2 + 4 * a3; }
const char* native_shape_11212(double a0, const char* a1, double a2, double a3) { return shape_text(0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * a2 + 4 * a3); }
double native_shape_21211(double a0, const char* a1, double a2, const char* a3) { return 0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * a2 + 4 * text_weight(a3); }
const char* native_shape_21212(double a0, const char* a1, double a2, const char* a3) { return shape_text(0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * a2 + 4 * text_weight(a3)); }
double native_shape_12211(double a0, const char* a1, const char* a2, double a3) { return 0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * text_weight(a2) + 4 * a3; }
const char* native_shape_12212(double a0, const char* a1, const char* a2, double a3) { return shape_text(0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * text_weight(a2) + 4 * a3); }
double native_shape_22211(double a0, const char* a1, const char* a2, const char* a3) { return 0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * text_weight(a2) + 4 * text_weight(a3); }
const char* native_shape_22212(double a0, const char* a1, const char* a2, const char* a3) { return shape_text(0.5 + 1 * a0 + 2 * text_weight(a1) + 3 * text_weight(a2) + 4 * text_weight(a3)); }
// Only a0 is a text. From here to the end of the shapes the first argument stays a text, and the
// others go through the same mixes as before.
double native_shape_11121(const char* a0, double a1, double a2, double a3) { return 0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * a2 + 4 * a3; }
const char* native_shape_11122(const char* a0, double a1, double a2, double a3) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * a2 + 4 * a3); }
double native_shape_21121(const char* a0, double a1, double a2, const char* a3) { return 0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * a2 + 4 * text_weight(a3); }
const char* native_shape_21122(const char* a0, double a1, double a2, const char* a3) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * a2 + 4 * text_weight(a3)); }
double native_shape_12121(const char* a0, double a1, const char* a2, double a3) { return 0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * text_weight(a2) + 4 * a3; }
const char* native_shape_12122(const char* a0, double a1, const char* a2, double a3) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * text_weight(a2) + 4 * a3); }
double native_shape_22121(const char* a0, double a1, const char* a2, const char* a3) { return 0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * text_weight(a2) + 4 * text_weight(a3); }
const char* native_shape_22122(const char* a0, double a1, const char* a2, const char* a3) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * a1 + 3 * text_weight(a2) + 4 * text_weight(a3)); }
double native_shape_11221(const char* a0, const char* a1, double a2, double a3) { return 0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * a2 + 4 * a3; }
const char* native_shape_11222(const char* a0, const char* a1, double a2, double a3) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * a2 + 4 * a3); }
double native_shape_21221(const char* a0, const char* a1, double a2, const char* a3) { return 0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * a2 + 4 * text_weight(a3); }
const char* native_shape_21222(const char* a0, const char* a1, double a2, const char* a3) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * a2 + 4 * text_weight(a3)); }
double native_shape_12221(const char* a0, const char* a1, const char* a2, double a3) { return 0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * text_weight(a2) + 4 * a3; }
const char* native_shape_12222(const char* a0, const char* a1, const char* a2, double a3) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * text_weight(a2) + 4 * a3); }
// All four arguments are texts: "a" four times gives 0.5 + 97 * 10 = 970.5.
double native_shape_22221(const char* a0, const char* a1, const char* a2, const char* a3) { return 0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * text_weight(a2) + 4 * text_weight(a3); }
const char* native_shape_22222(const char* a0, const char* a1, const char* a2, const char* a3) { return shape_text(0.5 + 1 * text_weight(a0) + 2 * text_weight(a1) + 3 * text_weight(a2) + 4 * text_weight(a3)); }
/* 5 to 16 reals with a text result. */
const char* native_reals_text_5(double a0, double a1, double a2, double a3, double a4) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4); }
// In this group the number in the name is the plain argument count, not a shape code. Six
// arguments of 1 give the text "21.5".
const char* native_reals_text_6(double a0, double a1, double a2, double a3, double a4, double a5) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5); }
const char* native_reals_text_7(double a0, double a1, double a2, double a3, double a4, double a5, double a6) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6); }
const char* native_reals_text_8(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7); }
// As with the sums, the ninth double goes over the stack on x86-64 Linux, here together with a
// pointer result.
const char* native_reals_text_9(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8); }
const char* native_reals_text_10(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9); }
const char* native_reals_text_11(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10); }
const char* native_reals_text_12(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11); }
const char* native_reals_text_13(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12); }
const char* native_reals_text_14(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13); }
const char* native_reals_text_15(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14); }
// Sixteen arguments of 1 give "136.5". The 0.5 base, against 16.25 in native_sum_16, keeps the two
// families apart.
const char* native_reals_text_16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15) { return shape_text(0.5 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14 + 16 * a15); }

/* The runtime entry points, kept by the function whose name carries the callback marker. */
typedef void (*post_event_fn)(int map, int number);
// After the count, each pair is passed as three values: key, double, text. Both value places are
// filled every time, and post_map gives a null text where the double is meant.
typedef int (*map_from_pairs_fn)(int count, ...);
typedef void (*add_real_fn)(int map, const char* key, double value);
typedef void (*add_text_fn)(int map, const char* key, const char* value);
// These four pointers are null until registration. post_map calls through them without looking, so
// the callbacks must have been handed over before a post is asked for.
static post_event_fn s_post;
static map_from_pairs_fn s_pairs;
static add_real_fn s_add_real;
static add_text_fn s_add_text;
static int s_registered;

// The pointers come as plain void* in a fixed order: post, pairs, add real, add text. They are
// told apart by position alone, so a change of order on either side would compile and then call
// the wrong function. Registering again replaces all four.
void native_RegisterCallbacks(void* post, void* pairs, void* add_real, void* add_text)
{
    s_post = (post_event_fn)post;
    s_pairs = (map_from_pairs_fn)pairs;
    s_add_real = (add_real_fn)add_real;
    s_add_text = (add_text_fn)add_text;
    ++s_registered;
}
// Tells how often the callbacks were handed over since the library was loaded, so a test can tell
// one registration from none or several.
double native_callbacks_registered(void) { return (double)s_registered; }

/* A map {source, value, twice, note} posted as event 70; "value" given again is ignored. */
static void post_map(const char* source, double value)
{
    // A variadic call converts nothing to the expected type, so the unused double must be written
    // 0.0 and the unused text as a typed null pointer; a bare 0 would go over as an int.
    int map = s_pairs(2, "source", 0.0, source, "value", value, (const char*)0);
    s_add_real(map, "twice", value * 2);
    s_add_text(map, "note", "from the library");
    // Comes after "value" was already set by the pairs call, so if adding replaced an entry the
    // event would carry -1 instead of the value given.
    s_add_real(map, "value", -1);
    // Posted last, when the map has all its entries; the library does not touch the map after
    // this.
    s_post(map, 70);
}
// Posts from the thread the call came in on. With 3 the map holds source "call", value 3, twice 6
// and the note. The 0 returned says nothing about the post itself.
double native_post_now(double value)
{
    post_map("call", value);
    return 0;
}

// There is one handle and one post count, so a started thread has to be joined before the next
// start; otherwise the first handle is lost.
static pthread_t s_thread;
static int s_thread_posts;
static void* thread_main(void* unused)
{
    (void)unused;
    // Values count up from 0, so starting with 3 posts 0, 1 and 2, with 0, 2 and 4 as "twice". The
    // rising values let a receiver check that no post is missing or out of order.
    for (int i = 0; i < s_thread_posts; ++i) post_map("thread", i);
    return 0;
}
double native_thread_start(double posts)
{
    // Set before the thread is created, so the new thread sees the count. The real is cut to a
    // whole number, 2.9 to 2, and zero or less starts a thread that posts nothing.
    s_thread_posts = (int)posts;
    return pthread_create(&s_thread, 0, thread_main, 0) == 0 ? 1 : 0;
}
// Waits until the thread has made all its posts, so after a 1 every post call has returned. It
// needs a thread that was started and has not been joined yet.
double native_thread_join(void) { return pthread_join(s_thread, 0) == 0 ? 1 : 0; }

/* A trace of init and final calls, for the extension tests. */
static char s_trace[1024];
static void trace_add(const char* word)
{
    // The 2 is for the semicolon and the terminator: "init" in an empty trace needs 4 + 2 = 6
    // bytes. A word that does not fit is left out whole, so the trace never ends in half a word.
    if (strlen(s_trace) + strlen(word) + 2 < sizeof s_trace) {
        strcat(s_trace, word);
        strcat(s_trace, ";");
    }
}
// Init and final append to the same trace, so their order can be read from it: one of each in turn
// gives "init;final;".
double native_trace_init(void) { trace_add("init"); return 0; }
double native_trace_final(void) { trace_add("final"); return 0; }
double native_trace_word(const char* word) { trace_add(word); return 0; }
// Hands out the live buffer and not a copy, so later words, or a clear, show through a pointer
// kept from here.
const char* native_trace_text(void) { return s_trace; }
// Ending the text at its first byte is enough, since trace_add finds the place to write by the
// terminator.
double native_trace_clear(void) { s_trace[0] = 0; return 0; }

/* The window and device handles a game hands over, checked against the program's own SDL (found
   in the process, not linked): "window" when the first names the window of the current OpenGL
   context, "context" when the second is that context, each followed by ";" or "?". */
static char s_handles[64];
const char* native_handles_check(const char* window, const char* context)
{
    // Looking the functions up in the whole process reaches the SDL the program itself uses. Where
    // SDL is not loaded the lookup gives null, which the checks below allow for.
    void* (*current_window)(void) = (void* (*)(void))dlsym(RTLD_DEFAULT, "SDL_GL_GetCurrentWindow");
    void* (*current_context)(void) = (void* (*)(void))dlsym(RTLD_DEFAULT, "SDL_GL_GetCurrentContext");
    // Each test stops at the first null, so a missing function is not called and a null handle
    // never matches, even when there is no current window or context. Both matching gives "window;
    // context;", a wrong window alone "window? context;".
    snprintf(s_handles, sizeof s_handles, "window%s context%s",
             current_window && window && (const void*)window == current_window() ? ";" : "?",
             current_context && context && (const void*)context == current_context() ? ";" : "?");
    return s_handles;
}

/* Reports an item of the game this platform does not support as soon as it is handed the
   program's callbacks (at definition, while the game loads). */
void native_report_RegisterCallbacks(void* post, void* pairs, void* add_real, void* add_text, void* report)
{
    (void)post, (void)pairs, (void)add_real, (void)add_text;
    ((void (*)(const char*))report)("a feature of another platform");
}

/* SDL's running subsystems, asked through the program's own SDL (looked up in the process):
   SDL_WasInit(0), the bit mask of every subsystem that runs; -1 when SDL is not in the process. */
static double sdl_running(void)
{
    unsigned (*was_init)(unsigned) = (unsigned (*)(unsigned))dlsym(RTLD_DEFAULT, "SDL_WasInit");
    // The mask is 0 when SDL is present but nothing runs, so -1 stays free to mean that SDL is
    // absent.
    return was_init ? (double)was_init(0) : -1.0;
}

// The exported way to the same reading that the unload function takes, so a value asked for during
// the run can be compared with the one printed at the end.
double native_sdl_running(void) { return sdl_running(); }

/* When the environment asks for it, prints the subsystems still running as the library is
   unloaded, which the player does last in its shut-down. */
__attribute__((destructor)) static void sdl_running_at_unload(void)
{
    // Only the presence of the variable counts, so an empty value turns the printing on too.
    // Without it, unloading prints nothing.
    if (!getenv("NATIVE_TEST_SDL_AT_UNLOAD")) return;
    // Prints the mask as a whole number, so 32 gives "sdl at unload 32", and -1 when SDL can no
    // longer be found in the process.
    printf("sdl at unload %.0f\n", sdl_running());
    // Output to a pipe is buffered, so the line is pushed out at once instead of relying on a
    // later flush while the process shuts down.
    fflush(stdout);
}
