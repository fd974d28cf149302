"""The product list: search, the reader, the detail."""

from desktop import describe, text_of
from flow_steps import click_into, close_from_home, fill, narrow, open_tile, start_signed_in

FLOWS = {}

SEARCH = "Nombre, referencia, código de barras o descripción"
# BAL-045 by its barcode.
BALDOSA_BARCODE = "7860000001200"
BALDOSA_REF = "Ref: BAL-045 • CB: 7860000001200"
PINTURA_REF = "Ref: PIN-045 • CB: 7860000001110"


def flow(fn):
    FLOWS[fn.__name__] = fn
    return fn


def rows_with_refs(d):
    return [n.get_name() for n in d.find_all("label", contains="Ref: ")]


def wait_only_row(d, ref):
    return d.wait(f"the list showing only '{ref}'", lambda: rows_with_refs(d) == [ref],
                  seen=lambda: f"rows {rows_with_refs(d)}")


@flow
def products(session, d):
    """A typed search, a reader's scan into the search field, the detail and back with Esc."""
    reader = start_signed_in(session, d)
    open_tile(d, "Productos", "Productos")
    narrow(d, [("text", "Buscar producto"), ("push button", "Escaneo rápido")])

    fill(d, "text", SEARCH, "PIN-045")
    wait_only_row(d, PINTURA_REF)
    d.wait_for("label", "Pintura látex Azul cielo Profesional")

    d.click_name("push button", "Limpiar")
    search = d.wait_for("text", SEARCH)
    d.wait_text(search, "")
    # The whole list is back before the reader is used, as a person sees it before scanning.
    d.wait("the whole list after 'Limpiar'", lambda: len(rows_with_refs(d)) > 1,
           seen=lambda: f"rows {rows_with_refs(d)}")
    click_into(d, "text", SEARCH)
    d.scan(BALDOSA_BARCODE)
    d.wait_text(search, BALDOSA_BARCODE)
    wait_only_row(d, BALDOSA_REF)

    product = reader.search_read("product.product", [["barcode", "=", BALDOSA_BARCODE]],
                                 ["name", "default_code", "list_price"])[0]
    d.click_name("push button", "Ver detalle")
    d.wait_for("label", product["name"], what="the product's detail")
    d.wait_for("label", "Ref: " + product["default_code"])
    d.wait_for("label", "CB: " + BALDOSA_BARCODE)
    narrow(d, [("label", product["name"]), ("label", "Descripción de venta")])
    d.key("Escape")
    search = d.wait_for("text", SEARCH, what="the product list again after Esc")
    d.wait_text(search, BALDOSA_BARCODE)
    wait_only_row(d, BALDOSA_REF)
    close_from_home(session, d)


@flow
def scan_focus(session, d):
    """The reader on the product list: a scan replaces the search text, and a scan after a click on
    the page's background still reaches the list."""
    start_signed_in(session, d)
    open_tile(d, "Productos", "Productos")
    fill(d, "text", SEARCH, "PIN-045")
    search = d.find("text", SEARCH)
    wait_only_row(d, PINTURA_REF)

    d.scan(BALDOSA_BARCODE)
    d.wait_text(search, BALDOSA_BARCODE)
    wait_only_row(d, BALDOSA_REF)

    # A click on the search card's empty part: the focus stays on the page, and the next scan
    # is heard.
    title = d.wait_for("label", "Búsqueda rápida")
    x, y, w, h = d.extents(title)
    d.click_at(x + w - 40, y + h // 2)
    d.wait_focus("the page after a click on its background", lambda n: n != search)
    focused = d.focused()
    d.expect(focused is not None, "a click on the background should leave the focus on the page, it is nowhere")
    d.scan("7860000001110")
    d.wait_text(search, "7860000001110")
    wait_only_row(d, PINTURA_REF)
    d.expect(text_of(search) == "7860000001110", f"the search should hold the scanned code, {describe(search)}")
    close_from_home(session, d)
