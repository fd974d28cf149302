"""What a person sees and does: controls found by role and accessible name over AT-SPI, real X
input through xdotool, and waits on conditions with a deadline that say what they last saw."""

import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

from window_session import DEADLINE, FlowFailure, input_priority  # noqa: E402

PERSON_DELAY_MS = 60
READER_DELAY_MS = 5
# How long a person looks for a menu to open before clicking its button again.
MENU_PATIENCE_S = 10

S = Atspi.StateType

# A loaded machine's sanitizer build can take seconds to answer an accessibility call; the library's
# own limit (under a second) would fail the flow on a slow answer, not a wrong one.
Atspi.set_timeout(20000, 30000)


def _role(node):
    try:
        return node.get_role_name()
    except Exception:
        return ""


def _name(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def _states(node):
    try:
        return node.get_state_set()
    except Exception:
        return None


def has_state(node, state):
    states = _states(node)
    return bool(states and states.contains(state))


def text_of(node):
    """The text of a text control (line edit, plain-text edit, label), else its name."""
    try:
        iface = node.get_text_iface()
        if iface is not None:
            return iface.get_text(0, -1) or ""
    except Exception:
        pass
    return _name(node)


def describe(node):
    if node is None:
        return "nothing"
    desc = ""
    try:
        desc = node.get_description() or ""
    except Exception:
        pass
    text = ""
    if _role(node) in ("text", "entry", "password text", "spin button"):
        text = text_of(node)
    parts = [f"{_role(node)} '{_name(node)}'"]
    if text and text != _name(node):
        parts.append(f"text '{text}'")
    if desc:
        parts.append(f"description '{desc}'")
    if has_state(node, S.FOCUSED):
        parts.append("focused")
    if not has_state(node, S.ENABLED) and _role(node) in ("push button", "toggle button", "check box"):
        parts.append("disabled")
    return ", ".join(parts)


class Desktop:
    """The program's accessibility tree and the display's input devices."""

    def __init__(self, session):
        self.session = session
        self._app = None
        self.last_seen = ""
        # A menu is known to be open by the focus events of its items.
        self._focus_sources = []
        self._alerts = []
        self._listener = Atspi.EventListener.new(self._on_event)
        self._listener.register("object:state-changed:focused")
        self._listener.register("object:state-changed:showing")
        self._context = GLib.MainContext.default()

    def _on_event(self, event):
        try:
            role = _role(event.source)
            if event.type.startswith("object:state-changed:focused") and event.detail1 and role == "menu item":
                self._focus_sources.append(event.source)
            elif event.type.startswith("object:state-changed:showing") and event.detail1 and role in ("alert", "notification"):
                self._alerts.append(_name(event.source))
        except Exception:
            pass

    def pump(self):
        """Delivers the accessibility events that arrived."""
        while self._context.iteration(False):
            pass

    def alerts_seen(self):
        """Names of every alert or notification (a snack message, a field's error) shown since the
        flow started, in order."""
        self.pump()
        return list(self._alerts)

    # ---- the tree ----------------------------------------------------------------------

    def app_root(self):
        pid = self.session.app.pid
        if self._app is not None:
            try:
                if self._app.get_process_id() == pid:
                    return self._app
            except Exception:
                pass
            self._app = None
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(i)
            try:
                if child is not None and child.get_process_id() == pid:
                    self._app = child
                    return child
            except Exception:
                continue
        return None

    def windows(self):
        """The program's shown top-level windows and dialogs, newest last."""
        root = self.app_root()
        if root is None:
            return []
        root.clear_cache()
        out = []
        for i in range(root.get_child_count()):
            w = root.get_child_at_index(i)
            if w is not None and has_state(w, S.SHOWING):
                out.append(w)
        return out

    def walk(self, scope=None, showing=True):
        """Every node under scope (default: every shown window), depth first, skipping what is
        not shown."""
        roots = [scope] if scope is not None else self.windows()
        stack = list(reversed(roots))
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if showing and not has_state(node, S.SHOWING):
                continue
            yield node
            try:
                count = node.get_child_count()
            except Exception:
                continue
            children = []
            for i in range(count):
                try:
                    children.append(node.get_child_at_index(i))
                except Exception:
                    pass
            stack.extend(reversed(children))

    def find_all(self, role=None, name=None, scope=None, contains=None, showing=True):
        out = []
        for node in self.walk(scope, showing):
            if role is not None and _role(node) not in ((role,) if isinstance(role, str) else role):
                continue
            n = _name(node)
            if name is not None and n != name:
                continue
            if contains is not None and contains not in n:
                continue
            out.append(node)
        return out

    def find(self, role=None, name=None, scope=None, contains=None):
        found = self.find_all(role, name, scope, contains)
        return found[0] if found else None

    def focused(self):
        """The focused control: the innermost node in the focused state (a page whose focus proxy
        is a field reports the focus too)."""
        found = None
        for node in self.walk():
            if has_state(node, S.FOCUSED):
                found = node
        return found

    def dialog(self, title):
        """The shown dialog titled `title`: a window of its own (the file dialog) or the
        application's in-window dialog, a node named by its title that shows the title."""
        for w in reversed(self.windows()):
            if _role(w) in ("dialog", "file chooser") and _name(w) == title:
                return w
        for node in self.find_all(("filler", "dialog", "alert"), title):
            if self.find("label", title, scope=node) is not None:
                return node
        return None

    def on_screen(self, node):
        """True when the whole of node lies inside every node around it (a scrolled-away or
        clipped control is not seen) and inside the window."""
        x, y, w, h = self.extents(node)
        if w <= 0 or h <= 0:
            return False
        parent = node.get_parent()
        while parent is not None and _role(parent) != "application":
            px, py, pw, ph = self.extents(parent)
            if x < px or y < py or x + w > px + pw or y + h > py + ph:
                return False
            parent = parent.get_parent()
        return True

    def menu_of(self, button):
        """Opens the drop-down menu of button (a click, then Down to reach its first item) and
        returns the menu's node. A person waits for a greyed-out button to come back first, and
        clicks again when the first click opened nothing (the layout moved under the pointer)."""
        self.wait(f"{describe(button)} to be enabled", lambda: has_state(button, S.ENABLED),
                  seen=lambda: describe(button))
        pressed_at = [0.0]

        def press():
            self._focus_sources.clear()
            self.click(button)
            self.key("Down")
            pressed_at[0] = time.monotonic()

        def probe():
            self.pump()
            for source in reversed(self._focus_sources):
                menu = source.get_parent()
                if menu is not None and _role(menu) in ("popup menu", "menu"):
                    return menu
            if time.monotonic() - pressed_at[0] > MENU_PATIENCE_S and _role(self.focused()) != "menu item":
                press()
            return None
        press()
        return self.wait(f"the menu of {describe(button)}", probe)

    def menu_item(self, menu, name):
        for i in range(menu.get_child_count()):
            item = menu.get_child_at_index(i)
            if _role(item) == "menu item" and _name(item) == name:
                return item
        items = [_name(menu.get_child_at_index(i)) for i in range(menu.get_child_count())]
        raise FlowFailure(f"The menu has no item '{name}'; it has {items}")

    def texts(self, scope=None):
        """Names of the shown labels under scope, in tree order."""
        return [_name(n) for n in self.walk(scope) if _role(n) in ("label", "static") and _name(n)]

    def summary(self, limit=60):
        """What a person sees now, for the failure messages."""
        lines = []
        for node in self.walk():
            role = _role(node)
            if role in ("filler", "panel", "scroll pane", "viewport", "layered pane", "section", "unknown") \
                    and not has_state(node, S.FOCUSED):
                continue
            if not _name(node) and role not in ("text", "entry", "dialog", "alert"):
                continue
            lines.append(describe(node))
            if len(lines) >= limit:
                lines.append("...")
                break
        focus = self.focused()
        return "focus on " + describe(focus) + "; shown: " + " | ".join(lines)

    # ---- waiting -----------------------------------------------------------------------

    def wait(self, what, probe, deadline=DEADLINE, seen=None):
        """Polls probe() until it returns something truthy, and returns it. On the deadline the
        flow fails, saying what it waited for and what it last saw, with a screenshot."""
        started = time.monotonic()
        end = started + deadline
        while True:
            self.session.check_app_alive()
            self.pump()
            try:
                result = probe()
            except FlowFailure:
                raise
            except Exception as e:  # a node that went away while read
                result = None
                self.last_seen = f"(reading failed: {e})"
            if result:
                took = time.monotonic() - started
                if took > 3:  # the slow steps, for a look at the flow's time
                    print(f"  {took:5.1f} s waiting for {what}", flush=True)
                return result
            if time.monotonic() > end:
                try:
                    last = seen() if seen else self.summary()
                except Exception as e:
                    last = f"(could not read the screen: {e})"
                shot = self.session.screenshot("timeout")
                raise FlowFailure(f"Waited {deadline:.0f} s for {what}; last saw: {last}\nScreenshot: {shot}")
            time.sleep(0.1)

    def wait_for(self, role, name=None, scope=None, what=None, deadline=DEADLINE, contains=None):
        label = what or f"{role} '{name or contains}'"
        return self.wait(label, lambda: self.find(role, name, scope, contains), deadline)

    def wait_gone(self, role, name, scope=None, deadline=DEADLINE):
        return self.wait(f"{role} '{name}' to go away", lambda: self.find(role, name, scope) is None, deadline)

    def wait_focus(self, what, test, deadline=DEADLINE):
        """Waits until the focused control passes test(node) and returns it."""
        def probe():
            node = self.focused()
            return node if node is not None and test(node) else None
        return self.wait(f"the focus on {what}", probe, deadline)

    def wait_alert(self, text, deadline=DEADLINE):
        """Waits for the snack message `text` (seen shown at any moment since the flow began)."""
        return self.wait(f"the message '{text}'", lambda: text in self.alerts_seen() or self.find(("alert", "notification"), text),
                         deadline, seen=lambda: f"messages {self.alerts_seen()}; " + self.summary())

    def wait_dialog(self, title, deadline=DEADLINE):
        return self.wait(f"the dialog '{title}'", lambda: self.dialog(title), deadline)

    def wait_text(self, node, expected, deadline=DEADLINE):
        return self.wait(f"the text '{expected}' in {describe(node)}",
                         lambda: text_of(node) == expected, deadline,
                         seen=lambda: f"text '{text_of(node)}'")

    def expect(self, condition, message):
        if not condition:
            shot = self.session.screenshot("assertion")
            raise FlowFailure(f"{message}\nSeen: {self.summary()}\nScreenshot: {shot}")

    # ---- input -------------------------------------------------------------------------

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.session.env, check=True, capture_output=True, timeout=120,
                       preexec_fn=input_priority)

    def centre(self, node):
        r = node.get_extents(Atspi.CoordType.SCREEN)
        return r.x + r.width // 2, r.y + r.height // 2

    def extents(self, node):
        r = node.get_extents(Atspi.CoordType.SCREEN)
        return r.x, r.y, r.width, r.height

    def click_at(self, x, y, button=1):
        self._xdotool("mousemove", "--sync", str(x), str(y), "click", str(button))

    def click(self, node):
        x, y = self.centre(node)
        self.click_at(x, y)

    def click_name(self, role, name, scope=None, contains=None):
        """Clicks the shown, enabled control once it is there (a list rebuilt meanwhile is
        searched again)."""
        def probe():
            node = self.find(role, name, scope, contains)
            if node is None or not has_state(node, S.ENABLED):
                return None
            self.click(node)
            return node
        return self.wait(f"{role} '{name or contains}' to click", probe)

    def type(self, text):
        """Types as a person does: a key every 60 ms."""
        self._xdotool("type", "--delay", str(PERSON_DELAY_MS), "--", text)

    def scan(self, code):
        """A keyboard-wedge reader: the code's keys 5 ms apart and Return, in one burst."""
        names = {"-": "minus", ".": "period", "/": "slash", " ": "space"}
        keys = [names.get(c, c) for c in code]
        self._xdotool("key", "--delay", str(READER_DELAY_MS), *keys, "Return")

    def key(self, *keys):
        self._xdotool("key", "--delay", str(PERSON_DELAY_MS), *keys)

    def set_text(self, node, text):
        """For characters the test display's keymap lacks: the control's EditableText."""
        node.get_editable_text_iface().set_text_contents(text)

    # ---- the window --------------------------------------------------------------------

    def main_window(self):
        from x_close import windows_of
        wins = windows_of(self.session.display, self.session.app.pid)
        return wins[0] if wins else None

    def resize(self, width, height):
        """Resizes the main window (no window manager: the client area is the window)."""
        window = self.wait("the program's window", self.main_window)
        self._xdotool("windowsize", "--sync", str(window), str(width), str(height))
