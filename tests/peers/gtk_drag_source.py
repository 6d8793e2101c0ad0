"""A GTK 3 window whose button drags one file as text/uri-list, as desktop
file managers do: an XDND source that is not ours. Run with Debian's
/usr/bin/python3:  gtk_drag_source.py URI X Y
Prints "ready" when its window is shown and "end" when a drag ends; quits
after 60 s at the latest."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uri, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

window = Gtk.Window(title="drag source")
window.set_default_size(160, 80)
window.move(x, y)
button = Gtk.Button(label="drag me")
window.add(button)
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                       Gdk.DragAction.COPY)


def on_get(widget, context, data, info, time):
    data.set_uris([uri])


def on_end(widget, context):
    print("end", flush=True)


def on_mapped(widget, event):
    print("ready", flush=True)
    return False


button.connect("drag-data-get", on_get)
button.connect("drag-end", on_end)
window.connect("map-event", on_mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
GLib.timeout_add_seconds(60, Gtk.main_quit)
Gtk.main()
