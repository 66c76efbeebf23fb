# Every shown control of the window has an accessible name in the window's
# language, read through the accessibility bus: the window as it opens, and
# with the library and the contents panels opened from the keyboard.
import re
import sys

import readerbus as rb
from readerbus import Atspi

R = Atspi.Role
CONTROLS = {R.PUSH_BUTTON, R.TOGGLE_BUTTON, R.CHECK_BOX, R.RADIO_BUTTON, R.SLIDER, R.SPIN_BUTTON,
            R.COMBO_BOX, R.TEXT, R.ENTRY, R.PASSWORD_TEXT, R.LIST, R.LIST_BOX, R.TREE, R.TREE_TABLE,
            R.TABLE, R.PROGRESS_BAR, R.SCROLL_BAR, R.PAGE_TAB, R.MENU_BUTTON if hasattr(R, "MENU_BUTTON") else R.PUSH_BUTTON}
LISTS = {R.LIST, R.LIST_BOX, R.TREE, R.TREE_TABLE, R.TABLE}
CYRILLIC = re.compile("[\u0400-\u04ff]")
LATIN = re.compile("[A-Za-z]")

# language -> (check of a name in it, the library list's and the contents list's names)
LANGUAGES = {
    "English": (lambda n: LATIN.search(n) and not CYRILLIC.search(n), "Books of the library", "Table of Contents"),
    "Russian": (lambda n: CYRILLIC.search(n), "Книги библиотеки", "Оглавление"),
}


def check_shown(reader, language, state):
    in_language = LANGUAGES[language][0]
    controls = [a for a in reader.shown() if rb.role(a) in CONTROLS]
    rb.check(len(controls) >= 15, "%s, %s: only %d shown controls" % (language, state, len(controls)))
    for a in controls:
        n = rb.name(a)
        what = "%s, %s: %s %r (description %r)" % (language, state, rb.role(a).value_nick, n, rb.description(a))
        rb.check(n.strip() != "", what + " has no name")
        if n.strip():
            rb.check(bool(in_language(n)), what + " is not named in " + language)
    print("%s, %s: %d shown controls checked" % (language, state, len(controls)), flush=True)
    return controls


def run(program, language):
    reader = rb.Reader(program, language).start()
    try:
        # The pages, named and showing the book.
        reader.find(lambda a: rb.role(a) == R.TEXT and rb.is_shown(a)
                    and Atspi.Text.get_character_count(a) > 100, "a page showing the book")
        check_shown(reader, language, "as opened")
        _, library, contents = LANGUAGES[language]
        for keys, list_name, state in (("alt+l", library, "library open"), ("ctrl+h", contents, "contents open")):
            reader.key(keys)
            reader.find(lambda a: rb.name(a) == list_name and rb.role(a) in LISTS and rb.is_shown(a),
                        "the list %r shown" % list_name)
            check_shown(reader, language, state)
            reader.key("Escape")
            rb.wait_for(lambda: not any(rb.name(a) == list_name and rb.role(a) in LISTS
                                        for a in reader.shown()), "Escape closing the panel of %r" % list_name)
    finally:
        reader.stop()


if __name__ == "__main__":
    program = sys.argv[1]
    for language in sys.argv[2:] or LANGUAGES:
        run(program, language)
    rb.finish()
