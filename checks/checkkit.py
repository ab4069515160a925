"""What the check programs share: running a program with a deadline and reading what it did."""

import fnmatch
import hashlib
import os
import re
import signal
import subprocess
import time
from dataclasses import dataclass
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


class Listener:
    """The development build's trackref-listen on 127.0.0.1:port as the companion service,
    recording each connection in WORK/received (what it prints in WORK/recorder.out and
    recorder.err): listening once made, until stop() or the end of a with block. Run it only in a
    private network namespace."""

    def __init__(self, program, work, port=52061):
        self.received = os.path.join(work, "received")
        os.makedirs(self.received)
        self._err = os.path.join(work, "recorder.err")
        with open(os.path.join(work, "recorder.out"), "wb") as out, open(self._err, "wb") as err:
            self.process = subprocess.Popen(
                [program, "--record", self.received, "--port", str(port)],
                stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        listening = re.compile(rf"(?m)listening on 127\.0\.0\.1:{port}$")
        # It says so, or exits (a port in use: 2).
        wait_until(lambda: self.process.poll() is not None or listening.search(self.errors()), 10)
        if not listening.search(self.errors()):
            self.stop()
            raise AssertionError(f"trackref-listen is not recording on port {port}: "
                                 f"{self.errors()}")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)

    def errors(self):
        with open(self._err, encoding="utf-8", errors="replace") as file:
            return file.read()

    def connections(self):
        """The numbers of the connections that have ended, in the order they ended (a line of
        connections.tsv each, written when it ends)."""
        try:
            with open(os.path.join(self.received, "connections.tsv"), encoding="utf-8") as file:
                text = file.read()
        except OSError:
            return []
        return [int(line.split("\t")[0]) for line in text.split("\n")[:-1]]

    def requests(self, after=0):
        """(request line, body) of each ended connection numbered above `after`, as text: trackref
        sends one request on each connection."""
        found = []
        for number in (number for number in self.connections() if number > after):
            with open(os.path.join(self.received, f"connection-{number}.bytes"), "rb") as file:
                head, _, body = file.read().partition(b"\r\n\r\n")
            found.append((head.split(b"\r\n")[0].decode("utf-8", "replace"),
                          body.decode("utf-8", "replace")))
        return found


def build_version(build):
    """The version as the build has it from project(), the only place it is written."""
    header = os.path.join(build, "generated", "cmake", "trackref_version.h")
    with open(header, encoding="utf-8") as file:
        for line in file:
            found = re.match(r'constexpr const char\* kTrackrefVersion = "(.*)";$', line)
            if found:
                return found.group(1)
    raise AssertionError(f"{header} gives no version")


def cache_entry(build, name):
    """A value of the build's CMakeCache.txt; empty when it has none."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            found = re.match(rf"{re.escape(name)}:[A-Z]*=(.*)$", line.rstrip("\n"))
            if found:
                return found.group(1)
    return ""


def shipped_programs(build):
    """The programs the build ships, as cmake/packaging.cmake names them in package/programs.txt."""
    with open(os.path.join(build, "package", "programs.txt"), encoding="utf-8") as file:
        programs = [line.strip() for line in file if line.strip()]
    if not programs:
        raise AssertionError(f"{build}/package/programs.txt names no program")
    return programs


def wait_until(condition, seconds, interval=0.05):
    """Polls condition until it holds; its last value at the deadline."""
    deadline = time.monotonic() + seconds
    while True:
        held = condition()
        if held or time.monotonic() >= deadline:
            return held
        time.sleep(interval)


# ---- Windows images, as MinGW-w64's objdump reads them

OBJDUMP = "x86_64-w64-mingw32-objdump"

# What every Windows 10 and 11 has in its system folder. Nothing else may be imported but the
# DLLs shipped beside the programs.
WINDOWS_OWN_DLLS = {
    "kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll", "ws2_32.dll", "bcrypt.dll",
    "crypt32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "secur32.dll", "iphlpapi.dll",
    "normaliz.dll", "wldap32.dll", "ntdll.dll", "shlwapi.dll", "rpcrt4.dll"}
RT_MANIFEST = 24
RT_VERSION = 16


def windows_own_dll(name):
    name = name.lower()
    return name in WINDOWS_OWN_DLLS or fnmatch.fnmatch(name, "api-ms-win-*.dll")


def _objdump(*args):
    done = run([OBJDUMP, *args], timeout=120)
    if done.code != 0:
        raise AssertionError(f"{OBJDUMP} {' '.join(args)}: {done.err.strip()}")
    return done.out


class Image:
    """A PE image: its headers, imports and exports, resources, symbols and entry point."""

    def __init__(self, path):
        self.path = path
        self.headers = _objdump("-p", path)
        self.imports = []
        dll = None
        for line in self.headers.splitlines():
            named = re.search(r"DLL Name: (\S+)", line)
            if named:
                dll = named.group(1)
                continue
            imported = re.match(r"^\t[0-9a-f]+\t +[0-9]+  (\S+)", line)
            if imported and dll:
                self.imports.append((dll, imported.group(1)))
        self.dlls = re.findall(r"DLL Name: (\S+)", self.headers)
        table = re.search(r"^\[Ordinal/Name Pointer\] Table\n(.*?)(?:\n\n|\Z)", self.headers,
                          re.M | re.S)
        self.exports = set()
        if table:
            for line in table.group(1).splitlines():
                exported = re.match(r"^\t\[ *[0-9]*\] (\S+)", line)
                if exported:
                    self.exports.add(exported.group(1))

    def field(self, name):
        found = re.search(rf"^{re.escape(name)}\s+(\S+)", self.headers, re.M)
        return found.group(1) if found else ""

    def is_pe32plus(self):
        return re.search(r"^Magic\s+020b\s+\(PE32\+\)", self.headers, re.M) is not None

    def subsystem(self):
        found = re.search(r"^Subsystem\s+([0-9a-f]+)\s+\(Windows", self.headers, re.M)
        return int(found.group(1), 16) if found else None

    def imports_beyond(self, *allowed):
        """The DLLs it imports that are neither Windows' own nor among `allowed`."""
        allowed = {name.lower() for name in allowed}
        return sorted((dll for dll in self.dlls
                       if not windows_own_dll(dll) and dll.lower() not in allowed), key=str.lower)

    def imported_functions(self, dll=None):
        return [function for name, function in self.imports if dll is None or name == dll]

    def resources(self, kind):
        """(ID, bytes) of each resource of that type."""
        section = re.search(r"^The \.rsrc Resource Directory section:\n(.*?)^\s*Resources start",
                            self.headers, re.M | re.S)
        if not section:
            return []
        leaves, kind_now, name = [], None, None
        for line in section.group(1).splitlines():
            entry = re.match(r"^[0-9a-f]+( +)Entry: ID: (0x[0-9a-f]+)", line)
            if entry and len(entry.group(1)) == 3:
                kind_now = int(entry.group(2), 16)
            elif entry and len(entry.group(1)) == 5:
                name = int(entry.group(2), 16)
            leaf = re.search(r"Leaf: Addr: (0x[0-9a-f]+), Size: (0x[0-9a-f]+)", line)
            if leaf and kind_now == kind:
                leaves.append((name, int(leaf.group(1), 16), int(leaf.group(2), 16)))
        base = int(self.field("ImageBase"), 16)
        rsrc = re.search(r"^\s*\d+ \.rsrc\s+\S+\s+([0-9a-f]+)\s+\S+\s+([0-9a-f]+)",
                         _objdump("-h", self.path), re.M)
        section_rva, file_offset = int(rsrc.group(1), 16) - base, int(rsrc.group(2), 16)
        with open(self.path, "rb") as file:
            data = file.read()
        return [(ident, data[file_offset + address - section_rva:
                             file_offset + address - section_rva + size])
                for ident, address, size in leaves]

    def one_resource(self, kind):
        """(ID, bytes) of its one resource of that type; None unless there is exactly one."""
        found = self.resources(kind)
        return found[0] if len(found) == 1 else None

    def version_value(self, key):
        """What its one version resource (what Explorer's file properties show) gives `key`."""
        resource = self.one_resource(RT_VERSION)
        if resource is None:
            return None
        texts = [match.decode("utf-16-le") for match in
                 re.findall(rb"(?:[\x20-\x7e]\x00){4,}", resource[1])]
        return texts[texts.index(key) + 1] if key in texts[:-1] else None

    def symbols(self):
        if not hasattr(self, "_symbols"):
            self._symbols = _objdump("-t", self.path)
        return self._symbols

    def defines(self, symbol):
        return re.search(rf"\(sec +[0-9]+\).* {re.escape(symbol)}$", self.symbols(),
                         re.M) is not None

    def entry_symbol(self):
        entry = int(self.field("ImageBase"), 16) + int(self.field("AddressOfEntryPoint"), 16)
        found = re.search(r"^[0-9a-f]* <(.*)>:$",
                          _objdump("-d", f"--start-address={entry}",
                                   f"--stop-address={entry + 1}", self.path), re.M)
        return found.group(1) if found else ""

    def disassembly(self, routine):
        return _objdump("-d", f"--disassemble={routine}", self.path)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()
