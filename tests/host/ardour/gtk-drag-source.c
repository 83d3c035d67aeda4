/* A file offered for dragging the way a GTK 3 file manager offers it: one label in a small
   window that drags as text/uri-list with the file's URI. Every step of the drag is printed:
   the X window GTK offers the drag to and its answers, each request for the data (with the
   window that asked) and the end, so that the check can tell which program took the drop.

   Usage: gtk-drag-source FILE X Y
   Places its window at X,Y, prints "ready WINDOW_ID" once shown and quits one second after a
   drag ends. Exit status: 0 when the target took the data and the drop, 1 when it did not. */
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static gchar* fileUri;
static Window lastDestination = None;
static gboolean dataRequested = FALSE;
static gboolean dropFailed = FALSE;
static guint watchSource = 0;

static void report(const char* format, ...) G_GNUC_PRINTF(1, 2);
static void report(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    putchar('\n');
    fflush(stdout);
}

static const char* failureName(GtkDragResult result)
{
    switch (result)
    {
        case GTK_DRAG_RESULT_NO_TARGET: return "no target took it";
        case GTK_DRAG_RESULT_USER_CANCELLED: return "cancelled";
        case GTK_DRAG_RESULT_TIMEOUT_EXPIRED: return "the target did not answer in time";
        case GTK_DRAG_RESULT_GRAB_BROKEN: return "pointer grab broken";
        case GTK_DRAG_RESULT_ERROR: return "error";
        default: return "success";
    }
}

static Window destinationOf(GdkDragContext* context)
{
    GdkWindow* destination = gdk_drag_context_get_dest_window(context);
    return destination != NULL ? gdk_x11_window_get_xid(destination) : None;
}

static gchar* atomName(Atom atom)
{
    if (atom == None)
        return g_strdup("None");
    char* name = XGetAtomName(gdk_x11_get_default_xdisplay(), atom);
    gchar* copy = g_strdup(name != NULL ? name : "?");
    if (name != NULL)
        XFree(name);
    return copy;
}

/* Sees each request for the data before GTK answers it, with the window that asks. (GTK keeps
   the XdndStatus and XdndFinished messages to itself.) */
static GdkFilterReturn watchRequests(GdkXEvent* raw, GdkEvent* event, gpointer data)
{
    (void) event;
    (void) data;
    const XEvent* x = raw;
    Display* display = gdk_x11_get_default_xdisplay();
    if (x->type == SelectionRequest && x->xselectionrequest.selection == XInternAtom(display, "XdndSelection", False))
    {
        gchar* name = atomName(x->xselectionrequest.target);
        report("data requested as %s by 0x%lx", name, x->xselectionrequest.requestor);
        g_free(name);
    }
    return GDK_FILTER_CONTINUE;
}

static const char* actionName(GdkDragAction action)
{
    if (action == 0)
        return "refuses";
    switch (action)
    {
        case GDK_ACTION_COPY: return "accepts, action copy";
        case GDK_ACTION_MOVE: return "accepts, action move";
        case GDK_ACTION_LINK: return "accepts, action link";
        case GDK_ACTION_PRIVATE: return "accepts, action private";
        default: return "accepts, another action";
    }
}

/* GTK tells a drag source nothing while the pointer moves, so the window it offers the drag to
   and that window's last answer are sampled while the drag lasts. */
static gboolean reportDestination(gpointer data)
{
    static GdkDragAction lastAction = 0;
    const Window destination = destinationOf(data);
    const GdkDragAction action = gdk_drag_context_get_selected_action(data);
    if (destination != lastDestination)
    {
        report("offered to 0x%lx", destination);
        lastAction = (GdkDragAction) -1;
    }
    if (destination != None && action != lastAction)
        report("status from 0x%lx: %s", destination, actionName(action));
    lastDestination = destination;
    lastAction = action;
    return G_SOURCE_CONTINUE;
}

static void dragBegan(GtkWidget* widget, GdkDragContext* context, gpointer data)
{
    (void) widget;
    (void) data;
    report("drag began, offering %s", fileUri);
    watchSource = g_timeout_add(10, reportDestination, context);
}

static void dataWanted(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection, guint info,
                       guint time, gpointer data)
{
    (void) widget;
    (void) context;
    (void) info;
    (void) time;
    (void) data;
    gchar* uris[] = { fileUri, NULL };
    gtk_selection_data_set_uris(selection, uris);
    dataRequested = TRUE;
}

static gboolean dragFailed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result, gpointer data)
{
    (void) widget;
    (void) data;
    report("drag failed over 0x%lx: %s", destinationOf(context), failureName(result));
    dropFailed = TRUE;
    return TRUE; /* no snap-back animation */
}

static gboolean quit(gpointer data)
{
    (void) data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

static void dragEnded(GtkWidget* widget, GdkDragContext* context, gpointer data)
{
    (void) widget;
    (void) context;
    (void) data;
    if (watchSource != 0)
        g_source_remove(watchSource);
    watchSource = 0;
    if (dataRequested && ! dropFailed)
        report("drop finished by 0x%lx", lastDestination);
    else
        report("drag ended over 0x%lx without a drop", lastDestination);
    g_timeout_add(1000, quit, NULL);
}

static gboolean printReady(GtkWidget* window, GdkEvent* event, gpointer data)
{
    (void) event;
    (void) data;
    report("ready 0x%lx", gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    return FALSE;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    if (argc != 4)
    {
        fprintf(stderr, "usage: gtk-drag-source FILE X Y\n");
        return 2;
    }
    GError* error = NULL;
    gchar* path = g_canonicalize_filename(argv[1], NULL);
    fileUri = g_filename_to_uri(path, NULL, &error);
    if (fileUri == NULL)
    {
        fprintf(stderr, "gtk-drag-source: %s\n", error->message);
        return 2;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "GTK drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 260, 120);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));

    gchar* label = g_strdup_printf("Drag me:\n%s", g_path_get_basename(path));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new(label));
    gtk_container_add(GTK_CONTAINER(window), box);

    static const GtkTargetEntry uriList = { "text/uri-list", GTK_TARGET_OTHER_APP, 0 };
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-begin", G_CALLBACK(dragBegan), NULL);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(dataWanted), NULL);
    g_signal_connect(box, "drag-failed", G_CALLBACK(dragFailed), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(dragEnded), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(printReady), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gdk_window_add_filter(NULL, watchRequests, NULL);

    gtk_widget_show_all(window);
    gtk_main();
    return dataRequested && ! dropFailed ? 0 : 1;
}
