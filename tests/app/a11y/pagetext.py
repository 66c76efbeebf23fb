# The pages as text through the accessibility bus: the text a page exposes is
# the book as the page shows it, line by line where the page draws its lines;
# words and sentences are whole; real caret keys move the caret, and each
# move arrives as a text-caret-moved event with the new offset; a page turn
# sends the new text.
import os
import subprocess
import sys

import readerbus as rb
from readerbus import Atspi

B = Atspi.TextBoundaryType


class G:
    # Qt answers the boundary-type form of the question (the one Orca asks).
    CHAR, WORD, SENTENCE, LINE = B.CHAR, B.WORD_START, B.SENTENCE_START, B.LINE_START


def string_at(page, offset, kind):
    return Atspi.Text.get_text_at_offset(page, offset, kind)


def words(text):
    return " ".join(text.split())


def page_named(reader, name):
    return reader.find(lambda a: rb.role(a) == Atspi.Role.TEXT and rb.name(a) == name and rb.is_shown(a)
                       and Atspi.Text.get_character_count(a) > 0, "the page %r with text" % name)


def all_text(page):
    return Atspi.Text.get_text(page, 0, -1)


def lines_of(page):
    """The page's lines as the bus gives them: (start, end, content)."""
    lines, offset, count = [], 0, Atspi.Text.get_character_count(page)
    while offset < count:
        r = string_at(page, offset, G.LINE)
        if not rb.check(r.end_offset > offset, "line at %d ends at %d" % (offset, r.end_offset)):
            break
        lines.append((r.start_offset, r.end_offset, r.content))
        offset = r.end_offset
    return lines


def caret(page):
    return Atspi.Text.get_caret_offset(page)


def screen_colours(box):
    """Darkest, brightest and mean grey of a part of the screen, 0..1."""
    out = subprocess.run(["/usr/bin/import", "-window", "root", "-crop",
                          "%dx%d+%d+%d" % (box.width, box.height, box.x, box.y), "+repage",
                          "-colorspace", "Gray", "-format", "%[fx:minima] %[fx:maxima] %[fx:mean]", "info:"],
                         capture_output=True, text=True, env=os.environ, check=True).stdout.split()
    return [float(v) for v in out]


def run(program, settings="", caret_keys=True):
    with open(rb.SAMPLE, encoding="utf-8") as f:
        book = f.read()
    reader = rb.Reader(program, settings=settings).start()
    try:
        left = page_named(reader, "Left page")
        right = page_named(reader, "Right page")
        text_left, text_right = all_text(left), all_text(right)

        # The spread is the book's beginning, the right page going on from the left.
        spread = words(text_left + " " + text_right)
        rb.check(words(book).startswith(spread), "the spread's text is not the book's beginning: %r"
                 % spread[:200])
        least = 200 if caret_keys else 40  # a 28 point font fits fewer
        rb.check(len(text_left) > least, "the left page holds only %d characters" % len(text_left))

        # Lines: they cover the text in order, and each stands where the page
        # draws it: inside the page, one below the other.
        page_box = Atspi.Component.get_extents(left, Atspi.CoordType.SCREEN)
        lines = lines_of(left)
        rb.check("".join(c for _, _, c in lines) == text_left, "the lines do not make up the page's text")
        rb.check(len(lines) > 5, "only %d lines" % len(lines))
        tops = []
        for start, end, content in lines:
            if not content.strip():
                continue
            box = Atspi.Text.get_range_extents(left, start, start + len(content.rstrip("\r\n")),
                                               Atspi.CoordType.SCREEN)
            inside = (box.x >= page_box.x - 1 and box.y >= page_box.y - 1
                      and box.x + box.width <= page_box.x + page_box.width + 1
                      and box.y + box.height <= page_box.y + page_box.height + 1)
            rb.check(inside, "line %r at %s lies outside the page %s" % (content, (box.x, box.y, box.width,
                     box.height), (page_box.x, page_box.y, page_box.width, page_box.height)))
            tops.append(box.y)
        rb.check(tops == sorted(tops) and len(set(tops)) == len(tops), "the lines do not stand one below another")
        rb.check(all(len(c.rstrip("\r\n")) * 3 < page_box.width for _, _, c in lines),
                 "a line is longer than its page could show")
        if not caret_keys:
            # Light text on a dark page, as chosen: the page is mostly dark,
            # with the brightest white in its letters.
            # The text is on the bus before the X server has the painted
            # page: the colours are waited for.
            seen = []

            def white_on_black():
                seen[:] = screen_colours(page_box)
                low, high, mean = seen
                return low < 0.05 and high > 0.95 and mean < 0.5
            try:
                rb.wait_for(white_on_black, "the page white on black")
            except TimeoutError:
                pass
            low, high, mean = seen
            print("page colours: darkest %.2f, brightest %.2f, mean %.2f; %d lines" % (low, high, mean, len(lines)),
                  flush=True)
            rb.check(low < 0.05 and high > 0.95 and mean < 0.5, "the page is not white on black")
            return

        # A word and a sentence are whole pieces of the text.
        first = next(i for i, ch in enumerate(text_left) if ch.isalpha())
        w = string_at(left, first + 1, G.WORD)
        rb.check(w.content.strip().isalpha() and text_left[w.start_offset:w.end_offset] == w.content
                 and w.start_offset <= first + 1 < w.end_offset, "the word at %d is %r" % (first + 1, w.content))
        inside = text_left.find(". ", 100) + 3
        s = string_at(left, inside, G.SENTENCE)
        rb.check(s.start_offset <= inside < s.end_offset and text_left[s.start_offset:s.end_offset] == s.content
                 and s.content.rstrip().endswith((".", "!", "?", "\u201d", "\"")),
                 "the sentence at %d is %r" % (inside, s.content))
        c = string_at(left, first, G.CHAR)
        rb.check(c.content == text_left[first], "the character at %d is %r" % (first, c.content))

        # The caret: on the left page's start, and the page stands for the focus.
        reader.focus()
        rb.wait_for(lambda: left.get_state_set().contains(Atspi.StateType.FOCUSED), "the left page focused")
        rb.check(caret(left) == 0, "the caret starts at %d" % caret(left))

        events = rb.Events(reader.proc.pid, "object:text-caret-moved")
        try:
            line_starts = [s for s, _, _ in lines]
            # keys -> where the caret goes, from where it was
            # The first line after the third with words enough to walk.
            k = next(i for i in range(3, len(lines)) if len(lines[i][2].strip()) > 20)
            body = len(lines[k][2].rstrip("\r\n"))
            # End on a wrapped line stops before the space it wrapped at, so
            # that the caret stays on that line.
            if k < len(lines) - 1 and not lines[k][2].endswith(("\r", "\n")):
                body -= 1
            steps = [
                (["Down"], lambda at: line_starts[1]),
                (["Down"], lambda at: line_starts[2]),
                (["Down"], lambda at: line_starts[3]),
            ] + [(["Down"], lambda at, i=i: line_starts[i]) for i in range(4, k + 1)] + [
                (["End"], lambda at: line_starts[k] + body),
                (["Left"], lambda at: at - 1),
                (["ctrl+Left"], lambda at: max(i for i in range(line_starts[k], at)
                                               if text_left[i].isalnum() and (i == 0 or not text_left[i - 1].isalnum()))),
                (["Right"], lambda at: at + 1),
                (["Home"], lambda at: line_starts[k]),
                # Up keeps the caret's place across the line, as far as the
                # font's widths allow: somewhere on the line above.
                (["Up"], lambda at: range(line_starts[k - 1], line_starts[k])),
            ]
            at = 0
            for keys, where in steps:
                want = where(at)
                want = want if isinstance(want, range) else range(want, want + 1)
                events.clear()
                reader.key(*keys)
                got = rb.wait_for(lambda: [e for e in events.seen if e[1] in want and e[5] == "Left page"],
                                  "a caret-moved event into %s after %s" % (want, keys))
                at = caret(left)
                rb.check(at in want, "after %s the caret is at %d, not in %s" % (keys, at, want))
                rb.check(all(e[1] == at for e in events.seen),
                         "after %s the caret-moved events say %s" % (keys, [e[1] for e in events.seen]))
                print("%s: caret at %d, %d event(s)" % (" ".join(keys), at, len(got)), flush=True)

            # Down from the left page's last line goes on to the right page.
            reader.key("End")  # the End of this line, then down to the last line
            for _ in range(len(lines) - 1 - (k - 1)):
                reader.key("Down")
            events.clear()
            reader.key("Down")
            rb.wait_for(lambda: [e for e in events.seen if e[5] == "Right page" and e[1] == 0],
                        "the caret on the right page's start")
            rb.wait_for(lambda: right.get_state_set().contains(Atspi.StateType.FOCUSED), "the right page focused")
            rb.check(not left.get_state_set().contains(Atspi.StateType.FOCUSED), "the left page still focused")
        finally:
            events.close()

        # A page turn sends the new text.
        changes = rb.Events(reader.proc.pid, "object:text-changed")
        try:
            reader.key("Next")
            rb.wait_for(lambda: [e for e in changes.seen if e[0].startswith("object:text-changed:insert")
                                 and e[5] == "Left page"], "the left page's new text after Page Down")
            turned = all_text(left)
            rb.check(turned != text_left and words(book).find(words(turned)) > len(spread) // 2,
                     "after Page Down the left page shows %r" % turned[:100])
        finally:
            changes.close()
    finally:
        reader.stop()


if __name__ == "__main__":
    run(sys.argv[1])
    # For low vision: a 28 point font, white on black, in the window's
    # designed size: every line whole inside its page.
    run(sys.argv[1], "Font_Name=DejaVu Sans\r\nFont_Size=28\r\nBackground=0\r\nFont_Color=16777215\r\n",
        caret_keys=False)
    rb.finish()
