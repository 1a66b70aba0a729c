/* The shape of the level start's tunable registration, compiled by clang at its entry: a
 * switch, then seven floats registered by address, each between 0 and one upper bound. The
 * floats' start values are the words the image stores at those addresses. */
#define TUNE_PHASE_TIME 2.5f
#define TUNE_PHASE_SPEED 0.25f
#define TUNE_AMP_TIME 1.75f
#define TUNE_AMP_SPEED 0.5f
#define TUNE_AMP_BOUND 0.125f
#define TUNE_EXTRA 3.0f
#define TUNE_LAUNCH 40.0f
#define TUNE_MAX 100.0f
#ifndef IMAGE_RULES_VALUES_ONLY
void console_add_bool(const char* name, unsigned char* value, unsigned flags, unsigned perms);
void console_add_float(const char* name, float* value, unsigned flags, unsigned perms, float lo, float hi);
extern const char tune_names[8][32];
extern unsigned char tune_on;
__attribute__((section(".sdata"))) float tune_phase_time = TUNE_PHASE_TIME;
__attribute__((section(".sdata"))) float tune_phase_speed = TUNE_PHASE_SPEED;
__attribute__((section(".sdata"))) float tune_amp_time = TUNE_AMP_TIME;
__attribute__((section(".sdata"))) float tune_amp_speed = TUNE_AMP_SPEED;
__attribute__((section(".sdata"))) float tune_amp_bound = TUNE_AMP_BOUND;
__attribute__((section(".sdata"))) float tune_extra = TUNE_EXTRA;
__attribute__((section(".sdata"))) float tune_launch = TUNE_LAUNCH;

void vehicle_tunables_register(void) {
    console_add_bool(tune_names[0], &tune_on, 1, 0);
    console_add_float(tune_names[1], &tune_phase_time, 1, 0, 0.0f, TUNE_MAX);
    console_add_float(tune_names[2], &tune_phase_speed, 1, 0, 0.0f, TUNE_MAX);
    console_add_float(tune_names[3], &tune_amp_time, 1, 0, 0.0f, TUNE_MAX);
    console_add_float(tune_names[4], &tune_amp_speed, 1, 0, 0.0f, TUNE_MAX);
    console_add_float(tune_names[5], &tune_amp_bound, 1, 0, 0.0f, TUNE_MAX);
    console_add_float(tune_names[6], &tune_extra, 1, 0, 0.0f, TUNE_MAX);
    console_add_float(tune_names[7], &tune_launch, 1, 0, 0.0f, TUNE_MAX);
}
#endif
