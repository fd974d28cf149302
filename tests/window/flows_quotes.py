"""Quotations: the server editor with its sheet and the reader, and the local queue offline."""

import time
import urllib.parse

from desktop import S, describe, has_state
from flow_steps import (NARROW, WIDE, back_button, click_into, close_from_home, dialog_button, fill,
                        floating_button_clear, focus_by_tab, narrow, open_tile, resize, start_signed_in)
FLOWS = {}

PRODUCT_SEARCH = "Nombre, referencia, código de barras o descripción"
CUSTOMER = "Construcciones Vega"
# Products the demo world lets a new quotation take (they have stock outside a warehouse).
CEMENTO = "Cemento gris 25 kg Estándar"
CEMENTO_REF = "Ref: CEM-011 • CB: 7860000001001"
BALDOSA_BARCODE = "7860000001203"
BALDOSA = "[BAL-053] Baldosa cerámica 20x20 azul Económico"


def flow(fn):
    FLOWS[fn.__name__] = fn
    return fn


def pick_customer(d):
    """The customer picker narrowed by a typed search to the one customer, which is clicked."""
    d.wait_for("label", "Seleccionar cliente", what="the customer picker")
    fill(d, "text", "Buscar cliente", "Vega")
    # The whole list goes once the search has answered.
    d.wait("the search's one customer", lambda: d.find("label", CUSTOMER) is not None
           and d.find("label", "Acabados Modernos") is None)
    d.click_name("label", CUSTOMER)


def new_quotation(d):
    """"Nueva cotización", the customer picked in the picker; returns the new quotation's name."""
    open_tile(d, "Cotizaciones", "Cotizaciones")
    d.click_name("push button", "Nueva cotización")
    pick_customer(d)
    d.wait_for("label", "Cotización", what="the quotation editor")
    name = d.wait("the new quotation's number",
                  lambda: next((n.get_name() for n in d.find_all("label") if n.get_name().startswith("S0")), None))
    d.wait_for("label", CUSTOMER)
    return name


def line_count(d):
    frame = d.find("frame", contains="Productos: ")
    return int(frame.get_name().split(":")[1]) if frame is not None else -1


def wait_lines(d, count):
    d.wait(f"{count} line(s) in the editor", lambda: line_count(d) == count, seen=lambda: f"{line_count(d)} lines")


def sheet(d):
    return d.wait_dialog("Agregar producto")


def product_refs(d):
    return [n.get_name() for n in d.find_all("label", contains="Ref: ")]


def quick_add(d, search, ref):
    """"Lista de productos", a search narrowed to one row, and its "Agregar rápido"."""
    d.click_name("push button", "Lista de productos")
    d.wait_for("label", "Seleccionar producto", what="the product list in pick mode")
    fill(d, "text", PRODUCT_SEARCH, search)
    d.wait(f"the only row '{ref}'", lambda: product_refs(d) == [ref], seen=lambda: f"rows {product_refs(d)}")
    d.click_name("push button", "Agregar rápido")


def add_from_list(d, search, ref, qty):
    """A product through the list and the sheet with a typed quantity, back in the editor."""
    quick_add(d, search, ref)
    apply_sheet(d, qty)
    # The list's keyboard goes on where it was: the pressed button, else the search.
    d.wait_focus("the row's button or the search after the sheet",
                 lambda n: n.get_name() in ("Agregar rápido", "Agregar otra vez", PRODUCT_SEARCH))
    d.click_name("push button", "Terminar")
    d.wait_for("push button", "Guardar", what="the editor in edit mode again")


def apply_sheet(d, qty):
    box = sheet(d)
    quantity = d.wait_for("text", "Cantidad", scope=box)
    d.wait_focus("the sheet's quantity", lambda n: n == quantity)
    d.type(qty)
    d.wait_text(quantity, qty)
    # The typed quantity reprices the line a moment later, which disables the button meanwhile:
    # a click that lands in that moment does nothing, and a person clicks again.
    clicked = [0.0]

    def applied():
        if d.dialog("Agregar producto") is None:
            return True
        button = d.find("push button", "Agregar producto", scope=box)
        if button is not None and has_state(button, S.ENABLED) and time.monotonic() - clicked[0] > 3:
            clicked[0] = time.monotonic()
            d.click(button)
        return False
    d.wait("the sheet to close", applied)
    # The page under the sheet keeps the keyboard (Esc, the reader).
    d.wait_focus("the page under the closed sheet", lambda n: True)


def focus_not_on_back(d):
    return d.wait_focus("the page (not the back button, not nowhere)",
                        lambda n: n.get_name() not in ("Atrás", "Back"))


@flow
def quotation(session, d):
    """A quotation from "Nueva" through the picker: a line through the sheet, a scan in edit mode,
    "Guardar", "Confirmar" and the PDF."""
    reader = start_signed_in(session, d)
    name = new_quotation(d)
    narrow(d, [("label", CUSTOMER), ("push button", "Editar")])
    d.click_name("push button", "Editar")
    add_from_list(d, "CEM-011", CEMENTO_REF, "3")
    wait_lines(d, 1)
    # "Terminar" hands the focus back to the button that opened the list.
    d.wait_focus("'Lista de productos' after 'Terminar'", lambda n: n.get_name() == "Lista de productos")

    # The reader's scan after "Terminar": the sheet opens for the scanned product.
    focus_not_on_back(d)
    d.scan(BALDOSA_BARCODE)
    box = sheet(d)
    d.wait_for("label", BALDOSA, scope=box)
    apply_sheet(d, "2")
    wait_lines(d, 2)
    d.expect(d.find("label", "Cotización") is not None, "the editor should stay open after the scan")
    focus_not_on_back(d)

    d.click_name("push button", "Guardar")
    d.wait_for("push button", "Confirmar", what="the saved quotation")
    # "Editar" takes the place of "Guardar", and its focus.
    d.wait_focus("'Editar' after 'Guardar'", lambda n: n.get_name() == "Editar")
    d.click_name("push button", "Confirmar")
    dialog_button(d, "Confirmar presupuesto", "Confirmar")
    d.wait_for("label", "Estado: Confirmada")

    order = reader.search_read("sale.order", [["name", "=", name]], ["state", "order_line", "partner_id"])[0]
    lines = reader.search_read("sale.order.line", [["order_id", "=", order["id"]]], ["product_id", "product_uom_qty"])
    quantities = sorted(line["product_uom_qty"] for line in lines)
    d.expect(order["state"] == "sale" and order["partner_id"][1] == CUSTOMER and quantities == [2.0, 3.0],
             f"the confirmed order on the server with the two lines: {order}, lines {lines}")

    d.click_name("push button", "Descargar PDF")
    opened = d.wait("the PDF handed to the desktop's viewer",
                    lambda: next((p for p in session.opened() if p.endswith(".pdf")), None),
                    seen=lambda: f"opened {session.opened()}")
    pdf = urllib.parse.unquote(urllib.parse.urlparse(opened).path)
    with open(pdf, "rb") as f:
        d.expect(f.read(5) == b"%PDF-", f"{pdf} should be a PDF")
    close_from_home(session, d)


@flow
def editor_keys(session, d):
    """The server editor in edit mode as a keyboard and a reader use it: a scan after "Editar",
    a letter in a drop-down, Enter on a focused "Guardar", and Esc with unsaved changes."""
    reader = start_signed_in(session, d)
    name = new_quotation(d)
    d.click_name("push button", "Editar")
    d.wait_for("push button", "Guardar", what="edit mode")
    back_button(d)
    focus_not_on_back(d)
    d.scan("7860000001001")
    box = sheet(d)
    d.wait_for("label", "[CEM-011] " + CEMENTO, scope=box)
    apply_sheet(d, "4")
    wait_lines(d, 1)
    d.expect(d.find("push button", "Guardar") is not None, "the editor should stay open, in edit mode")

    # A letter in the focused payment-term drop-down picks a term and starts no look-up.
    focus_by_tab(d, "combo box")
    alerts_before = len(d.alerts_seen())
    d.type("c")
    d.wait("the payment term 'Contado' chosen by its letter",
           lambda: (lambda n: n is not None and n.get_name() == "Contado")(d.find("combo box")),
           seen=lambda: describe(d.find("combo box")))

    # Enter on the focused "Guardar" saves ("Contado" is no payment term).
    before = reader.search_read("sale.order", [["name", "=", name]], ["payment_term_id"])[0]["payment_term_id"]
    d.expect(before and before[1] == "30 días", f"the quotation starts with the customer's term: {before}")
    focus_by_tab(d, "push button", "Guardar")
    d.key("Return")
    d.wait_for("label", "Plazo: Contado", what="the saved quotation after Enter on 'Guardar'")
    d.wait_for("push button", "Editar")
    order = reader.search_read("sale.order", [["name", "=", name]], ["payment_term_id", "order_line"])[0]
    d.expect(not order["payment_term_id"] and len(order["order_line"]) == 1,
             f"Enter on 'Guardar' should have saved the term and the line: {order}")
    later = d.alerts_seen()[alerts_before:]
    d.expect(d.dialog("Agregar producto") is None and not any("producto" in a.lower() for a in later),
             f"the letter typed in the drop-down started a product look-up: {later}")

    # Esc in a changed editor asks; "Seguir editando" keeps the change, "Descartar" leaves.
    d.click_name("push button", "Editar")
    d.click_name("push button", "Eliminar")
    dialog_button(d, "Eliminar línea", "Eliminar")
    wait_lines(d, 0)
    d.key("Escape")
    ask = d.wait_dialog("Cambios sin guardar")
    d.wait_for("label", "Si sales ahora se perderán los cambios que no guardaste.", scope=ask)
    keep = d.wait_for("push button", "Seguir editando", scope=ask)
    d.wait_for("push button", "Descartar", scope=ask)
    d.wait_focus("'Seguir editando'", lambda n: n == keep)
    d.key("Return")
    d.wait("the question to close", lambda: d.dialog("Cambios sin guardar") is None)
    wait_lines(d, 0)
    d.expect(d.find("push button", "Guardar") is not None, "'Seguir editando' keeps edit mode and the change")
    d.key("alt+Left")
    dialog_button(d, "Cambios sin guardar", "Descartar")
    d.wait_for("label", "Cotizaciones", what="the quotations list after 'Descartar'")
    order = reader.search_read("sale.order", [["name", "=", name]], ["order_line"])[0]
    d.expect(len(order["order_line"]) == 1, f"'Descartar' must write nothing: {order}")
    close_from_home(session, d)


@flow
def sheet_messages(session, d):
    """The quantity and price sheet: a letter over the selected quantity is dropped, and its two
    messages are seen without scrolling at 1440 x 900 and at 700 x 900 until the next edit."""
    reader = start_signed_in(session, d)
    name = new_quotation(d)
    d.click_name("push button", "Editar")
    quick_add(d, "CEM-011", CEMENTO_REF)
    box = sheet(d)
    quantity = d.wait_for("text", "Cantidad", scope=box)
    d.wait_focus("the sheet's quantity", lambda n: n == quantity)
    d.type("x")
    d.wait_text(quantity, "1")

    d.key("ctrl+a")
    d.type("0")
    d.wait_text(quantity, "0")
    d.click_name("push button", "Agregar producto", scope=box)
    qty_error = "Ingresa una cantidad mayor que cero."
    for size in (WIDE, NARROW):
        resize(d, size)
        d.wait(f"'{qty_error}' on screen at {size[0]} x {size[1]}",
               lambda: (lambda n: n is not None and d.on_screen(n))(d.find("label", qty_error)),
               seen=lambda: describe(d.find("label", qty_error)) + " at " + str(
                   d.extents(d.find("label", qty_error)) if d.find("label", qty_error) else ""))
    resize(d, WIDE)

    fill(d, "text", "Cantidad", "2", scope=box)
    d.wait("the quantity message to go with the edit", lambda: d.find("label", qty_error) is None)
    price = click_into(d, "text", "Precio unitario", scope=box)
    d.key("ctrl+a", "BackSpace")
    d.wait_text(price, "")
    d.click_name("push button", "Agregar producto", scope=box)
    price_error = "Ingresa un precio válido."
    d.wait_focus("the price field after the refusal", lambda n: n == price)
    d.wait(f"'{price_error}' on screen while the price field has the focus",
           lambda: (lambda n: n is not None and d.on_screen(n))(d.find("label", price_error)))
    d.expect(d.dialog("Agregar producto") is not None, "the sheet stays open after the refusal")
    d.type("7")
    d.wait("the price message to go with the next edit", lambda: d.find("label", price_error) is None)
    d.click_name("push button", "Agregar producto", scope=box)
    d.wait("the sheet to close", lambda: d.dialog("Agregar producto") is None)
    d.click_name("push button", "Terminar")
    wait_lines(d, 1)
    d.wait_for("label", "$ 14.00", what="the line at 2 x 7.00")
    d.click_name("push button", "Guardar")
    d.wait_for("push button", "Confirmar", what="the saved quotation")
    order = reader.search_read("sale.order", [["name", "=", name]], ["id"])[0]
    lines = reader.search_read("sale.order.line", [["order_id", "=", order["id"]]], ["product_uom_qty", "price_unit"])
    d.expect([(line["product_uom_qty"], line["price_unit"]) for line in lines] == [(2.0, 7.0)],
             f"the line as applied in the sheet: {lines}")
    close_from_home(session, d)


@flow
def offline(session, d):
    """The stand-in stopped: a local quotation; the stand-in back on the same port: "Sincronizar"
    sends it, and the server holds exactly one order for it."""
    start_signed_in(session, d)
    d.wait("the local copy on the home screen",
           lambda: d.find("filler", contains="Clientes: ") is not None and d.find("filler", "Clientes: 0") is None)
    port = session.port
    session.stop_standin()

    open_tile(d, "Cotizaciones", "Cotizaciones")
    d.wait_for("label", "Sin conexión: puedes crear y guardar cotizaciones offline.")
    d.click_name("push button", "Nueva cotización")
    pick_customer(d)
    d.wait_for("label", "Cotización local", what="the local quotation editor")
    narrow(d, [("label", CUSTOMER), ("push button", "Editar")])
    d.click_name("push button", "Editar")
    quick_add(d, "CEM-011", CEMENTO_REF)
    apply_sheet(d, "4")
    d.wait_for("label", "Cant: 4.00  ·  P/U: $\u00a06.63  ·  Sub: $\u00a026.52")
    floating_button_clear(session, d, "Lista de productos", "local-quotation")
    d.click_name("push button", "Guardar")
    d.wait_alert("Cotización guardada en el dispositivo.")
    d.key("Escape")
    d.wait_for("label", "Cotizaciones locales listas para enviar. Pendientes: 1")
    narrow(d, [("label", "Guardadas en el dispositivo"), ("push button", "Nueva")])
    floating_button_clear(session, d, "Nueva", "quotations")

    session.start_standin(port)
    from odoo_rpc import OdooReader
    reader = OdooReader(session.base_url)
    seeded = max(o["id"] for o in reader.search_read("sale.order", [], ["id"]))
    # The connection monitor may send the queue before a person gets to "Sincronizar", which
    # shows only while the server answers and something waits.
    pressed = []

    def sent():
        if d.find("label", "Cotizaciones locales listas para enviar. Pendientes: 0") is not None:
            return True
        button = d.find("push button", "Sincronizar")
        if button is not None and not pressed and has_state(button, S.ENABLED):
            d.click(button)
            pressed.append(True)
        return False
    d.wait("the queue sent", sent)
    print(f"offline: the queue went {'after Sincronizar' if pressed else 'with the connection monitor'}")
    synced = d.wait_for("label", contains="Sincronizada: S0", what="the local quotation marked as sent")

    new_orders = reader.search_read("sale.order", [["id", ">", seeded]], ["name", "partner_id", "order_line"])
    d.expect(len(new_orders) == 1 and new_orders[0]["partner_id"][1] == CUSTOMER
             and new_orders[0]["name"] in synced.get_name(),
             f"exactly one order for the local quotation on the server: {new_orders}")
    lines = reader.search_read("sale.order.line", [["order_id", "=", new_orders[0]["id"]]], ["product_uom_qty"])
    d.expect([line["product_uom_qty"] for line in lines] == [4.0], f"its one line of 4: {lines}")
    # Another check of the connection sends nothing more.
    d.click_name("push button", "Refrescar")
    d.wait_for("label", "Cotizaciones sincronizadas con BRIXALON.")
    again = reader.search_read("sale.order", [["id", ">", seeded]], ["name"])
    d.expect(len(again) == 1, f"still one order after the next check: {again}")
    close_from_home(session, d)


@flow
def other_session(session, d):
    """demo's local quotation, made offline, stays his: the sign-out says it stays pending and
    whose it is; vendedor2's sign-in on the same server uploads nothing and the list shows the
    record apart, as another session's."""
    start_signed_in(session, d)
    d.wait("the local copy on the home screen",
           lambda: d.find("filler", contains="Clientes: ") is not None and d.find("filler", "Clientes: 0") is None)
    port = session.port
    session.stop_standin()

    open_tile(d, "Cotizaciones", "Cotizaciones")
    d.wait_for("label", "Sin conexión: puedes crear y guardar cotizaciones offline.")
    d.click_name("push button", "Nueva cotización")
    pick_customer(d)
    d.wait_for("label", "Cotización local", what="the local quotation editor")
    d.key("Escape")
    d.wait_for("label", "Cotizaciones locales listas para enviar. Pendientes: 1")
    d.key("Escape")
    open_tile(d, "Ajustes", "Ajustes")
    d.click_name("push button", "Cerrar sesión")
    dialog = d.wait_dialog("Cerrar sesión")
    whose = f"• 1: usuario demo en {session.base_url} (base demo)"
    d.wait_for("label", contains="Queda 1 cotización local pendiente de enviar", scope=dialog,
               what="the pending count in the sign-out question")
    d.wait_for("label", contains=whose, scope=dialog, what="whose the pending quotation is")
    dialog_button(d, "Cerrar sesión", "Cerrar")

    session.start_standin(port)
    from flows_shell import sign_in_through_form
    sign_in_through_form(d, session.base_url, "vendedor2", "vendedor2")
    open_tile(d, "Cotizaciones", "Cotizaciones")
    d.wait_for("label", f"De otra sesión: usuario demo en {session.base_url} (base demo)",
               what="the local row marked as another session's")
    d.wait_for("label", "Cotizaciones locales listas para enviar. Pendientes: 1")
    # The sign-in waited for its upload before the home screen came.
    from odoo_rpc import OdooReader
    reader = OdooReader(session.base_url)
    sent = reader.search_read("sale.order", [["client_order_ref", "like", "OFFLINE-"]], ["name", "user_id"])
    d.expect(sent == [], f"no order made from demo's local quotation in vendedor2's sign-in: {sent}")
    close_from_home(session, d)
