/* The level start's tunable registration at its entry, built by clang, with the eight console
 * names laid out as a compiler lays out short string constants: one after the other, each as long
 * as its text. The fifth and sixth calls hand two places inside one text (the sixth name starts
 * two bytes into the fifth), which no two texts of their own can do. The seventh name runs for 40
 * characters, beyond its 32 bytes of room, and the eighth starts 36 bytes into it. */
/* The offsets of the names in the text below. */
#define NAME_ON 0          /* "tuning_on" */
#define NAME_PHASE_TIME 10 /* "phase_time" */
#define NAME_PHASE_SPEED 21 /* "phase_speed" */
#define NAME_AMP_TIME 33   /* "amp_time" */
#define NAME_AMP_SPEED 42  /* "amp_speed" */
#define NAME_AMP_BOUND 44  /* two bytes into "amp_speed" */
#define NAME_EXTRA 52      /* 40 characters */
#define NAME_LAUNCH 88     /* 36 bytes into them */
const char tune_text[] = "tuning_on\0phase_time\0phase_speed\0amp_time\0amp_speed\0"
                         "extra_sway_of_the_vehicle_while_it_turns";
#ifndef TEXT_ROWS_NAMES_ONLY
void console_add_bool(const char* name, unsigned char* value, unsigned flags, unsigned perms);
void console_add_float(const char* name, float* value, unsigned flags, unsigned perms, float lo, float hi);
extern unsigned char tune_on;

__attribute__((section(".sdata"))) float tune_phase_time = 2.5f;
__attribute__((section(".sdata"))) float tune_phase_speed = 0.25f;
__attribute__((section(".sdata"))) float tune_amp_time = 1.75f;
__attribute__((section(".sdata"))) float tune_amp_speed = 0.5f;
__attribute__((section(".sdata"))) float tune_amp_bound = 0.125f;
__attribute__((section(".sdata"))) float tune_extra = 3.0f;
__attribute__((section(".sdata"))) float tune_launch = 40.0f;

void vehicle_tunables_register(void) {
    console_add_bool(tune_text + NAME_ON, &tune_on, 1, 0);
    console_add_float(tune_text + NAME_PHASE_TIME, &tune_phase_time, 1, 0, 0.0f, 100.0f);
    console_add_float(tune_text + NAME_PHASE_SPEED, &tune_phase_speed, 1, 0, 0.0f, 100.0f);
    console_add_float(tune_text + NAME_AMP_TIME, &tune_amp_time, 1, 0, 0.0f, 100.0f);
    console_add_float(tune_text + NAME_AMP_SPEED, &tune_amp_speed, 1, 0, 0.0f, 100.0f);
    console_add_float(tune_text + NAME_AMP_BOUND, &tune_amp_bound, 1, 0, 0.0f, 100.0f);
    console_add_float(tune_text + NAME_EXTRA, &tune_extra, 1, 0, 0.0f, 100.0f);
    console_add_float(tune_text + NAME_LAUNCH, &tune_launch, 1, 0, 0.0f, 100.0f);
}
#endif
