# Orca itself, headless, reads the book: started on the private buses with a
# debug file, it hears the window open; page turns from the page's start
# (Page Down, Page Up, Ctrl+End, Ctrl+Home) and Down three times through the
# left page: Orca's debug file must show it speaking the new page's line
# after each turn and each of those lines (SPEECH OUTPUT: '...').
import os
import re
import subprocess
import sys
import time

import readerbus as rb
from readerbus import Atspi


# Orca writes each phrase as SPEECH OUTPUT: 'phrase' and may add its voice's
# settings after it in braces.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?:\{.*\})?\s*$", re.M)


def spoken(debug_file):
    try:
        with open(debug_file, encoding="utf-8", errors="replace") as f:
            return SPOKEN.findall(f.read())
    except OSError:
        return []


def words(text):
    return " ".join(text.split())


def run(program):
    reader = rb.Reader(program)
    debug_file = os.path.join(reader.work, "orca-debug.txt")
    env = dict(os.environ)
    # Orca is a Python program: the checks' own folder must not stand in
    # for its modules.
    env.pop("PYTHONPATH", None)
    env.update({"HOME": os.path.join(reader.work, "home"),
                "XDG_CONFIG_HOME": os.path.join(reader.work, "home", ".config"),
                "XDG_DATA_HOME": os.path.join(reader.work, "home", ".local", "share")})
    orca_log = open(os.path.join(reader.work, "orca.log"), "w")
    orca = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "privateorca.py"),
                             debug_file], env=env, stdout=orca_log, stderr=subprocess.STDOUT)
    try:
        desktop = Atspi.get_desktop(0)

        def orca_on_bus():
            if orca.poll() is not None:
                raise RuntimeError("Orca ended (code %s)" % orca.returncode)
            return any(desktop.get_child_at_index(i) is not None
                       and desktop.get_child_at_index(i).get_process_id() == orca.pid
                       for i in range(desktop.get_child_count()))
        rb.wait_for(orca_on_bus, "Orca on the accessibility bus")
        # Orca listens once its own start-up speech is out.
        rb.wait_for(lambda: spoken(debug_file), "Orca's first words")
        # With speech: the program reads aloud into the private sound server.
        reader.start(reader.book)
        left = reader.find(lambda a: rb.name(a) == "Left page" and rb.is_shown(a)
                           and Atspi.Text.get_character_count(a) > 0, "the left page")
        reader.focus()
        # As a listener does, the keys come once Orca has told where the
        # focus is: on the left page.
        rb.wait_for(lambda: [s for s in spoken(debug_file) if "Tessavon Reader" in s],
                    lambda: "Orca naming the window (it said: %s)" % spoken(debug_file)[-5:])
        rb.wait_for(lambda: [s for s in spoken(debug_file) if s.startswith("Left page")],
                    lambda: "Orca naming the left page (it said: %s)" % spoken(debug_file)[-5:])
        right = reader.find(lambda a: rb.name(a) == "Right page" and rb.is_shown(a), "the right page")
        # Page turns with the caret on the page's start before and after:
        # Orca reads the new page's first line. Each turn is seen on the bus
        # as the new text and then a caret event with it.
        changes = rb.Events(reader.proc.pid, "object:text-changed", "object:text-caret-moved")
        try:
            for keys in (["Next"], ["Next"], ["Prior"], ["ctrl+End"], ["ctrl+Home"]):
                page = left if left.get_state_set().contains(Atspi.StateType.FOCUSED) else right
                rb.check(keys == ["ctrl+Home"] or Atspi.Text.get_caret_offset(page) == 0,
                         "before %s the caret is at %d" % (keys, Atspi.Text.get_caret_offset(page)))
                old_text = Atspi.Text.get_text(left, 0, -1)
                before = len(spoken(debug_file))
                changes.clear()
                # Ctrl is held as a hand holds it, until Orca has spoken: Orca
                # takes a key with Ctrl for a jump to the text's end only
                # while Ctrl is still down (else it names the character).
                held = keys[0].startswith("ctrl+")
                if held:
                    reader.focus()
                    rb.xdotool("keydown", "ctrl")
                    rb.xdotool("key", keys[0][len("ctrl+"):])
                else:
                    reader.key(*keys)
                rb.wait_for(lambda: Atspi.Text.get_text(left, 0, -1) != old_text, "a new page after %s" % keys)
                page = rb.wait_for(lambda: next((p for p in (left, right)
                                                 if p.get_state_set().contains(Atspi.StateType.FOCUSED)), None),
                                   "a page in focus after %s" % keys)
                at = Atspi.Text.get_caret_offset(page)
                line = words(Atspi.Text.get_text_at_offset(page, at, Atspi.TextBoundaryType.LINE_START).content)
                line = line or "blank"
                # The new text, then the caret on it.
                name = rb.name(page)
                rb.wait_for(lambda: [i for i, e in enumerate(changes.seen) if e[0] == "object:text-caret-moved"
                                     and e[5] == name and i > min([j for j, c in enumerate(changes.seen)
                                                                   if c[0].startswith("object:text-changed:insert")
                                                                   and c[5] == name] or [len(changes.seen)])],
                            lambda: "a caret event after the new text of the %s after %s (seen %s)"
                            % (name, keys, [e[:3] + e[5:] for e in changes.seen]))
                said = rb.wait_for(lambda: [s for s in spoken(debug_file)[before:] if words(s) == line],
                                   lambda: "Orca speaking the new page's line %r after %s (it said: %s)"
                                   % (line, keys, spoken(debug_file)[before:]))
                if held:
                    rb.xdotool("keyup", "ctrl")
                print("%s: Orca said %r" % (" ".join(keys), said[0]), flush=True)
        finally:
            changes.close()
        reader.key("Home")  # the turns end on the first page, the caret on its start
        lines = []
        prev = Atspi.Text.get_caret_offset(left)
        for n in range(1, 4):
            before = len(spoken(debug_file))
            reader.key("Down")
            at = rb.wait_for(lambda: Atspi.Text.get_caret_offset(left) != prev and Atspi.Text.get_caret_offset(left),
                             "the caret moved")
            prev = at
            line = words(Atspi.Text.get_text_at_offset(left, at, Atspi.TextBoundaryType.LINE_START).content)
            # An empty line is one Orca calls blank.
            line = line or "blank"
            lines.append(line)
            said = rb.wait_for(lambda: [s for s in spoken(debug_file)[before:] if words(s) == line],
                               lambda: "Orca speaking line %d %r (it said: %s)" % (n, line, spoken(debug_file)[before:]))
            print("line %d: Orca said %r" % (n, said[0]), flush=True)
            rb.check(bool(said), "Orca did not speak line %d" % n)

        # Reading started from the Speak button: the focus comes back to the
        # page, and Orca does not read the page's line over the voice (it
        # has spoken the notice of the start, "notification Reading.", which
        # comes after the focus), nor a page's line when the reading goes on
        # to it; it reads the line once reading is stopped.
        before = len(spoken(debug_file))
        reader.key("Down")
        at = rb.wait_for(lambda: Atspi.Text.get_caret_offset(left) != prev and Atspi.Text.get_caret_offset(left),
                         "the caret moved")
        line = words(Atspi.Text.get_text_at_offset(left, at, Atspi.TextBoundaryType.LINE_START).content)
        rb.check(bool(line), "the line at %d has no words" % at)
        rb.wait_for(lambda: [s for s in spoken(debug_file)[before:] if words(s) == line],
                    lambda: "Orca speaking %r (it said: %s)" % (line, spoken(debug_file)[before:]))

        def focused():
            for a in rb.walk(reader.acc):
                st = rb.states(a)
                if st is not None and st.contains(Atspi.StateType.FOCUSED) and st.contains(Atspi.StateType.SHOWING) \
                        and rb.role(a) != Atspi.Role.FILLER:
                    return a
            return None
        for _ in range(12):
            f = focused()
            if f is not None and rb.name(f) == "Start / Stop speaking":
                break
            was = rb.name(f) if f is not None else None
            reader.key("Tab")
            rb.wait_for(lambda: focused() is not None and rb.name(focused()) != was, "the focus moved by Tab")
        rb.check(focused() is not None and rb.name(focused()) == "Start / Stop speaking",
                 "Tab did not reach the Speak button")
        rb.wait_for(lambda: [s for s in spoken(debug_file) if "Start / Stop speaking" in s],
                    "Orca naming the Speak button")
        before = len(spoken(debug_file))
        reader.key("space")
        rb.wait_for(lambda: left.get_state_set().contains(Atspi.StateType.FOCUSED), "the left page focused again")
        rb.wait_for(lambda: [s for s in spoken(debug_file)[before:] if "Reading" in s and "stopped" not in s],
                    lambda: "Orca speaking the notice of reading (it said: %s)" % spoken(debug_file)[before:])
        # (Reading starts at its sentence's start, which may be on a line
        # before the caret's: no line of either page is read.)
        page_lines = {words(Atspi.Text.get_text_at_offset(p, o, Atspi.TextBoundaryType.LINE_START).content)
                      for p in (left, right) for o in range(Atspi.Text.get_character_count(p))}
        page_lines.discard("")

        def page_line(said):
            # Orca ends a line it speaks for the focus with a full stop of
            # its own when the line has none.
            w = words(said)
            return w in page_lines or (w.endswith(".") and w[:-1] in page_lines)

        over = [s for s in spoken(debug_file)[before:] if page_line(s)]
        rb.check(not over, "Orca read the page's line as reading started (it said: %s)" % spoken(debug_file)[before:])
        print("reading started: Orca said %s" % spoken(debug_file)[before:], flush=True)
        before = len(spoken(debug_file))
        reader.key("Escape")
        rb.wait_for(lambda: [s for s in spoken(debug_file)[before:] if page_line(s)],
                    lambda: "Orca speaking the caret's line once reading stopped (it said: %s)"
                    % spoken(debug_file)[before:])
        # The notice of the stop is spoken as well, after the focus told.
        rb.wait_for(lambda: [s for s in spoken(debug_file)[before:] if "Reading stopped" in s],
                    lambda: "Orca speaking the notice of the stop (it said: %s)" % spoken(debug_file)[before:])
        print("reading stopped: Orca said %s" % spoken(debug_file)[before:], flush=True)
        print("Orca's last words: %s" % spoken(debug_file)[-8:], flush=True)
    finally:
        reader.stop()
        orca.terminate()
        try:
            orca.wait(20)
        except subprocess.TimeoutExpired:
            orca.kill()
            orca.wait()


if __name__ == "__main__":
    run(sys.argv[1])
    rb.finish()
