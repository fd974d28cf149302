"""One flow's session: scratch folders, a D-Bus session, Xvfb, the accessibility bus, an
unlocked keyring, the stand-in's demo world and the host program, all ended with the flow.

The outer half (run_outer) makes the scratch folders and starts dbus-run-session in a process
group of its own, which it ends as a whole; the inner half (Session) runs inside that D-Bus
session and starts everything else.
"""

import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# How long any wait of a flow lasts before it fails: generous, as CI may be a loaded two-core
# machine running a sanitizer build. A wait ends as soon as its condition holds.
DEADLINE = float(os.environ.get("BRIX_WINDOW_DEADLINE", "120"))

# What a sanitizer or the C library prints when the program is faulty.
FAULT_PATTERNS = re.compile(
    r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer"
    r"|malloc\(\)|free\(\)|double free|corrupted|stack smashing|Segmentation fault|Aborted"
)

# The environment every flow leaves out: the offscreen platform of the other suites above all.
DROPPED_VARIABLES = ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                     "AT_SPI_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "XAUTHORITY")


class FlowFailure(Exception):
    """A flow's assertion or wait failed; the message says what was expected and last seen."""


def run_outer(argv, inner_args, keep_dir):
    """Runs the inner half under dbus-run-session with scratch HOME and XDG folders; returns its
    exit status. The scratch folder is removed unless the flow failed (its logs are copied into
    keep_dir then)."""
    scratch = tempfile.mkdtemp(prefix="brix-window-")
    env = {k: v for k, v in os.environ.items() if k not in DROPPED_VARIABLES}
    runtime = os.path.join(scratch, "runtime")
    os.mkdir(runtime, 0o700)
    for name, sub in (("HOME", "home"), ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_DATA_HOME", "data")):
        path = os.path.join(scratch, sub)
        os.makedirs(path, exist_ok=True)
        env[name] = path
    env["XDG_RUNTIME_DIR"] = runtime
    env["BRIX_WINDOW_SCRATCH"] = scratch
    command = ["dbus-run-session", "--", sys.executable, argv[0], "--inner"] + inner_args
    proc = subprocess.Popen(command, env=env, start_new_session=True)

    def end_group(*_):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def on_signal(signum, _frame):
        end_group()
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    try:
        status = proc.wait()
    finally:
        # Whatever the session left behind (helpers started by the bus) ends with it.
        end_group()
    if status != 0:
        logs = os.path.join(keep_dir, "logs")
        os.makedirs(logs, exist_ok=True)
        for name in os.listdir(scratch):
            if name.endswith(".log"):
                shutil.copy(os.path.join(scratch, name), logs)
        print(f"Logs of the run: {logs}", flush=True)
    shutil.rmtree(scratch, ignore_errors=True)
    return status


def raised_priority(step):
    """A function for a child to run before exec that raises its priority by step, so the tests
    running beside it do not starve it (a loaded machine otherwise stretches a reader's 5 ms burst
    past the program's idle time). Without the right to raise it the priority stays as it was."""
    def raise_it():
        try:
            os.setpriority(os.PRIO_PROCESS, 0, -step)
        except OSError:
            pass
    return raise_it


# The display server and the input generator come first, then the program, which a desktop runs
# in the foreground; all of them before the other tests.
input_priority = raised_priority(15)
program_priority = raised_priority(5)


class Process:
    """A started program with its output in a log file of the scratch folder."""

    def __init__(self, name, command, env, scratch, **kwargs):
        self.name = name
        self.log_path = os.path.join(scratch, name + ".log")
        self._log = open(self.log_path, "wb")
        self.popen = subprocess.Popen(command, env=env, stdout=self._log, stderr=subprocess.STDOUT, **kwargs)

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self, sig=signal.SIGTERM, grace=10.0):
        if self.running():
            self.popen.send_signal(sig)
            try:
                self.popen.wait(grace)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()
        self._log.close()


class Session:
    """Everything one flow starts, inside the flow's D-Bus session."""

    def __init__(self, flow, app_path, standin_path, artifacts, source_dir):
        self.flow = flow
        self.app_path = app_path
        self.standin_path = standin_path
        self.artifacts = artifacts
        self.source_dir = source_dir
        self.scratch = os.environ["BRIX_WINDOW_SCRATCH"]
        self.env = dict(os.environ)
        self.processes = []
        self.app = None
        self.standin = None
        self.base_url = None
        self.port = None
        self.display = None

    # ---- the desktop -------------------------------------------------------------------

    def start_desktop(self):
        """Xvfb on a free display, the accessibility bus and an unlocked private keyring."""
        read_fd, write_fd = os.pipe()
        # No auto-repeat (-r): on a starved display server a key's release can come late enough to
        # repeat it, and one Esc would go back twice.
        xvfb = Process("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten",
                                "tcp", "-noreset", "-r"], self.env, self.scratch, pass_fds=(write_fd,),
                       preexec_fn=input_priority)
        os.close(write_fd)
        self.processes.append(xvfb)
        number = b""
        deadline = time.monotonic() + DEADLINE
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([read_fd], [], [], max(remaining, 0))
            if not ready:
                raise FlowFailure(f"Xvfb did not report a display within {DEADLINE:.0f} s:\n" + xvfb.output())
            chunk = os.read(read_fd, 64)
            if not chunk:
                raise FlowFailure("Xvfb ended before reporting a display:\n" + xvfb.output())
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display
        os.environ["DISPLAY"] = self.display

        # The accessibility helpers are started by the session bus and need the display.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XDG_RUNTIME_DIR"], env=self.env,
                       check=True, capture_output=True, timeout=DEADLINE)
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.a11y.Bus.GetAddress"], env=self.env, check=True, capture_output=True, timeout=DEADLINE)

        keyring = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets", "--daemonize"],
                                 input=b"brixalon-test", env=self.env, check=True, capture_output=True,
                                 timeout=DEADLINE)
        for line in keyring.stdout.decode().splitlines():
            key, _, value = line.partition("=")
            if key in ("GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"):
                self.env[key] = value

    # ---- the stand-in ------------------------------------------------------------------

    def start_standin(self, port=0):
        """The demo world on a free port (or on `port` again, after stop_standin)."""
        proc = Process("standin" if self.port is None else "standin-again", [self.standin_path, "--port", str(port)],
                       self.env, self.scratch)
        self.processes.append(proc)
        deadline = time.monotonic() + DEADLINE
        url = None
        while url is None:
            match = re.search(r"http://[^\s]+", proc.output())
            if match:
                url = match.group(0)
                break
            if not proc.running():
                raise FlowFailure("The stand-in ended at start:\n" + proc.output())
            if time.monotonic() > deadline:
                raise FlowFailure(f"The stand-in printed no address within {DEADLINE:.0f} s:\n" + proc.output())
            time.sleep(0.05)
        self.standin = proc
        self.base_url = url.rstrip("/")
        self.port = int(re.search(r":(\d+)$", self.base_url).group(1))
        return self.base_url

    def stop_standin(self):
        self.standin.stop()
        self.standin = None

    # ---- the program -------------------------------------------------------------------

    def user_folder(self):
        return os.path.join(self.env["HOME"], "BRIXALON", "Ventas")

    def save_connection(self, login="demo", password="demo"):
        """The saved connection a previous sign-in leaves (the program moves the password into the
        keyring at start-up)."""
        state = os.path.join(self.user_folder(), "brixalon_ventas_state")
        os.makedirs(state, exist_ok=True)
        conn = {"baseUrl": self.base_url, "db": "demo", "login": login, "password": password,
                "allowBadCertificates": False, "rememberCredentials": True, "manualDb": True}
        with open(os.path.join(state, "prefs.json"), "w", encoding="utf-8") as f:
            json.dump({"brixalon_sales_conn": json.dumps(conn)}, f)

    def opened(self):
        """What the program handed to the desktop's opener (files and web links), in order."""
        try:
            with open(os.path.join(self.scratch, "opened.txt"), encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def _fake_opener(self):
        """The desktop's opener records what it is given (the test display has no viewer)."""
        bin_dir = os.path.join(self.scratch, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\nprintf \'%s\\n\' "$1" >> "' + os.path.join(self.scratch, "opened.txt") + '"\n')
        os.chmod(opener, 0o755)
        return bin_dir

    def start_app(self):
        env = dict(self.env)
        env["PATH"] = self._fake_opener() + os.pathsep + env.get("PATH", "")
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("QT_QPA_PLATFORM", None)
        # Every memory or undefined-behaviour report goes to the log and ends the program at once.
        # Leaks are the offscreen suites' to find: at the exit of the whole program under a real
        # display they include the toolkit's own (once 108 bytes inside its GUI library, no frame of ours).
        # Freed memory is overwritten, so a use after free inside the toolkit's own (uninstrumented)
        # libraries fails too instead of reading the stale object that the quarantine keeps intact.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1:halt_on_error=1:max_free_fill_size=4096"
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        self.app = Process("app", [self.app_path], env, self.scratch, preexec_fn=program_priority)
        self.processes.append(self.app)
        return self.app

    def app_faults(self):
        """The sanitizer or C library reports in the program's output, if any."""
        text = self.app.output() if self.app else ""
        return [line for line in text.splitlines() if FAULT_PATTERNS.search(line)]

    def check_app_alive(self):
        if self.app is None:
            return
        faults = self.app_faults()
        if faults or not self.app.running():
            raise FlowFailure(self.describe_app_end())

    def describe_app_end(self):
        status = self.app.popen.poll()
        text = self.app.output()
        tail = "\n".join(text.splitlines()[-60:])
        state = "still running" if status is None else f"ended with status {status}"
        return f"The program {state}; its output ends with:\n{tail}"

    def close_app(self, deadline=DEADLINE):
        """Closes the window as the window manager does and checks that the program ends cleanly,
        with no sanitizer report."""
        from x_close import close_windows_of
        close_windows_of(self.display, self.app.pid)
        try:
            status = self.app.popen.wait(deadline)
        except subprocess.TimeoutExpired:
            raise FlowFailure(f"The program did not end within {deadline:.0f} s of its window being closed")
        if status != 0 or self.app_faults():
            raise FlowFailure(self.describe_app_end())
        self.app.stop()

    # ---- evidence ----------------------------------------------------------------------

    def screenshot(self, label):
        """The whole screen into the build folder; returns the file's path."""
        if not self.display:
            return None
        os.makedirs(self.artifacts, exist_ok=True)
        path = os.path.join(self.artifacts, f"{self.flow}-{label}.png")
        subprocess.run(["import", "-display", self.display, "-window", "root", path], env=self.env,
                       capture_output=True, timeout=DEADLINE)
        return path

    def stop_all(self):
        for proc in reversed(self.processes):
            try:
                proc.stop(grace=5.0)
            except Exception:
                pass
