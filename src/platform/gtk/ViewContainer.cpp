/*
 * Defines a GtkFixed subclass that asks for no size of its own. When it is allocated, it gives
 * each visible child the rectangle that viewContainerPlace stored on that child as object data. A
 * child with no stored rectangle fills the container. Storing a rectangle queues a resize on the
 * parent, so the next allocation pass applies it.
 */
#include "platform/gtk/NativeView.h"

#include <algorithm>

namespace qv::gtk {

namespace {

struct Placement {
    int x, y, width, height;
};

const char* kPlacementKey = "qv-placement";

struct QVViewContainer {
    GtkFixed parent;
};
struct QVViewContainerClass {
    GtkFixedClass parentClass;
};

G_DEFINE_TYPE(QVViewContainer, qv_view_container, GTK_TYPE_FIXED)

void preferredNothing(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = 0;
    *natural = 0;
}

// Stored rectangles are relative to the container. When the container has no GdkWindow of its own,
// children are allocated in the coordinates of the enclosing window, so the container's own x and
// y are added.
void allocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    if (gtk_widget_get_has_window(widget) && gtk_widget_get_realized(widget))
        gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y, allocation->width,
                               allocation->height);
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item; item = item->next) {
        GtkWidget* child = GTK_WIDGET(item->data);
        if (!gtk_widget_get_visible(child)) continue;
        auto* placement = static_cast<Placement*>(g_object_get_data(G_OBJECT(child), kPlacementKey));
        Placement p = placement ? *placement : Placement{0, 0, allocation->width, allocation->height};
        GtkRequisition minimum;
        gtk_widget_get_preferred_size(child, &minimum, nullptr); // GTK wants it asked before allocation
        // Sizes are clamped to at least 1, so a placement of 0 by 0 still gives GTK a valid
        // allocation.
        GtkAllocation childAllocation{p.x, p.y, std::max(p.width, 1), std::max(p.height, 1)};
        if (!gtk_widget_get_has_window(widget)) {
            childAllocation.x += allocation->x;
            childAllocation.y += allocation->y;
        }
        gtk_widget_size_allocate(child, &childAllocation);
    }
    g_list_free(children);
}

void qv_view_container_class_init(QVViewContainerClass* klass) {
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(klass);
    widgetClass->get_preferred_width = preferredNothing;
    widgetClass->get_preferred_height = preferredNothing;
    widgetClass->size_allocate = allocate;
}

void qv_view_container_init(QVViewContainer*) {}

} // namespace

GtkWidget* viewContainerNew() { return GTK_WIDGET(g_object_new(qv_view_container_get_type(), nullptr)); }

bool isViewContainer(GtkWidget* widget) { return G_TYPE_CHECK_INSTANCE_TYPE(widget, qv_view_container_get_type()); }

// The rectangle is copied onto the child and freed when it is replaced or when the child is
// finalized. Placing a child that has no parent yet only stores the rectangle, which takes effect
// once the child is added and allocated.
void viewContainerPlace(GtkWidget* child, int x, int y, int width, int height) {
    auto* placement = new Placement{x, y, width, height};
    g_object_set_data_full(G_OBJECT(child), kPlacementKey, placement, [](gpointer p) { delete static_cast<Placement*>(p); });
    GtkWidget* parent = gtk_widget_get_parent(child);
    if (parent) gtk_widget_queue_resize(parent);
}

} // namespace qv::gtk
