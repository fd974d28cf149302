"""What an accessibility client meets: a reader of the tree beside the program, roles, names,
announcements and where the focus goes."""

import os
import re

from desktop import S, describe, has_state
from flow_steps import (NARROW, WIDE, back_button, click_into, close_from_home, fill, focus_by_tab, home, open_tile, resize,
                        start_signed_in)
from window_session import FlowFailure, Process

FLOWS = {}

PRODUCT_SEARCH = "Nombre, referencia, código de barras o descripción"


def flow(fn):
    FLOWS[fn.__name__] = fn
    return fn


def start_tree_reader(session):
    """A second client that reads the whole tree every 0.1 s, and every object that a
    children-changed event names."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tree_reader.py")
    reader = Process("tree-reader", ["/usr/bin/python3", script, str(session.app.pid)], session.env,
                     session.scratch)
    session.processes.append(reader)
    return reader


def search_repeatedly(session, d, role, name, texts, rounds=2):
    """Types each text over the search and waits for the list to answer, `rounds` times."""
    for _ in range(rounds):
        for text in texts:
            if text:
                fill(d, role, name, text)
            else:
                click_into(d, role, name)
                d.key("ctrl+a", "BackSpace")
            d.wait(f"the list to rebuild for '{text}'", lambda: d.find("label", contains="Buscando") is None)
            session.check_app_alive()


def ask_past_the_last_child(session, d):
    """What a reader that counted the children before a list shrank asks next: the child one past
    the last, of every object shown. Each answers none, and the program lives on."""
    for node in list(d.walk()):
        try:
            count = node.get_child_count()
            past = node.get_child_at_index(count)
        except Exception:  # an object that went away while read, or the program that ended
            continue
        d.expect(past is None, f"{describe(node)} should have no child at {count}, one past its last")
    session.check_app_alive()


@flow
def tree_reading(session, d):
    """A reader of the whole tree beside the program while the product, customer, quotation and
    route lists rebuild, again and again: the program keeps running and ends cleanly."""
    start_signed_in(session, d)
    reader = start_tree_reader(session)

    # The wide list builds its rows lazily; the narrow one is a column of cards.
    open_tile(d, "Productos", "Productos")
    ask_past_the_last_child(session, d)
    search_repeatedly(session, d, "text", PRODUCT_SEARCH, ["pin", "baldosa", "a", ""])
    ask_past_the_last_child(session, d)
    resize(d, NARROW)
    search_repeatedly(session, d, "text", "Buscar producto", ["pin", "baldosa", "a", ""])
    ask_past_the_last_child(session, d)
    resize(d, WIDE)
    d.key("Escape")

    open_tile(d, "Clientes", "Clientes")
    search_repeatedly(session, d, "text", "Buscar cliente", ["vega", "a", "mod", ""])
    ask_past_the_last_child(session, d)
    d.key("Escape")

    open_tile(d, "Cotizaciones", "Cotizaciones")
    for _ in range(3):
        d.click_name("push button", "Refrescar")
        d.wait_for("label", contains="S000", what="the server's quotations after 'Refrescar'")
        session.check_app_alive()
    ask_past_the_last_child(session, d)
    d.key("Escape")

    open_tile(d, "Ruta de ventas", "Rutas de ventas")
    for _ in range(3):
        d.click_name("push button", "Actualizar")
        d.wait_for("push button", contains="Ruta", what="the route cards after 'Actualizar'")
        session.check_app_alive()
    ask_past_the_last_child(session, d)

    reader.stop()
    d.expect(reader.running() is False, "the tree reader should have ended")
    print(reader.output().strip(), flush=True)
    close_from_home(session, d)


def description_of(node):
    try:
        return node.get_description() or ""
    except Exception:
        return ""


def expect_announced(d, node, role, name, what):
    """The dialog `node` is a `role` named `name` with a description (its message)."""
    d.expect(node.get_role_name() == role and node.get_name() == name and description_of(node),
             f"{what} should be an {role} named '{name}' with its message as description: {describe(node)}")


@flow
def announcements(session, d):
    """What a screen reader is told: the wrong-password error as an alert with its message, Enter
    on the certificate switch connecting without flipping it, the focus back on the control that
    opened the error, module tiles and customer cards as buttons, a field error announced when it
    appears, the unsaved-changes question as an alert."""
    session.start_standin()
    session.start_app()
    d.wait_for("push button", "Conectar", what="the login screen")
    fill(d, "text", "Dominio o IP del servidor", session.base_url)
    fill(d, "text", "Base de datos", "demo")
    fill(d, "text", "Usuario", "demo")
    fill(d, "password text", "Contraseña", "equivocada")

    switch = focus_by_tab(d, "check box", "Aceptar certificados inválidos")
    d.key("Return")
    error = d.wait_dialog("No se pudo completar")
    expect_announced(d, error, "alert", "No se pudo completar", "the wrong-password error")
    d.expect(not has_state(switch, S.CHECKED), f"Enter should leave the switch off: {describe(switch)}")
    d.key("Return")
    d.wait_gone("alert", "No se pudo completar")
    d.wait_focus("the switch that was focused before the error", lambda n: n == switch)

    d.click_name("push button", "Conectar")
    d.wait_dialog("No se pudo completar")
    d.key("Return")
    d.wait_gone("alert", "No se pudo completar")
    d.wait_focus("'Conectar' again after the error", lambda n: n.get_name() == "Conectar")

    fill(d, "password text", "Contraseña", "demo")
    d.click_name("push button", "Conectar")
    home(d)

    open_tile(d, "Clientes", "Clientes")
    d.wait_for("push button", "Acabados Modernos", what="the customer cards as buttons")
    d.click_name("push button", "Nuevo")
    d.wait_for("label", "Nuevo cliente", what="the new-customer form")
    back_button(d)
    d.click_name("push button", "Guardar")
    d.wait_alert("Nombre requerido.")

    fill(d, "text", "Nombre / Razón social", "Ferreteria")
    d.key("Escape")
    question = d.wait_dialog("Cambios sin guardar")
    expect_announced(d, question, "alert", "Cambios sin guardar", "the unsaved-changes question")
    d.wait_focus("'Seguir editando'", lambda n: n.get_name() == "Seguir editando")
    d.click_name("push button", "Descartar", scope=question)
    close_from_home(session, d)


def orca_lines(path, start=0):
    """The utterances in Orca's debug file from line `start` on, and the file's line count."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return [], 0
    return [line for line in lines[start:] if "SPEECH OUTPUT:" in line], len(lines)


def utterance(line):
    """A debug line's utterance without its time stamp and voice settings."""
    return re.sub(r"\s*\{[^{}]*\}$", "", line[line.index("SPEECH OUTPUT:"):])


def start_speech_server(session, d):
    """Speech Dispatcher with its dummy voice, its configuration and logs in the scratch folder;
    it plays into ALSA's null device, so it answers on a machine without sound. Returns its
    socket."""
    folder = os.path.join(session.scratch, "speechd")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "speechd.conf"), "w", encoding="utf-8") as f:
        f.write('AddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n'
                'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                f'LogLevel 3\nLogDir "{folder}"\n')
    socket = os.path.join(folder, "speechd.sock")
    server = Process("speech-dispatcher", ["speech-dispatcher", "--run-single", "--config-dir", folder,
                                           "--communication-method", "unix_socket", "--socket-path", socket,
                                           "--timeout", "0"], session.env, session.scratch)
    session.processes.append(server)
    d.wait("Speech Dispatcher to listen", lambda: os.path.exists(socket), seen=server.output)
    return socket


ORCA_LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orca_launch.py")


class Orca:
    """Debian's Orca on the run's display and bus, speaking through a speech server of the run and
    writing what it says to its debug file."""

    def __init__(self, session, d):
        self.log = os.path.join(session.scratch, "orca.log")
        env = dict(session.env, SPEECHD_ADDRESS="unix_socket:" + start_speech_server(session, d))
        self.process = Process("orca-run", ["/usr/bin/python3", ORCA_LAUNCHER, "--debug-file=" + self.log, "-d",
                                            "braille"], env, session.scratch)
        session.processes.append(self.process)
        d.wait("Orca to start reading", lambda: orca_lines(self.log)[0], seen=self.process.output)

    def mark(self):
        return orca_lines(self.log)[1]

    def said_since(self, mark):
        return [utterance(line) for line in orca_lines(self.log, mark)[0]]

    def said_after(self, d, mark, words, what):
        """Waits until Orca has said each of `words` since `mark`; returns its utterances."""
        def heard():
            if not self.process.running():
                raise FlowFailure("Orca ended:\n" + self.process.output()[-4000:])
            said = self.said_since(mark)
            text = "\n".join(said)
            return said if all(w in text for w in words) else None
        return d.wait(f"Orca to say {words} for {what}", heard, seen=lambda: "\n".join(self.said_since(mark)))


@flow
def orca_speech(session, d):
    """A manual check, not part of the suite (CI has no Orca): Debian's Orca reads the program, and
    what it says for the wrong-password error and for a refused amount is printed from its debug
    file. Run it with run_flow.py orca_speech and the arguments suites.cmake gives the flows."""
    session.start_standin()
    session.start_app()
    d.wait_for("push button", "Conectar", what="the login screen")
    orca = Orca(session, d)
    fill(d, "text", "Dominio o IP del servidor", session.base_url)
    fill(d, "text", "Base de datos", "demo")
    fill(d, "text", "Usuario", "demo")
    fill(d, "password text", "Contraseña", "equivocada")
    # Keys, not clicks: Orca takes a clicked control for its focus without a word when it reads
    # the click before the focus change.
    mark = orca.mark()
    d.key("Return")
    d.wait_dialog("No se pudo completar")
    said = orca.said_after(d, mark, ["No se pudo completar", "Usuario o contraseña incorrectos"],
                           "the wrong-password error")
    print("Wrong password:\n" + "\n".join(said), flush=True)
    d.key("Return")
    d.wait_gone("alert", "No se pudo completar")
    fill(d, "password text", "Contraseña", "demo")
    d.click_name("push button", "Conectar")
    home(d)

    open_tile(d, "Recaudación", "Recaudación")
    d.click_name("label", "Construcciones Vega")
    d.wait_for("label", "Saldo $ 98.50")
    mark = orca.mark()
    d.click_name("push button", "Recibir efectivo")
    dialog = d.wait_dialog("Recibir efectivo")
    # A person hears the dialog before typing. Orca far behind (the sign-in and the download send
    # many events) drops what a control other than the focused one reports, the error among it.
    orca.said_after(d, mark, ["Recibir efectivo dialog", "Monto recibido"], "the cash dialog")
    fill(d, "text", "Monto recibido", "500", scope=dialog)
    mark = orca.mark()
    d.key("Return")
    said = orca.said_after(d, mark, ["Recibir efectivo", "No puede superar el saldo pendiente."],
                           "the refused amount")
    print("Refused amount:\n" + "\n".join(said), flush=True)
    # The typed amount is a change: leaving asks first.
    d.key("Escape")
    question = d.wait_dialog("Cambios sin guardar")
    d.click_name("push button", "Descartar", scope=question)
    d.wait_gone("dialog", "Recibir efectivo")
    orca.process.stop()
    close_from_home(session, d)
