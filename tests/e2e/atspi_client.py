#!/usr/bin/python3
# A screen reader's side of the AT-SPI2 bus, for the tests: finds the application of process
# PID on the desktop (waiting up to 10 s) and runs one command a line from standard input,
# answering each with one line of JSON on standard output:
#   tree                    the whole tree: role, name, id (the view's name), states, children
#   find KEY                the object whose name or id is KEY: role, name, states, text, value
#   press KEY               its first action; {"done": bool}
#   set KEY VALUE           sets its value
#   wait KEY STATE [on|off] waits up to 10 s until it has (or lacks) the state; {"done": bool}
#   gone KEY                waits up to 10 s until no object is KEY; {"done": bool}
#   events                  the events heard since the last "events" (type, source, detail)
#   time N                  reads the whole tree N times as a reader does (each object's role,
#                           name, states, extents and what its interfaces hold); the times in ms
#   quit
#   atspi_client.py PID

import json
import sys
import time

import pyatspi
from gi.repository import GLib

heard = []


def on_event(event):
    try:
        source = event.source.name
    except Exception:
        source = None
    heard.append({"type": event.type, "source": source, "detail1": event.detail1,
                  "any": str(event.any_data) if event.any_data is not None else None})


def pump(seconds):
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def application(pid):
    end = time.monotonic() + 10
    while time.monotonic() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass  # an application that has just gone
        pump(0.1)
    return None


def states(obj):
    return sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())


def describe(obj):
    out = {"role": obj.getRoleName(), "name": obj.name, "id": obj.accessibleId,
           "states": states(obj)}
    interfaces = obj.get_interfaces()
    if "Text" in interfaces:
        text = obj.queryText()
        out["text"] = text.getText(0, -1)
    if "Value" in interfaces:
        out["value"] = obj.queryValue().currentValue
    if "Action" in interfaces:
        action = obj.queryAction()
        out["actions"] = [action.getName(i) for i in range(action.nActions)]
    if obj.description:
        out["description"] = obj.description
    return out


def describe_found(obj):
    return describe(obj) if obj is not None else None


def tree(obj):
    out = describe(obj)
    out["children"] = [tree(obj.getChildAtIndex(i)) for i in range(obj.childCount)]
    return out


def read_whole(obj):
    describe(obj)
    if "Component" in obj.get_interfaces():
        obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    for i in range(obj.childCount):
        read_whole(obj.getChildAtIndex(i))


def find(obj, key):
    if obj.name == key or obj.accessibleId == key:
        return obj
    for i in range(obj.childCount):
        found = find(obj.getChildAtIndex(i), key)
        if found is not None:
            return found
    return None


def steady(walk):
    # A walk that meets an object gone meanwhile (the screen changed under it) is walked again.
    for _ in range(20):
        try:
            return walk()
        except GLib.Error:
            pump(0.05)
    return walk()


def eventually(test):
    end = time.monotonic() + 10
    while time.monotonic() < end:
        try:
            if test():
                return True
        except Exception:
            pass
        pump(0.05)
    return False


def main():
    app = application(int(sys.argv[1]))
    if app is None:
        print(json.dumps({"error": "no application of process " + sys.argv[1]}), flush=True)
        return 1
    for kind in ("object:children-changed", "object:state-changed", "object:property-change",
                 "object:text-changed", "object:announcement"):
        pyatspi.Registry.registerEventListener(on_event, kind)
    # A call through the bus after the listeners' match rules: the bus has taken those by the
    # time it answers, so no event sent after "ready" is missed.
    app.childCount
    print(json.dumps({"ready": True}), flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        command, args = words[0], words[1:]
        key = " ".join(args)  # find, press and gone take names with spaces
        try:
            if command == "quit":
                break
            if command == "tree":
                answer = steady(lambda: tree(app))
            elif command == "find":
                answer = steady(lambda: describe_found(find(app, key)))
            elif command == "press":
                found = steady(lambda: find(app, key))
                answer = {"done": bool(found is not None and found.queryAction().doAction(0))}
            elif command == "set":
                found = steady(lambda: find(app, args[0]))
                found.queryValue().currentValue = float(args[1])
                answer = {"done": True}
            elif command == "wait":
                on = len(args) < 3 or args[2] == "on"
                answer = {"done": eventually(
                    lambda: (args[1] in states(find(app, args[0]))) == on)}
            elif command == "gone":
                answer = {"done": eventually(lambda: find(app, key) is None)}
            elif command == "time":
                answer = []
                for _ in range(int(args[0])):
                    start = time.perf_counter()
                    read_whole(app)
                    answer.append(round((time.perf_counter() - start) * 1000, 2))
            elif command == "events":
                pump(0.3)
                answer = list(heard)
                heard.clear()
            else:
                answer = {"error": "unknown command " + command}
        except Exception as e:  # a failed query is the test's to judge
            answer = {"error": repr(e)}
        print(json.dumps(answer), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
