# The window by the keyboard alone, as a screen reader follows it: Tab walks
# the tool bar, the speech panel and the open side panels in the order the
# eye reads them and comes back to the pages; the window's keys still act
# with the focus on a tool bar button; the Menu key and Shift+F10 open the
# command menu on the pages and on a button, and Escape closes it.
import sys

import readerbus as rb
from readerbus import Atspi

R = Atspi.Role
# From the pages, Tab after Tab (the program reads aloud: the speech buttons
# are enabled). The speech panel's settings come in only while the panel is
# unfolded; its engine box is named by the voice it shows (None), and so is
# the box of the voice for other languages, which its description names.
OTHER_VOICES = "for other languages"
BAR_START = ["Open file", "Library", "Table of Contents", "Start / Stop speaking", "Record to file",
             "Show / Hide Text-To-Speech engine settings panel"]
SPEECH_PANEL = [None, "dict", "Enable / Disable dictionary usage", "Volume", "Voice pitch", "Reading speed",
                OTHER_VOICES]
BAR_END = ["First Page", "Previous Page", "Next Page", "Last Page", "Current position", "Jump to position",
           "Help", "About"]
TAB_ORDER = BAR_START + BAR_END
TAB_ROUNDS = [
    ("speech panel folded", BAR_START + BAR_END),
    ("speech panel unfolded", BAR_START + SPEECH_PANEL + BAR_END),
]
LISTS = {R.LIST, R.LIST_BOX, R.TREE, R.TREE_TABLE, R.TABLE}
MENUS = {R.MENU, R.POPUP_MENU}


def focused(reader):
    """The focused control; the hidden control that holds the pages' caret
    stands for the page it serves."""
    for a in rb.walk(reader.acc):
        s = rb.states(a)
        if s is not None and s.contains(Atspi.StateType.FOCUSED) and s.contains(Atspi.StateType.SHOWING) \
                and rb.role(a) != R.FILLER:
            return a
    return None


def wait_focus(reader, want, after):
    """Waits for the focus on the control named want (None: any control but the last)."""
    def there():
        f = focused(reader)
        if f is None:
            return None
        return f if (rb.name(f) == want if want is not None else rb.name(f) != after) else None
    return rb.wait_for(there, lambda: "the focus on %r after Tab from %r (it is on %r)"
                       % (want, after, rb.name(focused(reader)) if focused(reader) else None))


def press(reader, start, steps):
    """Presses each key in turn and waits for the focus on its control."""
    last = start
    for key, want in steps:
        reader.key(key)
        last = rb.name(wait_focus(reader, want, last))
    return last


def menu_shown(reader):
    return [a for a in rb.walk(reader.acc) if rb.role(a) in MENUS and rb.is_shown(a)
            and any(rb.name(x) == "Open file" for x in rb.walk(a))]


def run(program):
    reader = rb.Reader(program)
    reader.start(reader.book)
    try:
        reader.find(lambda a: rb.name(a) == "Left page" and rb.is_shown(a), "the left page")
        reader.focus()
        wait_focus(reader, "Left page", "the start")

        # Tab order: the whole round and back to the pages, with the speech
        # panel folded (as it opens) and unfolded by Space on its toggle.
        for n, (state, order) in enumerate(TAB_ROUNDS):
            last = "Left page"
            for want in order + ["Left page"]:
                reader.key("Tab")
                if want is OTHER_VOICES:
                    got = wait_focus(reader, None, last)
                    rb.check(rb.role(got) == R.COMBO_BOX and OTHER_VOICES in (rb.name(got), rb.description(got)),
                             "the focus after %r is on the %s %r described %r, not the box %r"
                             % (last, rb.role(got).value_nick, rb.name(got), rb.description(got), OTHER_VOICES))
                else:
                    got = wait_focus(reader, want, last)
                last = rb.name(got)
            print("%s: Tab walked %d controls and came back to the pages" % (state, len(order)), flush=True)
            # Space on the panel's toggle folds or unfolds it for the next round.
            for _ in range(len(BAR_START)):
                reader.key("Tab")
            wait_focus(reader, BAR_START[-1], "the pages")
            reader.key("space")
            _, after = TAB_ROUNDS[(n + 1) % len(TAB_ROUNDS)]
            for _ in range(len(after) + 1 - len(BAR_START)):
                reader.key("Tab")
            wait_focus(reader, "Left page", "the tool bar")
        press(reader, "Left page", [("shift+Tab", "About"), ("Tab", "Left page")])

        # The open side panels come after the tool bar, the library before
        # the contents; Escape closes a panel.
        for keys, list_name in (("alt+l", "Books of the library"), ("ctrl+h", "Table of Contents")):
            reader.key(keys)
            panel = wait_focus(reader, list_name, "Left page")
            rb.check(rb.role(panel) in LISTS, "%r has the focus as a %s" % (list_name, rb.role(panel).value_nick))
            press(reader, list_name, [("shift+Tab", "About"), ("Tab", list_name), ("Tab", "Left page"),
                                      ("shift+Tab", list_name)])
            reader.key("Escape")
            rb.wait_for(lambda: not [a for a in reader.shown() if rb.name(a) == list_name and rb.role(a) in LISTS],
                        "Escape closing %r" % list_name)
            wait_focus(reader, "Left page", list_name)

        # The window's keys with the focus on a tool bar button: Alt+L opens
        # the library there too.
        press(reader, "Left page", [("Tab", "Open file"), ("alt+l", "Books of the library"), ("Escape", "Left page")])

        # The command menu from the keyboard: on the pages and on a button.
        for place, tabs in (("the pages", 0), ("the Library button", 2)):
            for keys in ("Menu", "shift+F10"):
                for _ in range(tabs):
                    reader.key("Tab")
                if tabs:
                    wait_focus(reader, "Library", "Open file")
                reader.key(keys)
                rb.wait_for(lambda: menu_shown(reader), "the command menu after %s on %s" % (keys, place))
                print("%s on %s: the command menu" % (keys, place), flush=True)
                reader.key("Escape")
                rb.wait_for(lambda: not menu_shown(reader), "Escape closing the menu opened by %s" % keys)
                if tabs:
                    for _ in range(len(TAB_ORDER) + 1 - tabs):
                        reader.key("Tab")
                wait_focus(reader, "Left page", "the menu")
    finally:
        reader.stop()


if __name__ == "__main__":
    run(sys.argv[1])
    rb.finish()
