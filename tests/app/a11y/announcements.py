# What happens where no focus moves reaches a screen reader as an event:
# reading started and stopped, the position after a jump and the sleep
# timer's end as notices (notification objects that appear with their
# text), "not found" and the end of a recording as alert boxes with their
# text.
import os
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
            rb.wait_for(lambda: not rb.is_shown(box), "the not-found box closed")

            # The end of a recording: Ctrl+R, a file name typed into the
            # box that has the focus, Enter; the recording's end is an alert
            # with the size written.
            reader.key("ctrl+r")
            rb.wait_for(lambda: [a for a in rb.walk(reader.acc) if rb.role(a) == Atspi.Role.TEXT and rb.is_shown(a)
                                 and a.get_state_set().contains(Atspi.StateType.FOCUSED)
                                 and rb.name(a) not in ("Left page", "Right page")], "the file name box")
            rb.xdotool("type", os.path.join(reader.work, "recorded.wav"))
            rb.xdotool("key", "Return")
            box = rb.wait_for(lambda: shown_alert(reader, re.compile(r"\d+ Kb written to file!")),
                              "the alert at the end of the recording")
            print("recording's end: %r" % [rb.name(x) for x in rb.walk(box) if "written" in rb.name(x)], flush=True)
            rb.xdotool("key", "Return")
        finally:
            events.close()
    finally:
        reader.stop()


def shown_alert(reader, pattern):
    for a in rb.walk(reader.acc):
        if rb.role(a) == Atspi.Role.ALERT and rb.is_shown(a) and any(pattern.search(rb.name(x)) for x in rb.walk(a)):
            return a
    return None


def sleep_end(program):
    """The sleep timer's end is a notice of its own, in place of "reading
    stopped": its 15 minutes last three seconds here."""
    reader = rb.Reader(program, settings="TTS_Sleep=15\r\n")
    reader.start(reader.book, env_extra={"TESSAVON_SLEEP_MINUTE_MS": "200"})
    try:
        reader.find(lambda a: rb.name(a) == "Left page", "the left page")
        events = rb.Events(reader.proc.pid, "object:state-changed:showing")
        try:
            reader.key("Return")
            wait_notice(events, "Reading")
            wait_notice(events, "Sleep timer: reading stopped")
            # Reading again: its notice comes after any that the stop made.
            reader.key("Return")
            rb.wait_for(lambda: notices(events).count("Reading") == 2, "the second reading's notice")
            seen = notices(events)
            rb.check(seen[:3] == ["Reading", "Sleep timer: reading stopped", "Reading"],
                     "the notices around the sleep timer's end were %s" % seen)
            reader.key("Escape")
        finally:
            events.close()
    finally:
        reader.stop()


if __name__ == "__main__":
    run(sys.argv[1])
    sleep_end(sys.argv[1])
    rb.finish()
