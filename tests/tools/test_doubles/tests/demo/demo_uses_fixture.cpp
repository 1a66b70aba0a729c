// Tests on a fixture that ran the initialiser: their writes come after the real start-up.
#include "tests/demo/demo_fixture.h"
TEST_F(DemoFixture, AfterTheStartUp) { set(entry::demo_list, dlist::first, NODE); }
