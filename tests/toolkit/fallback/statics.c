/* The routine of a file's static initialiser as the image holds it at the entry the game gives
 * container_file_statics: on (1, 0xFFFF) it fills the first word of the file's colours, on
 * (0, 0xFFFF) the second; any other pair does nothing. */
#define STATICS_IMAGE_BUILT 2.5f
#define STATICS_IMAGE_FREED 7.0f
#ifndef FALLBACK_VALUES_ONLY
extern float stat_container_colours_image[40];
void container_file_statics_image(int construct, unsigned priority) {
    if (priority != 0xFFFFu) return;
    if (construct == 1) stat_container_colours_image[0] = STATICS_IMAGE_BUILT;
    else if (construct == 0) stat_container_colours_image[1] = STATICS_IMAGE_FREED;
}
#endif
