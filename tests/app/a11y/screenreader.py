# Orca itself, headless, reads the book: started on the private buses with a
# debug file, it hears the window open; Down three times moves the caret
# through the left page, and Orca's debug file must show it speaking each
# of those lines (SPEECH OUTPUT: '...').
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
        reader.start()
        left = reader.find(lambda a: rb.name(a) == "Left page" and rb.is_shown(a)
                           and Atspi.Text.get_character_count(a) > 0, "the left page")
        reader.focus()
        # As a listener does, the keys come once Orca has told where the
        # focus is: on the left page.
        rb.wait_for(lambda: [s for s in spoken(debug_file) if "Tessavon Reader" in s],
                    lambda: "Orca naming the window (it said: %s)" % spoken(debug_file)[-5:])
        rb.wait_for(lambda: [s for s in spoken(debug_file) if s.startswith("Left page")],
                    lambda: "Orca naming the left page (it said: %s)" % spoken(debug_file)[-5:])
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
