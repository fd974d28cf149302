"""The route of the day with a visit and its evidence photo, and the supervisor's monitoring."""

import base64
import os
import struct
import time
import zlib

from desktop import S, has_state
from flow_steps import close_from_home, dialog_button, floating_button_clear, narrow, open_tile, start_signed_in
from flows_quotes import apply_sheet

FLOWS = {}

NO_FIX = ("No se pudo obtener la ubicación. Activa el GPS y otorga el permiso para registrar la visita "
          "presencial.")
STOP = "Plomería Express"


def flow(fn):
    FLOWS[fn.__name__] = fn
    return fn


def small_png(path):
    """An 8 x 8 picture, as a phone camera's file would be chosen."""
    raw = b"".join(b"\x00" + bytes([200, 60, 60]) * 8 for _ in range(8))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def dismiss_location_notice(d):
    """Closes the position notice, and any other that came meanwhile (the routes list's and the
    route's own requests end in their own time)."""
    dialog_button(d, "Ubicación requerida", "Entendido")
    clicked = [time.monotonic()]

    def closed():
        dialog = d.dialog("Ubicación requerida")
        if dialog is None:
            return True
        # A notice still there well after the click is the next one.
        button = d.find("push button", "Entendido", scope=dialog)
        if button is not None and has_state(button, S.ENABLED) and time.monotonic() - clicked[0] > 5:
            d.click(button)
            clicked[0] = time.monotonic()
        return False
    d.wait("the location notice to close", closed)


def stop_menu(d, customer):
    """The "Acciones" menu of the stop card that shows `customer`."""
    label = d.wait_for("label", customer)
    top = d.extents(label)[1]
    button = min(d.find_all("push button", "Acciones"), key=lambda b: abs(d.extents(b)[1] - top))
    return d.menu_of(button)


STOP_ACTIONS = ["Ver ubicación", "Cómo llegar", "Registrar visita", "Visita + Cotización", "Crear cotización"]


def open_visit(d, customer):
    menu = stop_menu(d, customer)
    # A reader walking the tree meets the open menu under the application, named for its stop.
    listed = d.wait_for("popup menu", f"Acciones de {customer}", what="the open stop menu in the accessibility tree")
    entries = [n.get_name() for n in d.find_all("menu item", scope=listed)]
    d.expect(entries == STOP_ACTIONS, f"the stop menu's entries by name: {entries}")
    d.click(d.menu_item(menu, "Registrar visita"))
    dialog = d.wait_dialog("Registrar visita")
    d.wait_for("label", customer, scope=dialog)
    return dialog


def visits_today(d):
    label = d.find("label", contains="Hoy: ")
    return label.get_name() if label is not None else ""


def day_amount(text):
    """The money at the end of the day's figures ("... · $ 1,234.56"), none when unreadable."""
    try:
        return round(float(text.rsplit("·", 1)[1].replace("$", "").replace(",", "").strip()), 2)
    except (IndexError, ValueError):
        return None


@flow
def route_visit(session, d):
    """The route of the day after failed position requests (tracking and a "Presencial" visit
    without a fix): a phone visit with a note and an evidence photo chosen in the real file
    dialog by typing its path; the visit and its proof reach the server, and the program keeps
    running with no sanitizer report."""
    reader = start_signed_in(session, d)
    photo = os.path.join(session.scratch, "tienda.png")
    small_png(photo)
    open_tile(d, "Ruta de ventas", "Rutas de ventas")
    # The routes list and the route of the day each ask for a position, which ends without a fix.
    dismiss_location_notice(d)
    narrow(d, [("label", "Ruta Guayaquil Norte"), ("progress bar", "Avance: 43 %")])
    d.click_name("label", "Ruta Guayaquil Norte")
    d.wait_for("label", "Ruta del día", what="the route of the day")
    d.wait("today's figures", lambda: visits_today(d).startswith("Hoy: 3/7 clientes visitados"), seen=lambda: visits_today(d))
    dismiss_location_notice(d)
    narrow(d, [("label", "Ruta Guayaquil Norte"), ("push button", "Clientes")])
    floating_button_clear(session, d, "Clientes", "route")

    dialog = open_visit(d, STOP)
    d.click_name("check box", "Tipo de visita: Presencial", scope=dialog)
    d.click_name("push button", "Guardar", scope=dialog)
    # Without a position the dialog stays, saying why, with what was chosen.
    d.wait_for("label", NO_FIX, scope=dialog, what="the no-position message in the visit dialog", deadline=120)
    d.click_name("push button", "Cancelar", scope=dialog)
    d.wait("the visit dialog to close", lambda: d.dialog("Registrar visita") is None)

    dialog = open_visit(d, STOP)
    d.click_name("check box", "Tipo de visita: Teléfono", scope=dialog)
    # Tab from the chosen type reaches the note.
    d.key("Tab")
    d.type("Cliente pide visita")
    d.wait_text(d.find("text", "Nota", scope=dialog), "Cliente pide visita")
    d.click_name("check box", "Adjuntar foto de evidencia", scope=dialog)
    d.click_name("push button", "Guardar", scope=dialog)
    files = d.wait_dialog("Open")
    name_field = d.wait_for("text", "File name:", scope=files)
    d.wait_focus("the file dialog's name field", lambda n: n == name_field)
    d.type(photo)
    d.key("Return")
    d.wait("the file dialog to close", lambda: d.dialog("Open") is None)
    d.wait("the route reloaded with the new visit", lambda: visits_today(d).startswith("Hoy: 4/7 clientes visitados"),
           seen=lambda: visits_today(d))

    visit = reader.newest("brixalon.sales.route.visit", ["partner_id", "visit_type", "note"])
    d.expect(visit["partner_id"][1] == STOP and visit["visit_type"] == "phone"
             and visit["note"] == "Cliente pide visita",
             f"the phone visit with its note on the server: {visit}")
    proof = reader.newest("brixalon.sales.route.proof", ["filename", "note", "visit_id", "image"])
    with open(photo, "rb") as f:
        expected = base64.b64encode(f.read()).decode()
    d.expect(proof is not None and proof["filename"] == "tienda.png" and proof["note"] == "Cliente pide visita"
             and proof["visit_id"][0] == visit["id"] and proof["image"] == expected,
             f"the photo as the visit's proof: {dict((k, v) for k, v in (proof or {}).items() if k != 'image')}")
    # The screens rebuilt after the visit paint again; the program is still sound.
    d.click_name("push button", "Actualizar")
    d.wait("the route after a reload", lambda: visits_today(d).startswith("Hoy: 4/7 clientes visitados"))

    # "Visita + Cotización": back from its editor with a line saved, the day's figures count it.
    before = day_amount(visits_today(d))
    menu = stop_menu(d, STOP)
    d.click(d.menu_item(menu, "Visita + Cotización"))
    dialog = d.wait_dialog("Visita + Cotización")
    d.click_name("check box", "Tipo de visita: Teléfono", scope=dialog)
    d.click_name("push button", "Guardar", scope=dialog)
    d.wait_for("push button", "Editar", what="the visit's quotation editor")
    d.click_name("push button", "Editar")
    d.wait_for("push button", "Guardar", what="the editor in edit mode")
    d.scan("7860000001001")
    apply_sheet(d, "4")
    d.click_name("push button", "Guardar")
    d.wait_for("push button", "Editar", what="the saved quotation")
    order = reader.newest("sale.order", ["amount_total"])
    d.expect(order["amount_total"] > 0, f"the visit's quotation with its line: {order}")
    d.key("Escape")
    expected = round(before + order["amount_total"], 2)
    d.wait("the day's figures after the editor", lambda: day_amount(visits_today(d)) == expected,
           seen=lambda: f"{visits_today(d)} (expected {expected})")
    d.key("Escape")
    d.wait_for("label", "Rutas de ventas")
    close_from_home(session, d)


@flow
def supervisor(session, d):
    """The supervisor's monitoring: both salespeople with today's visits, orders and last position,
    and the map's coordinate list with its web-map link."""
    reader = start_signed_in(session, d, login="supervisor")
    open_tile(d, "Ruta de ventas", "Rutas de ventas")
    d.click_name("push button", "Monitoreo")
    d.wait_for("label", "Monitoreo de vendedores", what="the monitoring list")
    sellers = reader.search_read("res.users", [["login", "in", ["demo", "vendedor2"]]], ["name"])
    for seller in sellers:
        d.wait_for("label", seller["name"], what=f"the salesperson '{seller['name']}'")
    d.wait_for("label", contains="Hoy: 3 visitas registradas · 2 pedidos", what="the first salesperson's day")
    d.wait_for("label", contains="Última ubicación: Ruta Quito Centro", what="the second salesperson's position")
    narrow(d, [("label", "Monitoreo de vendedores"), ("push button", "Mapa")])

    d.click_name("push button", "Mapa")
    d.wait_for("label", "Monitoreo (Mapa)", what="the monitoring map")

    def first_point():
        for node in d.find_all("label"):
            parts = node.get_name().split(", ")
            if len(parts) == 2 and all(p.lstrip("-").replace(".", "").isdigit() for p in parts):
                return node
        return None
    point = d.wait("the first point of the coordinate list", first_point)
    latitude, longitude = (float(p) for p in point.get_name().split(", "))
    top = d.extents(point)[1]
    # Each point's button is named "Abrir" and the point.
    open_buttons = [b for b in d.find_all("push button", contains="Abrir ") if b.get_name() != "Abrir ruta"]
    open_name = min(open_buttons, key=lambda b: abs(d.extents(b)[1] - top)).get_name()
    narrow(d, [("label", "Monitoreo (Mapa)"), ("push button", open_name)])
    d.click_name("push button", open_name)
    link = d.wait("the web map handed to the browser", lambda: next(iter(session.opened()), None),
                  seen=lambda: f"opened {session.opened()}")
    d.expect(f"{latitude:.4f}" in link and f"{longitude:.4f}" in link,
             f"the web map link should carry {latitude}, {longitude}: {link}")
    close_from_home(session, d)
