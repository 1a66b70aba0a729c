// Sets a constant a rule finds in the image's code, and reads the other one only.
void demo_unknowns_test() {
    entry::demo_found.set(7u);
    const float f = entry::demo_unknown.get();
    (void)f;
}
