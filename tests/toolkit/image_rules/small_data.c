/* Small variables beside gp (built with -G 8, so the code reaches them through gp) and the
 * routines that read them: one no code writes, one a routine of this file sets, one a routine of
 * small_data_far.c sets through its full address, one whose address goes to the console (which
 * writes it when the user types). Only the first holds a literal. Also subtractions and divisions
 * by constants that the compiler writes as additions and products (x - K as x + -K, x / 2 as
 * x * 0.5). Built for the PSP's CPU (MIPS II) by make_bytes.sh; the values are the tests'. */
#define SD_FIXED 4.0f
#define SD_TUNED 2.5f
#define SD_MODE_SCALE 1.75f
#define SD_HANDED 0.5f
#define SIDES_OFFSET 1.5f
#define SIDES_LEVEL 2.25f
#define SIDES_NUMERATOR 8.0f
#ifndef IMAGE_RULES_VALUES_ONLY
void console_add_float(const unsigned short* name, float* at);
float sd_fixed = SD_FIXED;
float sd_tuned = SD_TUNED;
float sd_mode_scale = SD_MODE_SCALE;
float sd_handed = SD_HANDED;

float sd_use_fixed(float x) { return x * sd_fixed; }
float sd_use_tuned(float x) { return x * sd_tuned; }
void sd_set_tuned(float v) { sd_tuned = v; }
float sd_use_mode(float x) { return x * sd_mode_scale; }
float sd_use_handed(float x) { return x * sd_handed; }
static const unsigned short sd_handed_name[] = {'H', 'a', 'n', 'd', 'e', 'd', 0};
void sd_register(void) { console_add_float(sd_handed_name, &sd_handed); }

/* A level less the second argument, and the first argument less an offset (an addition of -K). */
float sides_shifted(float x, float y) { return (x - SIDES_OFFSET) * (SIDES_LEVEL - y); }
/* A level less the argument: the one subtraction with a constant. */
float sides_level(float x) { return SIDES_LEVEL - x; }
/* Half the first argument (a product by 0.5) beside a constant over the second. */
float sides_halved(float x, float y) { return x / 2.0f + SIDES_NUMERATOR / y; }
#endif
