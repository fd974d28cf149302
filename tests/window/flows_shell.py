"""Sign-in, settings and sign-out."""

import json
import os

from flow_steps import close_from_home, dialog_button, fill, home, narrow, open_tile, start_signed_in

FLOWS = {}


def flow(fn):
    FLOWS[fn.__name__] = fn
    return fn


def sign_in_through_form(d, base_url, login, password):
    d.wait_for("push button", "Conectar", what="the login screen")
    fill(d, "text", "Dominio o IP del servidor", base_url)
    fill(d, "text", "Base de datos", "demo")
    fill(d, "text", "Usuario", login)
    fill(d, "password text", "Contraseña", password)
    d.click_name("push button", "Conectar")
    home(d)


def saved_connection(session):
    path = os.path.join(session.user_folder(), "brixalon_ventas_state", "prefs.json")
    with open(path, encoding="utf-8") as f:
        return json.loads(json.load(f)["brixalon_sales_conn"])


@flow
def sign_in(session, d):
    """An empty data folder: the login form, a sign-in as a person types it, the home screen with
    the local copy downloaded; the password is kept in the keyring, not in the preference file."""
    session.start_standin()
    session.start_app()
    d.wait_for("push button", "Conectar", what="the login screen")
    narrow(d, [("text", "Dominio o IP del servidor"), ("push button", "Conectar")])
    sign_in_through_form(d, session.base_url, "vendedor2", "vendedor2")
    d.wait_for("label", "Sesión BRIXALON · Base demo")
    # The home counters show the local copy once it is downloaded.
    d.wait("the local copy on the home screen",
           lambda: d.find("filler", contains="Productos: ") is not None
           and d.find("filler", "Productos: 0") is None)
    narrow(d, [("label", "Centro de ventas"), ("push button", "Productos"), ("push button", "Ajustes")])

    conn = saved_connection(session)
    d.expect(conn.get("baseUrl") == session.base_url and conn.get("login") == "vendedor2",
             f"the saved connection should name the server and the user, it is {conn}")
    d.expect(conn.get("password", "") == "", "the password should be in the keyring, not in prefs.json: "
             f"{conn}")
    close_from_home(session, d)


@flow
def settings(session, d):
    """Settings show the connection; "Cerrar sesión" asks, signs out to the login form with the
    server kept and the password empty; signing in again returns to the home screen."""
    start_signed_in(session, d)
    open_tile(d, "Ajustes", "Ajustes")
    d.wait_for("label", session.base_url, what="the server's address in the settings")
    d.wait_for("label", "Base de datos")
    narrow(d, [("push button", "Cerrar sesión"), ("push button", "Sincronizar datos")])
    d.click_name("push button", "Cerrar sesión")
    dialog = d.wait_dialog("Cerrar sesión")
    d.wait_for("label", "¿Seguro que deseas cerrar sesión?", scope=dialog)
    dialog_button(d, "Cerrar sesión", "Cerrar")
    server = d.wait_for("text", "Dominio o IP del servidor", what="the login screen after signing out")
    # A screen reader hears the page by its title and lands on its first control to act on: every
    # field is filled, so "Conectar".
    d.wait_for("filler", "Conectar", what="the login page named by its title 'Conectar'")
    d.wait_focus("'Conectar' on the login page", lambda n: n.get_role_name() == "push button" and n.get_name() == "Conectar")
    d.wait_text(server, session.base_url)
    d.wait_text(d.find("text", "Usuario"), "demo")
    d.wait_text(d.find("password text", "Contraseña"), "")
    fill(d, "password text", "Contraseña", "demo")
    d.click_name("push button", "Conectar")
    home(d)
    d.wait_for("label", "Sesión BRIXALON · Base demo")
    close_from_home(session, d)
