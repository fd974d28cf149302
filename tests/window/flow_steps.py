"""Steps shared by the flows: starting signed in, moving between screens, filling fields and
looking at a screen in the narrow window."""

from desktop import describe
from odoo_rpc import OdooReader
from window_session import FlowFailure

WIDE = (1440, 900)
NARROW = (700, 900)


def start_signed_in(session, d, login="demo"):
    """The stand-in's demo world and the program with a connection saved for `login` (whose
    password is its name), at the home screen."""
    session.start_standin()
    session.save_connection(login, login)
    session.start_app()
    home(d)
    return OdooReader(session.base_url, login=login, password=login)


def home(d):
    return d.wait_for("label", "Centro de ventas", what="the home screen")


def page_title(d):
    labels = d.find_all("label")
    return labels[0].get_name() if labels else None


def close_from_home(session, d, limit=8):
    """Back to the home screen with Esc, page by page, then the window closed: the program must
    end cleanly with no sanitizer report (a page left open would leave its opener waiting)."""
    for _ in range(limit):
        title = page_title(d)
        if title == "BRIXALON Ventas" and d.find("label", "Centro de ventas") is not None:
            break
        d.key("Escape")
        d.wait(f"the page '{title}' to close after Esc", lambda: page_title(d) != title)
    home(d)
    session.close_app()


def open_tile(d, tile, title):
    """A module's tile on the home screen, then the module's page titled `title`."""
    d.click_name("push button", tile)
    return d.wait_for("label", title, what=f"the page '{title}'")


def field_has_focus(d, field):
    """The focus is on field or inside it (a multi-line field's viewport)."""
    node = d.focused()
    while node is not None:
        if node == field:
            return True
        node = node.get_parent()
    return False


def click_into(d, role, name, scope=None):
    """Clicks into a text field and waits until it has the focus, as a person sees the caret."""
    field = d.wait_for(role, name, scope)
    d.click(field)
    d.wait(f"the focus in {describe(field)} after a click", lambda: field_has_focus(d, field))
    return field


def fill(d, role, name, text, scope=None):
    """Clicks into a field, selects what it holds and types text over it as a person does."""
    field = click_into(d, role, name, scope)
    d.key("ctrl+a")
    d.type(text)
    if role != "password text":  # a password field shows no text; the sign-in tells
        d.wait_text(field, text)
    return field


def back_button(d):
    return d.wait_for("push button", "Atrás", what="the title bar's back button 'Atrás'")


def window_width(d):
    windows = d.windows()
    return d.extents(windows[0])[2] if windows else 0


def resize(d, size):
    d.resize(*size)
    d.wait(f"the window at {size[0]} x {size[1]}", lambda: window_width(d) == size[0],
           seen=lambda: f"a window {window_width(d)} wide")


def narrow(d, controls):
    """Shows the current screen at 700 x 900 and waits until each (role, name) control lies
    wholly on screen; then back at 1440 x 900."""
    resize(d, NARROW)
    for role, name in controls:
        d.wait(f"{role} '{name}' on screen at 700 x 900",
               lambda: (lambda n: n is not None and d.on_screen(n))(d.find(role, name)))
    resize(d, WIDE)


def focus_by_tab(d, role, name=None, limit=30):
    """Moves the focus with Tab until it reaches the control (the way a keyboard user gets to a
    button without pressing it); name None takes the first control of the role."""
    visited = []
    for _ in range(limit):
        node = d.focused()
        if node is not None and node.get_role_name() == role and name in (None, node.get_name()):
            return node
        visited.append(describe(node))
        d.key("Tab")
        d.wait("the focus to move on after Tab", lambda: d.focused() is not None and d.focused() != node)
    raise FlowFailure(f"Tab never reached {role} '{name}'; the focus went through: {' / '.join(visited)}")


def dialog_button(d, title, label):
    dialog = d.wait_dialog(title)
    return d.click_name("push button", label, scope=dialog)


def _overlaps(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def covered_by(d, button):
    """The shown controls, pictures and texts (nodes without children) that lie partly under
    `button`, other than its own parts and the scroll bars."""
    area = d.extents(button)
    own = set()
    stack = [button]
    while stack:
        node = stack.pop()
        own.add(node)
        stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
    out = []
    for node in d.walk():
        if node in own or node.get_child_count() or node.get_role_name() in ("scroll bar", "application"):
            continue
        if _overlaps(area, d.extents(node)):
            out.append(describe(node))
    return out


def floating_button_clear(session, d, name, label):
    """At 1440 and 700 px wide, the list under the floating button `name` scrolled to its end: the
    button covers nothing of the last row (the list keeps room for it). A screenshot of each width
    goes to the build folder as <flow>-<label>-<width>.png."""
    for size in (WIDE, NARROW):
        resize(d, size)
        x, y, w, h = d.extents(d.windows()[0])
        wheel = [0]

        def at_end():
            button = d.find("push button", name)
            if button is None or not d.on_screen(button):
                return "hidden"
            # A wheel turn over the list's middle; the pointer moves a little each time.
            wheel[0] += 1
            d.click_at(x + w // 3 + wheel[0] % 2, y + h // 2, button=5)
            return "clear" if wheel[0] > 12 and not covered_by(d, button) else None
        state = d.wait(f"the list's end clear of '{name}' at {size[0]} px", at_end,
                       seen=lambda: f"under '{name}': {covered_by(d, d.find('push button', name))}")
        shot = session.screenshot(f"{label}-{size[0]}")
        print(f"  {label} at {size[0]} px ('{name}' {state}): {shot}", flush=True)
    resize(d, WIDE)
