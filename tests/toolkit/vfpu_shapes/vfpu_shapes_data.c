/* The table vfpu_shapes.c's set-up files in its body. */
const unsigned vs_table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
