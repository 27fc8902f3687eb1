#!/usr/bin/python3
# The first start as a new user meets it: scripts/run.sh with a home of its
# own (no settings yet) on a fresh sample base, with the programs of the
# given build folder, under a virtual display with a window manager and a
# session bus. The program is read as a screen reader reads it (AT-SPI):
#   - the main window comes up with its search window, and no box: the only
#     dialog is "Знакомство с системой" with a tip of the program's own tips
#     file, closed by a click on "Закрыть"; beside it stands the Assistant
#     (the build puts assist.ini and its pictures beside the program), with
#     its balloon;
#   - the module box names a module of the sample base, usable (no "Занят",
#     "Ждем" or "Off-line" after it);
#   - a click on the check box of a document kind in the search card changes
#     the count of the result line to another count above 0;
#   - after the tips the Assistant greets in its balloon; Ctrl+W opens the
#     search wizard, and the balloon beside it shows the wizard's text above
#     a button of ordinary size;
#   - no GTK warning on the program's error output, and no word of a missing
#     morph.dat in its log.
#   first_start_smoke.py BUILD_FOLDER
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def walk(node, out, depth=0):
    """Every accessible under node as (node, role, name)."""
    try:
        out.append((node, node.getRoleName(), node.name or "", depth))
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, out, depth + 1)
    except Exception:  # a window that went away meanwhile
        pass
    return out


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def wait_for(what, seconds, step=0.3):
    until = time.time() + seconds
    while time.time() < until:
        got = what()
        if got:
            return got
        time.sleep(step)
    return None


def click(node):
    """A real click (xdotool) in the middle of the node on the screen."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check=True)
    subprocess.run(["xdotool", "click", "1"], check=True)


def main():
    build = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vlaw-first-start-")
    env = dict(os.environ)
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_DATA_HOME", "data"),
                     ("XDG_RUNTIME_DIR", "run")):
        env[var] = os.path.join(work, sub)
        os.makedirs(env[var], mode=0o700)
    env.update(VLAW_SKIP_SETUP="1", VLAW_BUILD=build, VLAW_SAMPLE=os.path.join(work, "sample"),
               VLAW_SAMPLE_DOCS="40", VLAW_PORT=str(free_port()))
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    out = open(os.path.join(work, "run.out"), "w")
    err = open(os.path.join(work, "run.err"), "w")
    run = subprocess.Popen(["bash", "scripts/run.sh"], cwd=SOURCE, env=env, stdout=out,
                           stderr=err, start_new_session=True)
    failures = []

    def fail(text):
        failures.append(text)
        print("FAILED: " + text)

    try:
        # The main window, up with its search window's count.
        def up():
            app = application("vlaw")
            if app is None:
                return None
            nodes = walk(app, [])
            if any(n[2].startswith("Запросу соответствует") for n in nodes):
                return app
            return None
        app = wait_for(up, 240)
        if app is None:
            fail("the main window with its search window's count did not come")
            return 1
        time.sleep(1)  # the start's own dialog opens after the window is up
        nodes = walk(app, [])
        frames = [n for n in nodes if n[3] == 1]
        names = [n[2] for n in frames]
        print("windows: %s" % names)
        tips = [n for n in frames if n[2] == "Знакомство с системой"]
        others = [n for n in frames
                  if n[2] not in ("Мерадина", "Знакомство с системой", "TranspWnd", "Info")]
        if "TranspWnd" not in names:
            fail("the Assistant did not come up beside the main window")
        if others:
            fail("windows other than the main one at start: %s" % [n[2] for n in others])
        if any(n[1] in ("alert", "dialog") for n in nodes):
            fail("a box is open: %s" % [n[2] for n in nodes if n[1] in ("alert", "dialog")])
        for t in tips:
            shown = [n[2] for n in walk(t[0], []) if n[1] == "panel" and len(n[2]) > 20]
            print("tip: %s" % shown)
            if not shown or "не найден" in shown[0]:
                fail("the tips dialog shows no tip: %s" % shown)
            close = [n for n in walk(t[0], []) if n[1] == "push button" and n[2] == "Закрыть"]
            if not close:
                fail("the tips have no \"Закрыть\"")
                continue
            click(close[0][0])
        if tips and not wait_for(lambda: not any(
                n[3] == 1 and n[2] == "Знакомство с системой" for n in walk(app, [])), 20):
            fail("\"Закрыть\" did not close the tips")

        # The module box: a module of the sample base, usable.
        nodes = walk(app, [])
        modules = ("Законодательство", "Судебная практика")
        boxes = [n for n in nodes if n[1] == "panel" and n[2].startswith(modules)]
        if not boxes:
            fail("no module box names a module")
        for b in boxes:
            print("module box: %s" % b[2])
            if b[2] not in modules:
                fail("the module box shows \"%s\", not a usable module" % b[2])
        if any("Занят" in n[2] for n in nodes):
            fail("a module is busy")

        # A card search: a document kind's check box, and the count changes.
        def count():
            for n in walk(app, []):
                if n[2].startswith("Запросу соответствует"):
                    words = n[2].split()
                    return int(words[2]) if len(words) > 2 and words[2].isdigit() else None
            return None
        before = wait_for(count, 30)
        print("count of the empty card: %s" % before)
        cells = [n for n in walk(app, []) if n[1] == "table cell"]
        kind = None
        for i, n in enumerate(cells):
            if n[2] == "УКАЗ" and i > 0 and cells[i - 1][2] == "":
                kind = cells[i - 1][0]
        if kind is None:
            fail("no document kind \"УКАЗ\" on the card")
        else:
            click(kind)
            after = wait_for(lambda: (lambda c: c if c is not None and c != before else None)(
                count()), 30)
            print("count after \"УКАЗ\": %s" % after)
            if after is None or not 0 < after < (before or 0):
                fail("the card search answered %s (the empty card %s)" % (after, before))
        # The search wizard by its key, with the Assistant on: the balloon
        # beside it holds the wizard's text above a button of ordinary size.
        def balloon_shown():
            for n in walk(app, []):
                if n[3] == 1 and n[2] == "Info":
                    if n[0].getState().contains(pyatspi.STATE_SHOWING):
                        return n[0]
            return None
        greeting = wait_for(balloon_shown, 20)
        if greeting is None:
            fail("the Assistant's greeting did not show after the tips")
        else:
            close = [n for n in walk(greeting, []) if n[1] == "push button"]
            if close:
                click(close[0][0])
            if not wait_for(lambda: balloon_shown() is None, 10):
                fail("\"Закрыть\" did not close the greeting")
        subprocess.run(["xdotool", "key", "ctrl+w"], check=True)
        balloon = wait_for(balloon_shown, 30)
        if balloon is None:
            fail("Ctrl+W showed no balloon beside the wizard")
        else:
            buttons = [n for n in walk(balloon, []) if n[1] == "push button"]
            fb = balloon.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if len(buttons) != 1:
                fail("the wizard's balloon has %d buttons" % len(buttons))
            else:
                bb = buttons[0][0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print("wizard's balloon %dx%d, \"%s\" %dx%d at %d" % (
                    fb.width, fb.height, buttons[0][2], bb.width, bb.height, bb.y - fb.y))
                if bb.height * 2 > fb.height or bb.y - fb.y < 20:
                    fail("the wizard's balloon is covered by its button")
                # Ink (the text) between the balloon's top and its button.
                crop = "%dx%d+%d+%d" % (fb.width - 60, bb.y - fb.y - 20, fb.x + 10, fb.y + 10)
                mean = subprocess.run(
                    "import -window root png:- | convert png:- -crop %s +repage -colorspace gray"
                    " -threshold 40%% -negate -format '%%[fx:mean]' info:" % crop,
                    shell=True, capture_output=True, text=True).stdout.strip()
                print("ink above the button: %s" % mean)
                if not mean or float(mean) < 0.02:
                    fail("the wizard's balloon shows no text above its button")

        if not failures:
            print("the first start works")
    finally:
        os.killpg(run.pid, signal.SIGTERM)
        try:
            run.wait(30)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        out.close()
        err.close()
        errors = open(os.path.join(work, "run.err"), errors="replace").read()
        warnings = [l for l in errors.splitlines() if "Gtk-" in l or "GLib-" in l]
        if warnings:
            fail("GTK warned: %s" % warnings[:5])
        said = open(os.path.join(work, "run.out"), errors="replace").read() + errors
        if "morph.dat" in said:
            fail("morph.dat is missing: %s" % [l for l in said.splitlines() if "morph.dat" in l][:3])
        log = os.path.join(env["XDG_STATE_HOME"], "vlaw", "vlaw.log")
        if os.path.exists(log):
            text = open(log, "rb").read().decode("cp1251", errors="replace")
            if "morph.dat" in text:
                fail("the log names morph.dat: %s" % [l for l in text.splitlines()
                                                      if "morph.dat" in l][:3])
        if failures:
            print(open(os.path.join(work, "run.out"), errors="replace").read()[-3000:])
            print(errors[-3000:])
        else:
            subprocess.run(["rm", "-rf", work])
    return 1 if failures else 0


sys.exit(main())
