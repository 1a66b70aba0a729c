/* The routine at camera_set_viewer's entry in the fallback tests' image, where camera_init's last
 * call goes (GCC makes it a tail jump, which the trace follows into this code as part of
 * camera_init). The tests only need a routine there that returns to camera_init's caller; what
 * the game's routine does with the id is not read. */
struct camera;
void camera_set_viewer(struct camera* c, unsigned id) {
    (void)c;
    (void)id;
}
