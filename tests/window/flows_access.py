"""What an accessibility client meets: a reader of the tree beside the program, roles, names,
announcements and where the focus goes."""

import os

from desktop import S, describe, has_state
from flow_steps import (NARROW, WIDE, back_button, click_into, close_from_home, fill, focus_by_tab, home, open_tile, resize,
                        start_signed_in)
from window_session import Process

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


@flow
def tree_reading(session, d):
    """A reader of the whole tree beside the program while the product, customer, quotation and
    route lists rebuild, again and again: the program keeps running and ends cleanly."""
    start_signed_in(session, d)
    reader = start_tree_reader(session)

    # The wide list builds its rows lazily; the narrow one is a column of cards.
    open_tile(d, "Productos", "Productos")
    search_repeatedly(session, d, "text", PRODUCT_SEARCH, ["pin", "baldosa", "a", ""])
    resize(d, NARROW)
    search_repeatedly(session, d, "text", "Buscar producto", ["pin", "baldosa", "a", ""])
    resize(d, WIDE)
    d.key("Escape")

    open_tile(d, "Clientes", "Clientes")
    search_repeatedly(session, d, "text", "Buscar cliente", ["vega", "a", "mod", ""])
    d.key("Escape")

    open_tile(d, "Cotizaciones", "Cotizaciones")
    for _ in range(3):
        d.click_name("push button", "Refrescar")
        d.wait_for("label", contains="S000", what="the server's quotations after 'Refrescar'")
        session.check_app_alive()
    d.key("Escape")

    open_tile(d, "Ruta de ventas", "Rutas de ventas")
    for _ in range(3):
        d.click_name("push button", "Actualizar")
        d.wait_for("push button", contains="Ruta", what="the route cards after 'Actualizar'")
        session.check_app_alive()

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
