/* A small global reached through gp (built with -G 8) and the routine that writes it. */
#ifndef IMAGE_RULES_VALUES_ONLY
int glob_near = 7;
void glob_near_set(int v) { glob_near = v; }
#endif
