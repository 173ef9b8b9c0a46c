"""Stand-ins for the desktop's services on the test's private session bus.

  desktop_services.py notifications RECORD [--hang]
      org.freedesktop.Notifications: each Notify call is written to RECORD as
      a JSON line; with --hang it is recorded and never answered.
  desktop_services.py watcher RECORD
      org.kde.StatusNotifierWatcher: each registered item is written to RECORD.

Prints "ready" once the name is owned. Runs under Debian's python3 (python3-gi).
"""

import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS = """<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>"""

WATCHER = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


def main():
    kind, record = sys.argv[1], sys.argv[2]
    hang = "--hang" in sys.argv
    loop = GLib.MainLoop()
    held = []  # invocations a hung service never answers
    items = []

    def write(entry):
        with open(record, "a") as handle:
            handle.write(json.dumps(entry) + "\n")

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            if hang:
                held.append(invocation)
                return
            invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("stand-in", "quorvia-tests", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            write({"app": app, "replaces": replaces, "icon": icon, "summary": summary, "body": body,
                   "actions": actions, "hints": {k: v for k, v in hints.items()}, "timeout": timeout})
            if hang:
                held.append(invocation)
                return
            invocation.return_value(GLib.Variant("(u)", (len(held) + 1,)))
        elif method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            items.append(service)
            write({"sender": sender, "service": service})
            invocation.return_value(None)
        else:
            invocation.return_value(None)

    def on_property(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    xml, name, path = ((NOTIFICATIONS, "org.freedesktop.Notifications", "/org/freedesktop/Notifications")
                       if kind == "notifications" else
                       (WATCHER, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher"))
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    bus.register_object(path, info, on_call, on_property if kind == "watcher" else None, None)

    def acquired(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
