// The pointer's buttons as the real desktop reports them, on a real X server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/gtk/GtkScreens.h"

namespace {

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Lets GDK take in every event X has sent so far.
void settle() {
    XSync(xdisplay(), False);
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// What X itself says of the logical buttons, in the bits the platform uses.
uint32_t buttonsFromX() {
    Window root, child;
    int rootX, rootY, x, y;
    unsigned mask = 0;
    XQueryPointer(xdisplay(), DefaultRootWindow(xdisplay()), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return ((mask & Button1Mask) ? 1u : 0u) | ((mask & Button3Mask) ? 2u : 0u) | ((mask & Button2Mask) ? 4u : 0u);
}

void physical(unsigned button, bool press) {
    XTestFakeButtonEvent(xdisplay(), button, press, CurrentTime);
    settle();
}

class X11Pointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!gtk_init_check(nullptr, nullptr) || !GDK_IS_X11_DISPLAY(gdk_display_get_default()))
            GTEST_SKIP() << "no X display";
        settle();
    }
    qv::gtk::GtkScreens screens;
};

TEST_F(X11Pointer, PressedButtonsFollowThePointerWhateverWindowHasIt) {
    struct Step {
        unsigned button;
        bool press;
        uint32_t pressed; // left 1, right 2, middle 4
    };
    const Step steps[] = {
        {1, true, 1}, {3, true, 3}, {2, true, 7}, {1, false, 6}, {2, false, 2}, {3, false, 0},
        {4, true, 0}, {4, false, 0}, // a wheel step is no held button
    };
    EXPECT_EQ(screens.pressedMouseButtons(), 0u);
    for (const Step& step : steps) {
        physical(step.button, step.press);
        ASSERT_EQ(buttonsFromX(), step.pressed) << "X disagrees with the test's own steps";
        EXPECT_EQ(screens.pressedMouseButtons(), step.pressed)
            << "after " << (step.press ? "pressing " : "releasing ") << step.button;
    }
}

TEST_F(X11Pointer, ALeftHandedPointerReportsTheButtonsItMeans) {
    EXPECT_EQ(screens.pressedMouseButtons(), 0u); // watching from here on
    unsigned char map[256];
    int count = XGetPointerMapping(xdisplay(), map, sizeof map);
    ASSERT_GE(count, 3);
    std::vector<unsigned char> swapped(map, map + count);
    std::swap(swapped[0], swapped[2]);
    ASSERT_EQ(XSetPointerMapping(xdisplay(), swapped.data(), count), MappingSuccess);
    settle();
    physical(1, true);
    EXPECT_EQ(buttonsFromX(), 2u);
    EXPECT_EQ(screens.pressedMouseButtons(), 2u);
    physical(1, false);
    EXPECT_EQ(screens.pressedMouseButtons(), 0u);
    XSetPointerMapping(xdisplay(), map, count);
    settle();
    physical(1, true);
    EXPECT_EQ(screens.pressedMouseButtons(), 1u);
    physical(1, false);
}

} // namespace
