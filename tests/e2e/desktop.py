"""Works the shipped program's real windows from outside, as a user does.

Windows and texts are read through AT-SPI; clicks and keys are real X input
from xdotool. With no window manager on the virtual display, focus follows
the pointer, so every action first moves the pointer over its window.
"""
import os
import subprocess
import sys
import threading
import time

import pyatspi

DEFAULT_TIMEOUT = 20.0


def wait_for(what, predicate, timeout=DEFAULT_TIMEOUT, interval=0.1):
    """Polls predicate until it returns something true; fails with `what`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # the tree changes under our feet while windows come and go
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


_pictures = 0


def picture(what):
    """With TARNOVEL_E2E_PICTURES naming a folder, saves the screen there as a
    window comes, to look at what a journey met."""
    global _pictures
    folder = os.environ.get("TARNOVEL_E2E_PICTURES")
    if not folder:
        return
    time.sleep(0.5)  # let it draw
    _pictures += 1
    subprocess.run(["import", "-window", "root",
                    os.path.join(folder, "%03d-%s.png" % (_pictures, what.replace(" ", "-")))],
                   check=False)


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def children(acc):
    try:
        return [c for c in acc if c is not None]
    except Exception:
        return []


def descendants(acc):
    stack = [acc]
    while stack:
        node = stack.pop()
        yield node
        stack.extend(reversed(children(node)))


def role(acc):
    return acc.getRoleName()


def find_all(root, role_name, name=None):
    return [a for a in descendants(root)
            if role(a) == role_name and (name is None or a.name == name)]


def find(root, role_name, name=None):
    found = find_all(root, role_name, name)
    return found[0] if found else None


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def centre(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def hover(acc):
    x, y = centre(acc)
    xdotool("mousemove", "--sync", x, y)


def click(acc, double=False):
    hover(acc)
    time.sleep(0.05)
    xdotool("click", *(["--repeat", "2", "--delay", "80"] if double else []), "1")


def key(*keys):
    xdotool("key", "--clearmodifiers", *keys)


def set_text(acc, text):
    acc.queryEditableText().setTextContents(text)


def text_of(acc):
    t = acc.queryText()
    return t.getText(0, t.characterCount)


def file_list(chooser):
    """The names in a file chooser's list of files, as it shows them (the first
    column of its table: a cell holding the icon and the name)."""
    table = next(t for t in find_all(chooser, "table") + find_all(chooser, "tree table")
                 if showing(t))
    cells = table.queryTable()
    names = []
    for row in range(cells.nRows):
        cell = cells.getAccessibleAt(row, 0)
        names.append(next((n for n in [cell.name, *(c.name for c in children(cell))] if n), ""))
    return names


class Program:
    """The built program, started in its own process on the test's display."""

    def __init__(self, exe, args=(), cwd=None, env=None):
        # The main window's title is the program's name and version.
        self.title = subprocess.run([exe, "--version"], capture_output=True, text=True,
                                    check=True).stdout.strip()
        full_env = dict(os.environ, GTK_MODULES="gail:atk-bridge")
        full_env.pop("NO_AT_BRIDGE", None)
        full_env.update(env or {})
        # A display that refuses a connection now and then on a busy machine
        # ends the program before its window: that start is tried once more.
        for attempt in (1, 2):
            self.process = subprocess.Popen([exe, *args], cwd=cwd, env=full_env,
                                            stderr=subprocess.PIPE)
            self._stderr = []
            threading.Thread(target=self._pass_stderr, daemon=True).start()
            self.app = wait_for("the program on the accessibility bus",
                                lambda: self._find_app() or self.process.poll() is not None)
            if self.app is not True:
                return
            self.process.wait()
            lost_display = any("display" in line.lower() for line in self._stderr)
            if attempt == 2 or not lost_display:
                raise AssertionError("the program ended at start (status %d)"
                                     % self.process.returncode)
            sys.stderr.write("the program could not reach the display; starting it again\n")

    def _pass_stderr(self):
        # Passed on as it comes, so that the test log shows it where it happened.
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "replace")
            self._stderr.append(line)
            sys.stderr.write(line)

    def _find_app(self):
        for app in children(pyatspi.Registry.getDesktop(0)):
            try:
                if app.get_process_id() == self.process.pid and app.childCount:
                    return app
            except Exception:
                pass
        return None

    def windows(self):
        return [w for w in children(self.app) if showing(w)]

    def window(self, role_name, name=None, timeout=DEFAULT_TIMEOUT):
        found = wait_for(
            "a %s window %r" % (role_name, name),
            lambda: next((w for w in self.windows()
                          if role(w) == role_name and (name is None or w.name == name)), None),
            timeout)
        if role_name != "frame":
            picture(role_name)
        return found

    def gone(self, acc, timeout=DEFAULT_TIMEOUT):
        wait_for("a window to close", lambda: acc not in self.windows() or not showing(acc),
                 timeout)

    def main_window(self):
        return self.window("frame", self.title)

    def button(self, label):
        b = find(self.main_window(), "push button", label)
        assert b is not None, "no button " + label
        return b

    def label_texts(self):
        return [a.name for a in find_all(self.main_window(), "label")]

    def press(self, label):
        click(self.button(label))

    def message(self, timeout=DEFAULT_TIMEOUT):
        """The next message box: (its text, a function that presses its OK)."""
        box = self.window("alert", timeout=timeout)
        texts = [a.name for a in find_all(box, "label") if a.name]

        def ok():
            click(find(box, "push button", "OK"))
            self.gone(box)

        return "\n".join(texts), ok

    def answer_question(self, button_label, timeout=DEFAULT_TIMEOUT):
        """Reads a yes/no box, presses one of its buttons and returns its text."""
        box = self.window("alert", timeout=timeout)
        text = "\n".join(a.name for a in find_all(box, "label") if a.name)
        click(find(box, "push button", button_label))
        self.gone(box)
        return text

    def read_messages(self, count, timeout=DEFAULT_TIMEOUT):
        """Reads and closes `count` message boxes in the order they come."""
        return [self.read_message(timeout) for _ in range(count)]

    def read_message(self, timeout=DEFAULT_TIMEOUT):
        """Reads the next message box and closes it."""
        text, ok = self.message(timeout)
        ok()
        return text

    def cancel_progress(self, title):
        """Presses "Zrušit" in the progress window with this title."""
        box = self.window("frame", title)
        click(find(box, "push button", "Zrušit"))
        self.gone(box)

    def press_until_gone(self, window, label):
        """Clicks a window's button until the window goes: a click that lands
        while the chooser is still busy with what was typed is ignored."""
        for _ in range(5):
            click(find(window, "push button", label))
            try:
                self.gone(window, timeout=3)
                return
            except AssertionError:
                pass
        raise AssertionError("%r did not close %r" % (label, window.name))

    def choose_file_by_typing(self, chooser_title, path):
        chooser = self.window("file chooser", chooser_title)
        hover(chooser)
        key("ctrl+l")
        location = wait_for("the location field",
                            lambda: next((t for t in find_all(chooser, "text") if showing(t)),
                                         None))
        # Typing races the chooser's completion; set the whole text at once.
        set_text(location, path)
        wait_for("the typed path in the location field", lambda: text_of(location) == path)
        self.press_until_gone(chooser, "Open")

    def choose_file_by_navigating(self, chooser_title, folders, name):
        """Double-clicks each folder in turn from where the chooser opens, then the file."""
        chooser = self.window("file chooser", chooser_title)
        for entry in [*folders, name]:
            cell = wait_for("%r in the file list" % entry,
                            lambda: next((c for c in find_all(chooser, "table cell", entry)
                                          if showing(c)), None))
            click(cell, double=True)
        self.gone(chooser)

    def enter_folders(self, chooser, folders):
        """Double-clicks each folder in turn from where the chooser shows."""
        for folder in folders:
            cell = wait_for("%r in the file list" % folder,
                            lambda: next((c for c in find_all(chooser, "table cell", folder)
                                          if showing(c)), None))
            click(cell, double=True)

    def listed(self, chooser, names, timeout=DEFAULT_TIMEOUT):
        """Waits until the chooser lists just these names (in any order) and
        returns what it lists then, or at the timeout."""
        seen = []

        def settled():
            seen[:] = file_list(chooser)
            return sorted(seen) == sorted(names)

        try:
            wait_for("the file list %r" % sorted(names), settled, timeout)
        except AssertionError:
            pass
        return sorted(seen)

    def choose_filter(self, chooser, name):
        """Picks a filter from the chooser's list of filters, by its label."""
        click(find(chooser, "combo box"))
        item = wait_for("the filter %r offered" % name,
                        lambda: next((m for m in find_all(self.app, "menu item", name)
                                      if showing(m)), None))
        click(item)
        wait_for("the filter %r chosen" % name, lambda: find(chooser, "combo box").name == name)

    def type_password(self, password):
        box = self.window("frame", "Zadejte heslo k certifikátu")
        field = wait_for("the password field", lambda: find(box, "password text"))
        hover(field)
        click(field)
        xdotool("type", "--delay", "20", password)
        click(find(box, "push button", "OK"))
        self.gone(box)

    def wait(self, timeout=DEFAULT_TIMEOUT):
        return self.process.wait(timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
