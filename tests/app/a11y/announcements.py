# What happens where no focus moves reaches a screen reader as an event:
# reading started and stopped and the position after a jump as notices
# (notification objects that appear with their text), "not found" as an
# alert box with its text.
import re
import sys

import readerbus as rb
from readerbus import Atspi


def notices(events):
    return [e[5] for e in events.seen if e[0] == "object:state-changed:showing" and e[1] == 1
            and e[4] == Atspi.Role.NOTIFICATION]


def wait_notice(events, text):
    rb.wait_for(lambda: text in notices(events), "the notice %r (seen: %s)" % (text, notices(events)))
    print("notice: %r" % text, flush=True)


def run(program):
    reader = rb.Reader(program)
    # With speech: reading really starts (eSpeak NG into the private sound server).
    reader.start(reader.book)
    try:
        rb.wait_for(lambda: reader.find(lambda a: rb.name(a) == "Left page", "the left page"), "the pages")
        events = rb.Events(reader.proc.pid, "object:state-changed:showing")
        try:
            reader.key("Return")
            wait_notice(events, "Reading")
            reader.key("Escape")
            wait_notice(events, "Reading stopped")

            # A jump to a contents entry, by the keyboard alone.
            reader.key("ctrl+h")
            toc = reader.find(lambda a: rb.name(a) == "Table of Contents" and rb.role(a) in
                              (Atspi.Role.TREE_TABLE, Atspi.Role.TABLE, Atspi.Role.TREE, Atspi.Role.LIST)
                              and rb.is_shown(a), "the contents list")
            reader.key("Down", "Down")
            reader.key("Return")
            rb.wait_for(lambda: [n for n in notices(events) if re.fullmatch(r"Position [1-9]\d* of \d+", n)],
                        "the notice of the new position (seen: %s)" % notices(events))
            print("notice: %r" % [n for n in notices(events) if n.startswith("Position")][-1], flush=True)
            rb.wait_for(lambda: not rb.is_shown(toc), "the contents panel closed by the jump")

            # "Not found": the find box's answer is an alert with its text.
            reader.key("ctrl+f")
            rb.wait_for(lambda: [a for a in rb.walk(reader.acc) if rb.role(a) == Atspi.Role.TEXT and rb.is_shown(a)
                                 and a.get_state_set().contains(Atspi.StateType.FOCUSED)], "the find box")
            rb.xdotool("type", "zzqx no such words")
            rb.xdotool("key", "Return")

            def alert():
                for a in rb.walk(reader.acc):
                    if rb.role(a) in (Atspi.Role.ALERT, Atspi.Role.DIALOG) and rb.is_shown(a):
                        texts = [rb.name(x) for x in rb.walk(a)]
                        if any('Cannot find "zzqx no such words".' in t for t in texts):
                            return a
                return None
            box = rb.wait_for(alert, "the alert saying the text is not found")
            rb.check(rb.role(box) == Atspi.Role.ALERT, "the not-found box is a %s" % rb.role(box).value_nick)
            rb.xdotool("key", "Return")
        finally:
            events.close()
    finally:
        reader.stop()


if __name__ == "__main__":
    run(sys.argv[1])
    rb.finish()
