#!/usr/bin/env python3
"""E Stop over the dialogs that can be open while the machine moves, in the real window.

Started by estop_reach.sh inside a private D-Bus session and a virtual X server: runs the
program on its simulated controller, finds the widgets by their accessible names (AT-SPI),
opens each dialog as an operator would, clicks E Stop with the mouse (xdotool) or presses the
E Stop key, and checks that the controller received the stop and the panel shows the latch.
Then releases E Stop, closes the dialog and goes on to the next one.
"""
import os
import subprocess
import sys
import time

import pyatspi

VORN, OUT = sys.argv[1], sys.argv[2]
TRANSCRIPT = os.path.join(OUT, "transcript.txt")


def poll(what, find, seconds=20.0):
    """Calls find() until it gives something; fails the test naming `what` after `seconds`."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            found = find()
        except Exception:  # a window going away while it is walked
            found = None
        if found:
            return found
        time.sleep(0.05)
    sys.exit(f"FAIL: {what} did not appear within {seconds:.0f} s")


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "vorn":
            return app
    return None


def named(root, name, role=None):
    for node in walk(root):
        if node.name == name and (role is None or node.getRole() == role):
            return node
    return None


def window_named(app, title):
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is not None and window.name == title and window.getState().contains(
                pyatspi.STATE_SHOWING):
            return window
    return None


def showing_windows(app):
    windows = (app.getChildAtIndex(i) for i in range(app.childCount))
    return [w for w in windows
            if w is not None and w.getState().contains(pyatspi.STATE_SHOWING)]


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def click(node, button=1):
    x, y = centre(node)
    xdo("mousemove", str(x), str(y), "click", str(button))


def transcript_now():
    """The transcript as the program writes it: beside its final name until the program ends."""
    if os.path.exists(TRANSCRIPT):
        return TRANSCRIPT
    partial = [os.path.join(OUT, n) for n in os.listdir(OUT)
               if n.startswith(os.path.basename(TRANSCRIPT) + ".partial")]
    return partial[0] if partial else None


def stops_sent():
    with open(transcript_now(), encoding="utf-8", errors="replace") as f:
        return sum(1 for line in f if "ST;CAS;CST" in line or line.strip().endswith("CST"))


def message_line(app):
    # The message line is a label: its accessible name is its text.
    for node in walk(app):
        if node.getRole() == pyatspi.ROLE_LABEL and node.name.startswith("E Stop "):
            return node.name
    return ""


def main():
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
               XDG_CONFIG_HOME=os.path.join(OUT, "config"))
    env.pop("QT_QPA_PLATFORM", None)
    program = subprocess.Popen(
        [VORN, "--pulse-port", "none", "--settings", os.path.join(OUT, "vorn.settings"),
         "--log-dir", os.path.join(OUT, "log"), "--transcript", TRANSCRIPT], env=env)
    try:
        app = poll("the vorn application on the accessibility bus", application)
        main_window = poll("the main window",
                           lambda: next((w for w in (app.getChildAtIndex(i)
                                                     for i in range(app.childCount))
                                         if w is not None and w.name.startswith("vorn")), None))
        e_stop = poll("the E Stop button", lambda: named(main_window, "E Stop"))
        readout = poll("the X position readout", lambda: named(main_window, "X position"))
        poll("the controller's start-up in the transcript",
             lambda: transcript_now() and os.path.getsize(transcript_now()) > 0)

        def zero_axis():
            # Found afresh: the window may have laid its readouts out again since.
            click(poll("the X position readout", lambda: named(main_window, "X position")), 3)
            return "Zero Axis"

        def file_open():
            # Focus on the main window through a caption: a click elsewhere on the panel may
            # land on a button (the panel's middle is "Options...", whose window then covers
            # the readouts).
            click(poll("the Laser caption", lambda: named(main_window, "Laser",
                                                          pyatspi.ROLE_LABEL)), 1)
            xdo("key", "--clearmodifiers", "ctrl+o")
            return "Open"

        # Each dialog by mouse and by key, File > Open between them: whatever a dialog leaves
        # behind (a grab, a disabled window, a stray window) shows in the next one.
        cases = [("Zero Axis, mouse", zero_axis, "mouse"),
                 ("File > Open, mouse", file_open, "mouse"),
                 ("Zero Axis, E Stop key", zero_axis, "key"),
                 ("File > Open, E Stop key", file_open, "key"),
                 ("Zero Axis after File > Open, mouse", zero_axis, "mouse")]
        for name, open_dialog, how in cases:
            title = open_dialog()
            dialog = poll(f"the {title} dialog ({name})", lambda: window_named(app, title))
            before = stops_sent()
            if how == "mouse":
                click(e_stop)
            else:
                xdo("key", "F1")
            poll(f"ST sent to the controller ({name})", lambda: stops_sent() > before)
            poll(f"the E Stop latch shown ({name})",
                 lambda: e_stop.getState().contains(pyatspi.STATE_CHECKED) or
                 message_line(app).startswith("E Stop pressed"))
            print(f"ok: {name}: the stop went out with the dialog open")
            # Release, close the dialog, and wait for it to go.
            click(e_stop)
            poll(f"the E Stop release ({name})",
                 lambda: message_line(app).startswith("E Stop released"))
            dialog_window = window_named(app, title)
            if dialog_window is not None:
                click(dialog_window, 1)
                xdo("key", "Escape")
            poll(f"the {title} dialog closed ({name})",
                 lambda: window_named(app, title) is None)
            others = [w for w in showing_windows(app) if w.name != main_window.name]
            if others:
                sys.exit(f"FAIL: after {name} other windows stay open: "
                         f"{[w.name for w in others]}")
        print("PASS")
    finally:
        program.terminate()
        try:
            program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            program.kill()


if __name__ == "__main__":
    main()
