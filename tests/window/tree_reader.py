#!/usr/bin/python3
"""An accessibility client that reads the program's whole tree again and again, as a screen
reader or a testing tool does, and reads every object that a children-changed event names.

    tree_reader.py PID

Runs until ended by a signal; prints how many passes and events it read."""

import signal
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

PAUSE_S = 0.1

stopped = False
passes = 0
events = 0


def stop(*_):
    global stopped
    stopped = True


def app_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(i)
        try:
            if child is not None and child.get_process_id() == pid:
                return child
        except Exception:
            continue
    return None


def read(node):
    """What a reader asks of each object: role, name, description, states, its children."""
    node.get_role_name()
    node.get_name()
    node.get_description()
    node.get_state_set()
    node.get_index_in_parent()
    node.get_attributes()
    node.get_parent()
    for relation in node.get_relation_set() or []:
        for i in range(relation.get_n_targets()):
            relation.get_target(i)
    if node.get_component_iface() is not None:
        node.get_extents(Atspi.CoordType.SCREEN)
    return [node.get_child_at_index(i) for i in range(node.get_child_count())]


def walk(root):
    root.clear_cache()
    stack = [root]
    while stack and not stopped:
        node = stack.pop()
        try:
            stack.extend(c for c in read(node) if c is not None)
        except Exception:  # an object that went away while read
            pass


def on_event(event):
    global events
    events += 1
    try:
        child = event.any_data
        if isinstance(child, Atspi.Accessible):
            read(child)
        read(event.source)
    except Exception:
        pass


def main():
    global passes
    pid = int(sys.argv[1])
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    Atspi.set_timeout(20000, 30000)
    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:children-changed", "object:state-changed", "object:property-change", "focus:"):
        listener.register(kind)
    context = GLib.MainContext.default()
    while not stopped:
        while context.iteration(False):
            pass
        root = app_of(pid)
        if root is not None:
            walk(root)
            passes += 1
        time.sleep(PAUSE_S)
    print(f"tree reader: {passes} passes, {events} events", flush=True)


if __name__ == "__main__":
    main()
