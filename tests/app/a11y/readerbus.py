# The reader as a screen reader sees it: the real program on the private X
# server, read through the private accessibility bus with pyatspi. Shared by
# the window's accessibility checks (run by run-a11y.sh).
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SAMPLE = os.path.join(ROOT, "resources", "sample", "the-keeper-of-tessavon-light.txt")
LANGFILE = os.path.join(ROOT, "resources", "tessavon-readerLng.ini")
# Generous: the machine is shared and a busy one starts the window slowly.
WAIT = 90.0

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def finish():
    if failures:
        print("%d check(s) failed" % len(failures), flush=True)
        sys.exit(1)
    print("all checks passed", flush=True)
    sys.exit(0)


def pump(seconds=0.0):
    """Runs the bus's main loop: event listeners are called from there."""
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while ctx.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(condition, what, timeout=WAIT):
    """Waits until condition() answers something true; fails the run otherwise.
    what names the condition; a function instead tells what was seen at the end."""
    end = time.monotonic() + timeout
    while True:
        pump()
        try:
            value = condition()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.05)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, env=os.environ)


def walk(acc):
    yield acc
    try:
        count = acc.get_child_count()
    except GLib.Error:
        return
    for i in range(count):
        try:
            child = acc.get_child_at_index(i)
        except GLib.Error:
            continue
        if child is not None:
            yield from walk(child)


def states(acc):
    try:
        return acc.get_state_set()
    except GLib.Error:
        return None


def is_shown(acc):
    s = states(acc)
    return s is not None and s.contains(Atspi.StateType.SHOWING) and s.contains(Atspi.StateType.VISIBLE)


def role(acc):
    try:
        return acc.get_role()
    except GLib.Error:
        return None


def name(acc):
    try:
        return acc.get_name() or ""
    except GLib.Error:
        return ""


def description(acc):
    try:
        return acc.get_description() or ""
    except GLib.Error:
        return ""


class Reader:
    """A copy of the program in a private folder, its own state files beside
    it, started on the sample book under the private X server."""

    def __init__(self, program, language="English", settings=""):
        self.work = tempfile.mkdtemp(prefix="reader-a11y.")
        self.app = os.path.join(self.work, "app")
        for d in ("app", "home", "run", "tmp"):
            os.makedirs(os.path.join(self.work, d), mode=0o700)
        self.program = os.path.join(self.app, "tessavon-reader")
        shutil.copy(program, self.program)
        shutil.copy(LANGFILE, os.path.join(self.app, "tessavon-readerLng.ini"))
        self.book = os.path.join(self.work, "book.txt")
        shutil.copy(SAMPLE, self.book)
        with open(os.path.join(self.app, "tessavon-reader.ini"), "w", newline="") as f:
            f.write("[Settings]\r\nUI_Lang=%s\r\nWin_Width=785\r\nWin_Height=413\r\n"
                    "Win_Left=20\r\nWin_Top=20\r\nLast_DoOpen=0\r\n%s" % (language, settings))
        self.proc = None
        self.acc = None
        self.window = None

    def start(self, *args, env_extra=None):
        env = dict(os.environ)
        env.update(env_extra or {})
        env.update({
            "DISPLAY": os.environ["TEST_X_DISPLAY"],
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "HOME": os.path.join(self.work, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.work, "home", ".config"),
            "TMPDIR": os.path.join(self.work, "tmp"),
        })
        self.log = open(os.path.join(self.work, "reader.log"), "w")
        self.proc = subprocess.Popen([self.program, *(args or (self.book, "/notts"))], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        desktop = pyatspi.Registry.getDesktop(0)

        def find_app():
            if self.proc.poll() is not None:
                raise RuntimeError("the reader ended: " + self.read_log())
            for i in range(desktop.get_child_count()):
                a = desktop.get_child_at_index(i)
                if a is not None and a.get_process_id() == self.proc.pid:
                    return a
            return None

        self.acc = wait_for(find_app, "the reader on the accessibility bus")
        self.window = wait_for(lambda: self.shown_frame(), "the reader's window shown")
        # The window id for xdotool, by the program's PID.
        self.xid = wait_for(lambda: self._xid(), "the reader's X window")
        return self

    def _xid(self):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                            "--name", "Tessavon Reader"], capture_output=True, text=True, env=os.environ)
        return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None

    def shown_frame(self):
        for i in range(self.acc.get_child_count()):
            c = self.acc.get_child_at_index(i)
            if c is not None and role(c) == Atspi.Role.FRAME and is_shown(c) \
                    and "Tessavon Reader" in name(c):
                return c
        return None

    # Keys go through the X server's test extension into the focused window,
    # as a keyboard's do: a screen reader listening to the keyboard hears
    # them too. There is no window manager: the window is given the focus.
    def key(self, *keys):
        self.focus()
        xdotool("key", *keys)

    def type_text(self, text):
        self.focus()
        xdotool("type", text)

    def focus(self):
        r = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True, env=os.environ)
        windows = subprocess.run(["xdotool", "search", "--pid", str(self.proc.pid)], capture_output=True,
                                 text=True, env=os.environ).stdout.split()
        # A dialog or menu of the program that has the focus keeps it.
        if r.stdout.strip() not in windows:
            xdotool("windowfocus", "--sync", self.xid)

    def focused(self):
        """The shown object of the program's windows that has the focus."""
        for a in walk(self.acc):
            s = states(a)
            if s is not None and s.contains(Atspi.StateType.FOCUSED) and s.contains(Atspi.StateType.SHOWING):
                return a
        return None

    def shown(self):
        return [a for a in walk(self.window) if is_shown(a)]

    def find(self, predicate, what):
        def look():
            for a in walk(self.window):
                if predicate(a):
                    return a
            return None
        return wait_for(look, what)

    def read_log(self):
        try:
            with open(os.path.join(self.work, "reader.log")) as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class Events:
    """Collects the bus's events of some kinds from one process."""

    def __init__(self, pid, *kinds):
        self.pid = pid
        self.seen = []
        self.listener = Atspi.EventListener.new(self._on)
        self.kinds = kinds
        for k in kinds:
            self.listener.register(k)

    def _on(self, event):
        try:
            src = event.source
            if src is None or src.get_process_id() != self.pid:
                return
            self.seen.append((event.type, event.detail1, event.detail2,
                              event.any_data if isinstance(event.any_data, str) else None,
                              src.get_role(), name(src)))
        except GLib.Error:
            pass

    def clear(self):
        self.seen = []

    def close(self):
        for k in self.kinds:
            self.listener.deregister(k)
