/* Three routines of the image in the shape their translations have, each at the entry the image
 * has it: the body rebuild hands the simulation's default velocity and rotation to the body's
 * setters, and the item's and the pickup's constructors hand their simulation parts' class tables
 * to the simulation object's constructor. Built for the PSP's CPU (MIPS II) by make_bytes.sh; the
 * start-up finds where this image keeps the four rows from the addresses handed over. */
struct vec3 {
    float x, y, z;
};
struct body;
void simbody_set_velocity(struct body* b, const struct vec3* v);
void simbody_set_position(struct body* b, const struct vec3* p);
void simbody_set_rotation(struct body* b, const float* m);
struct body* sim_handle_create(unsigned description);
void sim_object_ctor(void* sim, const unsigned* table, int id);

const struct vec3 default_velocity_of_image = {0.25f, -1.5f, 4.0f};
const float default_rotation_of_image[9] = {1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 2.0f};
const unsigned item_sim_table_of_image[2] = {0x08AB0001u, 0x08AB0002u};
const unsigned pickup_sim_table_of_image[2] = {0x08AA0001u, 0x08AA0002u};

struct rebuilt {
    struct body* handle;
    unsigned description;
    struct vec3 at;
};

void replicated_sim_body_rebuild(struct rebuilt* o) {
    struct vec3 at = default_velocity_of_image;
    if (o->handle) at = o->at;
    struct body* h = sim_handle_create(o->description);
    o->handle = h;
    if (!h) return;
    simbody_set_velocity(h, &default_velocity_of_image);
    simbody_set_position(h, &at);
    simbody_set_rotation(h, default_rotation_of_image);
}

void item_ctor(char* item) { sim_object_ctor(item + 16, item_sim_table_of_image, -1); }

void pickup_ctor(char* pickup) { sim_object_ctor(pickup + 16, pickup_sim_table_of_image, -1); }
