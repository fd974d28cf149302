#!/usr/bin/env python3
"""windows_program: the Windows build of the program, deployed as it ships, started under Wine
in a fresh Wine prefix on a display of its own, against the stand-in's demo world.

With the demo connection saved beforehand (as a previous sign-in leaves it), the program must
sign in by itself (the stand-in's request log shows the sign-in and the home screen's data), show
its window "BRIXALON Ventas", move the password into Wine's credential store and out of
prefs.json, take a product search typed with real X keys to the server, and end with exit code
0 when its window is closed.

Wine exposes no accessibility tree, so the program is driven by keyboard only (Shift+Tab to the
"Productos" tile, Enter, typing into the focused search field), and what it did is read from the
stand-in's request log; the screen is kept as a screenshot in the artifacts folder.

Usage: run_windows_program.py --dist DIR --standin PATH --artifacts DIR [--closed-port]
  --closed-port saves a connection to a port where nothing listens: the test must then fail.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from odoo_rpc import OdooReader  # noqa: E402
from x_close import close_windows  # noqa: E402

WINDOW_TITLE = "BRIXALON Ventas"
# Only ends a hung step; every wait ends as soon as its condition holds.
CEILING_S = 300
# From the home screen's first focus, backwards: "Ajustes", "Agenda", "Ruta de ventas",
# "Recaudación", "Productos".
SHIFT_TABS_TO_PRODUCTS = 5
SEARCH = "cemento"


class Failure(Exception):
    pass


def wait(what, condition, seen=lambda: "", ceiling=CEILING_S):
    end = time.monotonic() + ceiling
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"Waited {ceiling} s for {what}; last saw: {seen()}")
        time.sleep(0.2)


class Run:
    def __init__(self, args):
        self.args = args
        self.scratch = tempfile.mkdtemp(prefix="brix-windows-")
        self.procs = []
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WINEPREFIX")}
        self.env.update(WINEPREFIX=os.path.join(self.scratch, "wine"), WINEARCH="win64", WINEDEBUG="-all",
                        LC_ALL="C.UTF-8")
        self.requests_path = os.path.join(self.scratch, "requests.log")
        self.app = None

    def log(self, name):
        return open(os.path.join(self.scratch, name + ".log"), "wb")

    def start(self, name, command, env=None, **kwargs):
        proc = subprocess.Popen(command, env=env or self.env, stdout=self.log(name), stderr=subprocess.STDOUT,
                                **kwargs)
        self.procs.append(proc)
        return proc

    def requests(self):
        try:
            with open(self.requests_path, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def last_requests(self, n=5):
        lines = self.requests()
        return " | ".join(line[:160] for line in lines[-n:]) or "no request at all"

    # --- the pieces -------------------------------------------------------------------
    def start_standin(self):
        self.start("standin", [self.args.standin, "--port", "0", "--request-log", self.requests_path],
                   env=dict(os.environ), stdin=subprocess.DEVNULL)
        # Its address is its first line.
        def address():
            with open(os.path.join(self.scratch, "standin.log"), encoding="utf-8", errors="replace") as f:
                m = re.search(r"http://\S+", f.read())
            return m.group(0) if m else None
        self.base_url = wait("the stand-in's address", address)

    def make_prefix(self):
        env = dict(self.env)
        subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=self.log("wineboot"),
                       stderr=subprocess.STDOUT, timeout=CEILING_S, check=True)
        subprocess.run(["wineserver", "-w"], env=env, timeout=CEILING_S, check=True)
        users = os.path.join(self.env["WINEPREFIX"], "drive_c", "users")
        names = [n for n in os.listdir(users) if n != "Public"]
        if len(names) != 1:
            raise Failure(f"the Wine prefix should have one user folder, it has {names}")
        self.local_app_data = os.path.join(users, names[0], "AppData", "Local")
        self.data_dir = os.path.join(self.local_app_data, "BRIXALON", "Ventas")

    def save_connection(self, base_url):
        state = os.path.join(self.data_dir, "brixalon_ventas_state")
        os.makedirs(state, exist_ok=True)
        conn = {"baseUrl": base_url, "db": "demo", "login": "demo", "password": "demo",
                "allowBadCertificates": False, "rememberCredentials": True, "manualDb": True}
        with open(os.path.join(state, "prefs.json"), "w", encoding="utf-8") as f:
            json.dump({"brixalon_sales_conn": json.dumps(conn)}, f)

    def start_display(self):
        read_end, write_end = os.pipe()
        self.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                            "-r"], env=dict(os.environ), pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.display = ":" + number
        self.env["DISPLAY"] = self.display

    def start_program(self):
        program = os.path.join(self.args.dist, "brixalon_ventas_app.exe")
        if not os.path.isfile(program):
            raise Failure(f"{program} was not built (scripts/test builds and installs the windows-mingw preset)")
        self.app = self.start("program", ["wine", program], stdin=subprocess.DEVNULL)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env={"DISPLAY": self.display}, capture_output=True, text=True,
                              timeout=60)

    def program_window(self):
        found = self.xdotool("search", "--onlyvisible", "--name", f"^{WINDOW_TITLE}$")
        return [int(w) for w in found.stdout.split()]

    def screenshot(self, name):
        os.makedirs(self.args.artifacts, exist_ok=True)
        path = os.path.join(self.args.artifacts, name + ".png")
        shot = subprocess.run(f"xwd -root -silent -display {self.display} | xwdtopnm 2>/dev/null | pnmtopng",
                              shell=True, capture_output=True, timeout=60)
        if shot.returncode == 0 and shot.stdout:
            with open(path, "wb") as f:
                f.write(shot.stdout)
            return path
        return None

    def screen_pixels(self):
        """The screen as (width, height, RGB bytes), read as a P6 image (xwdtopnm writes 16 bits a
        sample for some of Wine's visuals: their high bytes are kept)."""
        shot = subprocess.run(f"xwd -root -silent -display {self.display} | xwdtopnm 2>/dev/null", shell=True,
                              capture_output=True, timeout=60)
        data = shot.stdout
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or fields[3] not in (b"255", b"65535"):
            raise Failure(f"the screenshot is not an RGB image: {fields}")
        pixels = data[pos + 1:]
        if fields[3] == b"65535":
            pixels = pixels[0::2]
        return int(fields[1]), int(fields[2]), pixels

    def text_lines_in(self, window, left, top, right, bottom):
        """How many pixel rows of the window's area hold dark (text) pixels: a list of results fills
        hundreds, a loading spinner or an empty notice a few dozen."""
        geometry = self.xdotool("getwindowgeometry", "--shell", str(window)).stdout
        origin = dict(line.split("=", 1) for line in geometry.split())
        x0, y0 = int(origin["X"]), int(origin["Y"])
        width, height, rgb = self.screen_pixels()
        lines = 0
        for y in range(max(0, y0 + top), min(height, y0 + bottom)):
            row = rgb[(y * width + x0 + left) * 3:(y * width + min(width, x0 + right)) * 3]
            if any(row[i] < 90 and row[i + 1] < 90 and row[i + 2] < 90 for i in range(0, len(row), 3)):
                lines += 1
        return lines

    def expect_running(self):
        if self.app.poll() is not None:
            raise Failure(f"the program ended with exit code {self.app.returncode}")

    # --- the checks -------------------------------------------------------------------
    def has_request(self, pattern):
        regex = re.compile(pattern)
        return any(regex.search(line) for line in self.requests())

    def wait_request(self, what, pattern):
        def seen():
            self.expect_running()
            return self.has_request(pattern)
        wait(what, seen, seen=self.last_requests)

    def check_saved_password(self):
        with open(os.path.join(self.data_dir, "brixalon_ventas_state", "prefs.json"), encoding="utf-8") as f:
            conn = json.loads(json.load(f)["brixalon_sales_conn"])
        if conn.get("password") != "":
            raise Failure("prefs.json still holds the password after the sign-in")
        if conn.get("login") != "demo" or conn.get("baseUrl") != self.base_url:
            raise Failure(f"prefs.json lost the connection: {conn}")

    def check_credential_store(self):
        """Wine keeps its credential store in the prefix's user.reg (obfuscated, not encrypted)."""
        with open(os.path.join(self.env["WINEPREFIX"], "user.reg"), encoding="utf-8", errors="replace") as f:
            registry = f.read()
        m = re.search(r"^\[Software\\\\Wine\\\\Credential Manager\\\\Generic: brixalon_sales_conn_password\][^\n]*\n"
                      r"((?:[^\[\n][^\n]*\n)*)", registry, re.M)
        if not m:
            raise Failure("Wine's credential store has no entry 'brixalon_sales_conn_password'")
        stored = re.search(r'^"Password"=hex:([0-9a-f,]+)', m.group(1), re.M)
        if not stored or not stored.group(1):
            raise Failure("the credential entry holds no password")
        if bytes.fromhex(stored.group(1).replace(",", "")) in (b"demo", "demo".encode("utf-16-le")):
            raise Failure("the credential entry holds the password in the clear")

    def close_program(self):
        close_windows(self.display, self.program_window())
        end = time.monotonic() + CEILING_S
        while self.app.poll() is None:
            if time.monotonic() > end:
                raise Failure("the program did not end after its window was closed")
            time.sleep(0.2)
        if self.app.returncode != 0:
            raise Failure(f"the program ended with exit code {self.app.returncode} after its window was closed")
        # The Wine server writes the registry out when the prefix's last program has ended.
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=CEILING_S)

    def flow(self):
        self.start_standin()
        print(f"stand-in at {self.base_url}", flush=True)
        self.make_prefix()
        if self.args.closed_port:
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                closed = f"http://127.0.0.1:{s.getsockname()[1]}"
            self.save_connection(closed)
        else:
            self.save_connection(self.base_url)
        self.start_display()
        self.start_program()

        self.wait_request("the sign-in at the stand-in", r"^POST /web/session/authenticate db=demo login=demo$")
        self.wait_request("the session's first model call", r" res\.users/read ")
        # The home screen: the offline copy's products and customers, and the counters it shows.
        self.wait_request("the offline copy's products", r" product\.product/search_read .*\"limit\":300")
        self.wait_request("the offline copy's customers", r" res\.partner/search_read ")
        meta = os.path.join(self.data_dir, "brixalon_ventas_offline", "meta.json")
        wait("the offline copy's meta.json", lambda: os.path.isfile(meta) and os.path.getsize(meta) > 0)
        window = wait(f"the window '{WINDOW_TITLE}'", self.program_window)[0]
        print("signed in; the window is shown", flush=True)
        self.check_saved_password()

        self.xdotool("mousemove", "1590", "990")
        self.xdotool("windowfocus", "--sync", str(window))
        for _ in range(SHIFT_TABS_TO_PRODUCTS):
            self.xdotool("key", "--clearmodifiers", "shift+Tab")
        before = len(self.requests())
        self.xdotool("key", "Return")
        # The product list asks for its first page of 80 as it opens.
        wait("the product list's first page after Enter on the 'Productos' tile",
             lambda: any(re.search(r" product\.product/search_read .*\"limit\":80", line)
                         for line in self.requests()[before:]),
             seen=self.last_requests)
        self.xdotool("type", "--delay", "80", SEARCH)
        self.wait_request(f"the typed search '{SEARCH}' at the server",
                          r' product\.product/search_read .*\["name","ilike","' + SEARCH + r'"\]')
        reader = OdooReader(self.base_url)
        found = reader.search_read("product.product", [["name", "ilike", SEARCH]], ["name"], limit=20)
        if len(found) < 10:
            raise Failure(f"the demo world should have at least 10 products matching '{SEARCH}', it has {len(found)}")
        # The rows themselves, read off the screen: the result list below the search card.
        def results_area():
            return self.text_lines_in(window, 30, 260, 700, 860)
        wait("the search's results on the screen", lambda: results_area() > 120,
             seen=lambda: f"{results_area()} pixel rows of text")
        lines = results_area()
        self.screenshot("windows-program-search")
        print(f"the search reached the server and {lines} pixel rows of its results are on the screen", flush=True)

        self.close_program()
        self.check_credential_store()
        print("closed with exit code 0; the password is in Wine's credential store only", flush=True)

    def keep_logs(self):
        logs = os.path.join(self.args.artifacts, "logs")
        os.makedirs(logs, exist_ok=True)
        for name in os.listdir(self.scratch):
            if name.endswith(".log"):
                shutil.copy(os.path.join(self.scratch, name), logs)
        print(f"Logs of the run: {logs}", flush=True)

    def end(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        shutil.rmtree(self.scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--closed-port", action="store_true")
    args = parser.parse_args()
    for tool in ("wine", "wineboot", "wineserver", "Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            print(f"FAIL {tool} is not installed (run scripts/setup)")
            return 1
    run = Run(args)
    try:
        run.flow()
        print("windows_program: passed", flush=True)
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as e:
        print(f"FAIL {e}", flush=True)
        if run.app is not None and getattr(run, "display", None):
            shot = run.screenshot("windows-program-failure")
            if shot:
                print(f"Screenshot: {shot}", flush=True)
        run.keep_logs()
        return 1
    finally:
        run.end()


if __name__ == "__main__":
    sys.exit(main())
