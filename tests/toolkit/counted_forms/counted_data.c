/* The scale of counted.c's colour fills, kept among the image's constants (its .rodata). */
__attribute__((section(".rodata"))) const float cf_scale = 1.0f / 255.0f;
