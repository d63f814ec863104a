// tests/net/native_test_library.c: functions the native-call tests define and call: weighted sums
// of 0 to 16 doubles (each argument counts with its position, so order mistakes show) and text
// functions.
#include <string.h>

double native_sum_0(void) { return 0.25 + 0; }
double native_sum_1(double a0) { return 1.25 + 1 * a0; }
double native_sum_2(double a0, double a1) { return 2.25 + 1 * a0 + 2 * a1; }
double native_sum_3(double a0, double a1, double a2) { return 3.25 + 1 * a0 + 2 * a1 + 3 * a2; }
double native_sum_4(double a0, double a1, double a2, double a3) { return 4.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3; }
double native_sum_5(double a0, double a1, double a2, double a3, double a4) { return 5.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4; }
double native_sum_6(double a0, double a1, double a2, double a3, double a4, double a5) { return 6.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5; }
double native_sum_7(double a0, double a1, double a2, double a3, double a4, double a5, double a6) { return 7.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6; }
double native_sum_8(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) { return 8.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7; }
double native_sum_9(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8) { return 9.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8; }
double native_sum_10(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9) { return 10.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9; }
double native_sum_11(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10) { return 11.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10; }
double native_sum_12(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11) { return 12.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11; }
double native_sum_13(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12) { return 13.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12; }
double native_sum_14(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13) { return 14.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13; }
double native_sum_15(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14) { return 15.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14; }
double native_sum_16(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15) { return 16.25 + 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14 + 16 * a15; }

/* Bytes in a text, as a double. */
double native_text_bytes(const char* text) { return (double)strlen(text); }

/* Text, real, text: the two texts joined when the real is positive, else the second. */
static char s_joined[512];
const char* native_text_join(const char* a, double b, const char* c)
{
    s_joined[0] = 0;
    if (b > 0) strncat(s_joined, a, 255);
    strncat(s_joined, c, 255);
    return s_joined;
}

/* Counts calls, so a test can tell that nothing was called. */
static int s_calls;
double native_count_call(void) { return (double)++s_calls; }
double native_calls(void) { return (double)s_calls; }
/* A text and two reals: the text's bytes times the first plus the second. */
double native_text_scaled(const char* text, double times, double plus) { return (double)strlen(text) * times + plus; }
