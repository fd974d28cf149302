"""Customers, cash collection and the agenda."""

from desktop import S, describe, has_state
from flow_steps import (back_button, click_into, close_from_home, dialog_button, field_has_focus, fill,
                        floating_button_clear, narrow, open_tile, start_signed_in)
FLOWS = {}


def flow(fn):
    FLOWS[fn.__name__] = fn
    return fn


def description_of(node):
    try:
        return node.get_description() or ""
    except Exception:
        return ""


@flow
def new_customer(session, d):
    """The new-customer form opens on its first field; a blank name is refused with the error in
    the field's accessible description and nothing sent; a good input creates the customer."""
    reader = start_signed_in(session, d)
    open_tile(d, "Clientes", "Clientes")
    narrow(d, [("text", "Buscar cliente"), ("label", "Acabados Modernos")])
    floating_button_clear(session, d, "Nuevo", "customers")
    d.click_name("push button", "Nuevo")
    d.wait_for("label", "Nuevo cliente", what="the new-customer form")
    name = d.wait_for("text", "Nombre / Razón social")
    back_button(d)
    d.wait_focus("the form's first field 'Nombre / Razón social'", lambda n: n == name)
    narrow(d, [("text", "Nombre / Razón social"), ("push button", "Guardar")])
    before = len(reader.search_read("res.partner", [], ["id"]))

    fill(d, "text", "Nombre / Razón social", "   ")
    d.click_name("push button", "Guardar")
    d.wait("'Nombre requerido.' as the name field's description",
           lambda: description_of(d.find("text", "Nombre / Razón social")) == "Nombre requerido.",
           seen=lambda: describe(d.find("text", "Nombre / Razón social")))
    d.expect(d.find("label", "Nuevo cliente") is not None, "the form should stay open after the refusal")

    fill(d, "text", "Nombre / Razón social", "Ferreteria La Ventana")
    fill(d, "text", "Teléfono", "0991234567")
    fill(d, "text", "Ciudad", "Guayaquil")
    d.click_name("push button", "Guardar")
    d.wait_for("label", "Clientes", what="the customers list after saving")
    d.wait_for("label", "Ferreteria La Ventana", what="the new customer in the list")

    created = reader.search_read("res.partner", [["name", "=", "Ferreteria La Ventana"]],
                                 ["phone", "city", "customer_rank"])
    d.expect(len(created) == 1, f"exactly one new customer should be on the server, found {created}")
    d.expect(created[0]["phone"] == "0991234567" and created[0]["city"] == "Guayaquil"
             and created[0]["customer_rank"] == 1, f"the customer's values as typed: {created[0]}")
    after = len(reader.search_read("res.partner", [], ["id"]))
    d.expect(after == before + 1, f"the refused name sent nothing: {before} partners before, {after} after")
    close_from_home(session, d)


@flow
def cash_receipt(session, d):
    """A cash receipt whose note is typed after a click into the note, then the collector's
    closing with its notes typed the same way."""
    reader = start_signed_in(session, d)
    open_tile(d, "Recaudación", "Recaudación")
    narrow(d, [("page tab", "Cartera"), ("page tab", "Cierre")])
    d.click_name("label", "Construcciones Vega")
    d.wait_for("label", "Cuenta por cobrar", what="the customer's receivables")
    d.wait_for("label", "Saldo $ 98.50")
    narrow(d, [("label", "Saldo $ 98.50"), ("push button", "Recibir efectivo")])
    d.click_name("push button", "Recibir efectivo")
    dialog = d.wait_dialog("Recibir efectivo")

    amount = fill(d, "text", "Monto recibido", "0", scope=dialog)
    d.click_name("push button", "Registrar", scope=dialog)
    d.wait("'Ingresa un monto mayor que cero.' as the amount's description",
           lambda: description_of(amount) == "Ingresa un monto mayor que cero.", seen=lambda: describe(amount))
    fill(d, "text", "Monto recibido", "50", scope=dialog)
    note = click_into(d, "text", "Nota", scope=dialog)
    d.type("Pago parcial en tienda")
    d.wait_text(note, "Pago parcial en tienda")
    d.click_name("push button", "Registrar", scope=dialog)
    d.wait_for("label", "Saldo $ 48.50", what="the balance after the receipt")

    receipt = reader.newest("brixalon.sales.collection", ["amount_collected", "note", "partner_id"])
    d.expect(receipt["amount_collected"] == 50.0 and receipt["note"] == "Pago parcial en tienda"
             and receipt["partner_id"][1] == "Construcciones Vega",
             f"the receipt on the server should carry the amount and the typed note: {receipt}")

    d.key("Escape")
    d.click_name("page tab", "Cierre")
    counted = d.wait_for("text", "Efectivo contado", what="the closing panel")
    d.wait_text(counted, "420.00")
    d.wait_for("label", "Construcciones Vega", what="the new receipt among the closing's collections")
    click_into(d, "text", "Notas de cierre")
    d.type("Cierre sin diferencias")
    d.wait_text(d.find("text", "Notas de cierre"), "Cierre sin diferencias")
    d.click_name("push button", "Cerrar recaudación")
    dialog = d.wait_dialog("Cerrar recaudación")
    d.wait_for("label", contains="Diferencia: $ 0.00", scope=dialog)
    dialog_button(d, "Cerrar recaudación", "Cerrar")
    d.wait_for("label", "Aún no hay efectivo registrado en este cierre.", what="an empty closing after closing")

    closing = reader.search_read("brixalon.sales.collection.closing", [["state", "=", "closed"]],
                                 ["note", "counted_cash", "difference"])
    d.expect(len(closing) == 1 and closing[0]["note"] == "Cierre sin diferencias"
             and closing[0]["counted_cash"] == 420.0 and closing[0]["difference"] == 0.0,
             f"one closed closing with the typed notes and the counted cash: {closing}")
    close_from_home(session, d)


@flow
def activity(session, d):
    """A new activity whose description is typed after a click into it, then its detail."""
    reader = start_signed_in(session, d)
    open_tile(d, "Agenda", "Agenda · Mi agenda")
    narrow(d, [("push button", "Nueva actividad")])
    d.click_name("push button", "Nueva actividad")
    title = d.wait_for("text", "Título", what="the new-activity form")
    d.wait_focus("the field 'Título'", lambda n: n == title)
    d.type("Llamar a Vega")
    d.wait_text(title, "Llamar a Vega")
    d.click_name("check box", "Tipo: Seguimiento")
    d.wait("'Tipo: Seguimiento' checked", lambda: has_state(d.find("check box", "Tipo: Seguimiento"), S.CHECKED))
    description = click_into(d, "text", "Descripción")
    d.type("Revisar pedido de cemento")
    d.wait_text(description, "Revisar pedido de cemento")
    d.expect(field_has_focus(d, description), "the description keeps the focus while typed into")
    d.click_name("push button", "Guardar")

    entry = "[Seguimiento][Medio] Llamar a Vega"
    d.click_name("push button", entry)
    d.wait_for("label", entry, what="the activity's detail")
    d.wait_for("label", "Notas")
    d.wait_for("label", "Revisar pedido de cemento", what="the description under 'Notas' in the detail")
    narrow(d, [("label", entry), ("label", "Notas")])

    event = reader.search_read("calendar.event", [["name", "ilike", "Llamar a Vega"]], ["name", "description"])
    # The server keeps the reminder's marker after the description.
    d.expect(len(event) == 1 and event[0]["name"] == entry
             and event[0]["description"].startswith("Revisar pedido de cemento"),
             f"the activity on the server should carry the typed description: {event}")
    close_from_home(session, d)
