/* Sets a small variable of small_data.c from another file, built with -G 0: the code reaches it
 * through its full address (lui and the low half), not through gp. */
#ifndef IMAGE_RULES_VALUES_ONLY
extern float sd_mode_scale;
void sd_mode_set(int fast) { sd_mode_scale = fast ? 3.0f : 1.0f; }
#endif
