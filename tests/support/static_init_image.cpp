#include "tests/support/static_init_image.h"
#include "game/gameplay/entries.h"

void static_init_image_values_put() {
    const GuestVar<float>* const values[] = {&entry::camera_file_point_a, &entry::camera_file_point_b};
    // Only where the start-up left the mark of a value not known: a value the start-up writes is
    // the program's own.
    for (const GuestVar<float>* v : values)
        if (rd32(v->addr) == GUEST_UNKNOWN_WORD) v->set(1.0f);
}
