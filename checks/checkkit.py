"""What the check programs share: running a program with a deadline and reading what it did."""

import os
import subprocess
import threading
from contextlib import contextmanager
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path


@dataclass
class Ran:
    code: int
    out: str
    err: str


def run(args, timeout=60, env=None, cwd=None, stdin=subprocess.DEVNULL):
    """Runs args to its end, at most `timeout` seconds; a program still running then is killed
    and the row fails with what it printed so far."""
    environment = dict(os.environ)
    if env:
        environment.update(env)
    try:
        done = subprocess.run(args, stdin=stdin, capture_output=True, timeout=timeout,
                              env=environment, cwd=cwd)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError(f"{args[0]} did not end within {timeout} s; it printed "
                             f"{expired.stdout!r} and {expired.stderr!r}") from None
    return Ran(done.returncode, done.stdout.decode("utf-8", "replace"),
               done.stderr.decode("utf-8", "replace"))


def required_environment(name):
    """The value of a variable that the check's script sets; a clear failure without it."""
    value = os.environ.get(name)
    if not value:
        raise SystemExit(f"{name} is not set: run this check through its script")
    return value


def in_debian_root(root, args, home=None, env=None, timeout=60):
    """Runs args in a root that scripts/debian-root made, through scripts/in-debian-root: the
    root read-only, `home` (a folder of this machine) as its /home/trackref and the command's
    folder, `env` the command's only variables beside PATH, HOME and LANG."""
    command = [str(Path(__file__).resolve().parents[1] / "scripts" / "in-debian-root"), root]
    if home:
        command += ["--home", home]
    for name, value in (env or {}).items():
        command += ["--env", f"{name}={value}"]
    return run(command + ["--"] + list(args), timeout=timeout)


@contextmanager
def recording_service(port=52061):
    """A companion service on 127.0.0.1:port for the length of the block, answering each
    request 204 as the service does; yields the list it appends each request to, as
    (method, path, body bytes). Run it only in a private network namespace."""
    received = []

    class Recorder(BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            received.append((self.command, self.path, self.rfile.read(min(length, 65536))))
            self.send_response(204)
            self.end_headers()

        def log_message(self, *_):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", port), Recorder)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield received
    finally:
        server.shutdown()
        server.server_close()
        thread.join()
