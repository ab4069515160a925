"""The Windows installer under wine: silent installs, an upgrade and uninstalls in the check's
prefix, on the simulated runtime (its environment inherited by the installer's child processes),
with trackref-listen recording on the companion service's port. The rows run in order, each on
what the one before left, as a user's installs follow one another.

It runs in the check's private network namespace, beside the one wine server of the prefix, both
made by scripts/windows-check, which sets the environment: WINEPREFIX (and wine's other
variables), TRACKREF_WINE (wine64), TRACKREF_WINDOWS_BUILD (the cross build, with its zip and
installer), TRACKREF_LINUX_BUILD (its trackref-listen), TRACKREF_OLDER_SETUP and
TRACKREF_OLDER_VERSION (the installer to upgrade from), TRACKREF_CHECK_WORK (a folder of its own).
"""

import json
import os
import re
import signal
import subprocess
import unittest
import zipfile

from checkkit import Listener, build_version, required_environment, run, wait_until

WINE = required_environment("TRACKREF_WINE")
PREFIX = required_environment("WINEPREFIX")
BUILD = required_environment("TRACKREF_WINDOWS_BUILD")
LINUX_BUILD = required_environment("TRACKREF_LINUX_BUILD")
OLDER_SETUP = required_environment("TRACKREF_OLDER_SETUP")
OLDER = required_environment("TRACKREF_OLDER_VERSION")
WORK = required_environment("TRACKREF_CHECK_WORK")
PORT = 52061
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\trackref"


def windows_path(path):
    """A path of this machine as the programs under wine see it."""
    return "Z:" + path.replace("/", "\\")


def unix_path(path):
    """The prefix's file that a C:\\ path names."""
    return os.path.join(PREFIX, "drive_c") + re.sub(r"^[Cc]:", "", path).replace("\\", "/")


def report_line(index, role):
    return f'{{"openvr_class":3,"openvr_id":{index},"openvr_role":{role}}}'


def own_network():
    return os.readlink("/proc/self/ns/net")


def processes(pattern):
    """(PID, command line) of each process of this network namespace whose command line (under
    wine a Windows one) matches the regular expression."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                line = file.read().replace(b"\0", b" ").decode("utf-8", "replace")
            if re.search(pattern, line) and os.readlink(f"/proc/{pid}/ns/net") == own_network():
                found.append((int(pid), line))
        except OSError:
            continue
    return found


def kill_tree(pid):
    """That process and every process under it, found before any is killed."""
    pids, i = [pid], 0
    while i < len(pids):
        for tasks in (os.listdir(f"/proc/{pids[i]}/task") if os.path.isdir(f"/proc/{pids[i]}")
                      else []):
            try:
                with open(f"/proc/{pids[i]}/task/{tasks}/children", encoding="ascii") as file:
                    pids.extend(int(child) for child in file.read().split())
            except OSError:
                pass
        i += 1
    for each in pids:
        try:
            os.kill(each, signal.SIGTERM)
        except OSError:
            pass


def gone_by_now(process):
    """Whether a process started in the background has ended; if not, it is ended now. (Under
    wine the exit code of a process that another one ended is not seen: 0.)"""
    if process.poll() is None:
        kill_tree(process.pid)
        process.wait()
        return False
    return True


def trackref_runs_from(folder):
    return bool(processes("^" + re.escape(folder + "\\trackref.exe")))


def no_trackref_runs():
    return not processes(r"\\trackref\.exe")


def uninstaller_runs():
    # NSIS's uninstaller works from a copy of itself in %TEMP%\~nsuN.tmp, the program started
    # having ended, and a cmd of its own removes that folder once the copy has ended.
    return bool(processes(r"\\~nsu"))


def lnk_text(path):
    """The strings of a .lnk file, its UTF-16 ones and its narrow ones, in lower case."""
    with open(path, "rb") as file:
        data = file.read()
    return "\n".join([data.decode("latin-1"), data.decode("utf-16-le", "replace"),
                      data[1:].decode("utf-16-le", "replace")]).lower()


def nsis_program(name, script):
    """A small Windows program from an NSIS script, built with makensis in the work folder."""
    with open(os.path.join(WORK, name + ".nsi"), "w", encoding="utf-8") as file:
        file.write("Unicode true\nTarget amd64-unicode\nRequestExecutionLevel user\n"
                   f"SilentInstall silent\nOutFile {name}.exe\n{script}")
    built = run(["makensis", "-V1", name + ".nsi"], cwd=WORK)
    if built.code != 0:
        raise AssertionError(f"makensis {name}.nsi: {built.out}{built.err}")
    return os.path.join(WORK, name + ".exe")


class Installer(unittest.TestCase):
    """The shared fixture: the prefix's folders, the zip's files, the simulated registry and the
    recorder on the port."""

    runs = {}

    @classmethod
    def setUpClass(cls):
        # The recorder takes the companion service's port: never the machine's own.
        try:
            machine_network = os.readlink("/proc/1/ns/net")
        except OSError:
            machine_network = None
        if machine_network == own_network():
            raise SystemExit("installer_test.py runs in a private network namespace with its "
                             "wine server: run it through scripts/windows-check")
        cls.version = build_version(BUILD)
        cls.setup = os.path.join(BUILD, f"trackref-{cls.version}-windows-x64-setup.exe")
        os.makedirs(os.path.join(WORK, "zip"), exist_ok=True)
        with zipfile.ZipFile(os.path.join(BUILD,
                                          f"trackref-{cls.version}-windows-x64.zip")) as archive:
            archive.extractall(os.path.join(WORK, "zip"))
            cls.zip_files = sorted(name.split("/", 1)[1] for name in archive.namelist()
                                   if not name.endswith("/"))
        cls.zip_folder = os.path.join(WORK, "zip", f"trackref-{cls.version}-windows-x64")
        folders = run([WINE, "cmd", "/c",
                       "echo %APPDATA%& echo %LOCALAPPDATA%& echo %USERPROFILE%& echo %TEMP%"],
                      timeout=120).out.replace("\r", "").splitlines()
        appdata, localappdata, cls.profile, temp = folders[:4]
        cls.default_folder = localappdata + "\\Programs\\trackref"
        cls.spaced_folder = cls.profile + "\\VR tools\\trackref"
        cls.unicode_folder = cls.profile + "\\Jürgen\\trackref"
        cls.menu = unix_path(appdata) + "/Microsoft/Windows/Start Menu/Programs/trackref"
        cls.temp = unix_path(temp)
        cls.apps = os.path.join(WORK, "apps.json")
        trackers = os.path.join(WORK, "trackers.json")
        with open(trackers, "w", encoding="utf-8") as file:
            json.dump({"settings": {"velmora_tracker_settings": {"left_tracker_class": 3,
                                                                 "right_tracker_class": 3}},
                       "devices": [{"index": 5, "manufacturer": "Acme", "class": 3, "role": 1},
                                   {"index": 6, "manufacturer": "Acme", "class": 3, "role": 2}]},
                      file)
        vrsim = os.path.join(BUILD, "vrsim")
        cls.not_running = {"VR_OVERRIDE": windows_path(vrsim),
                           "VR_CONFIG_PATH": windows_path(vrsim + "/config"),
                           "VR_LOG_PATH": windows_path(vrsim + "/logs"),
                           "VRSIM_APPS": windows_path(cls.apps)}
        cls.running = dict(cls.not_running, VRSIM_SCENARIO=windows_path(trackers))
        cls.recorder = Listener(os.path.join(LINUX_BUILD, "bin", "trackref-listen"), WORK, PORT)

    @classmethod
    def tearDownClass(cls):
        for pid, _ in processes(r"\\trackref\.exe"):
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        cls.recorder.stop()

    # ---- the programs under wine

    def in_wine(self, name, environment, *args):
        """Under wine; what it printed in NAME.out, its exit code kept as the run NAME's. Into a
        file, not a pipe: a program that it starts (the installer starts trackref) keeps its
        output open."""
        with open(os.path.join(WORK, name + ".out"), "wb") as out:
            Installer.runs[name] = subprocess.run(
                ["timeout", "-k", "10", "120", "env",
                 *(f"{key}={value}" for key, value in environment.items()), WINE, *args],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                check=False).returncode

    def setup_silently(self, name, setup, folder, environment):
        """The installer with /S, and /D=FOLDER unless FOLDER is empty. /D takes the rest of the
        command line as it stands, spaces and all, unquoted: cmd passes on the line so."""
        if folder:
            self.in_wine(name, environment, "cmd", "/c", f"{windows_path(setup)} /S /D={folder}")
        else:
            self.in_wine(name, environment, setup, "/S")

    def uninstall(self, name, folder, environment):
        """The QuietUninstallString of an install in FOLDER."""
        self.in_wine(name, environment, folder + "\\uninstall.exe", "/S")
        wait_until(lambda: not uninstaller_runs(), 60)

    def exited(self, name, code):
        return Installer.runs.get(name) == code

    # ---- what the installer left

    def entry(self):
        """The uninstall entry's values, NAME: (TYPE, VALUE) with REG_SZ text or REG_DWORD's
        8 hex digits; None when there is none. Exported, since reg query prints in a code page
        that has no room for every name."""
        exported = os.path.join(WORK, "entry.reg")
        if os.path.exists(exported):
            os.remove(exported)
        done = run([WINE, "reg", "export", UNINSTALL_KEY, windows_path(exported), "/y"],
                   timeout=120)
        if done.code != 0 or not os.path.isfile(exported):
            return None
        with open(exported, "rb") as file:
            text = file.read().decode("utf-16").replace("\r", "")
        values = {}
        for line in text.splitlines():
            string = re.match(r'^"([^"]*)"="(.*)"$', line)
            dword = re.match(r'^"([^"]*)"=dword:([0-9a-f]*)$', line)
            if string:
                values[string.group(1)] = ("REG_SZ", string.group(2).replace('\\"', '"')
                                           .replace("\\\\", "\\"))
            elif dword:
                values[dword.group(1)] = ("REG_DWORD", dword.group(2))
        return values

    def entry_ok(self, folder, version):
        """The entry that Settings > Apps shows for trackref VERSION in FOLDER."""
        entry = self.entry()
        if entry is None:
            return False
        expected = {"DisplayName": ("REG_SZ", "trackref"), "DisplayVersion": ("REG_SZ", version),
                    "Publisher": ("REG_SZ", "trackref"), "InstallLocation": ("REG_SZ", folder),
                    "UninstallString": ("REG_SZ", f'"{folder}\\uninstall.exe"'),
                    "QuietUninstallString": ("REG_SZ", f'"{folder}\\uninstall.exe" /S'),
                    "NoModify": ("REG_DWORD", "00000001"), "NoRepair": ("REG_DWORD", "00000001")}
        if any(entry.get(name) != value for name, value in expected.items()):
            return False
        # EstimatedSize: the folder's size in KiB.
        kind, size = entry.get("EstimatedSize", ("", ""))
        if kind != "REG_DWORD":
            return False
        kib = sum(os.path.getsize(os.path.join(top, name))
                  for top, _, names in os.walk(unix_path(folder)) for name in names) // 1024
        return kib * 98 // 100 <= int(size, 16) <= kib * 102 // 100 + 1

    def entry_is(self, name, kind, value):
        return (self.entry() or {}).get(name) == (kind, value)

    def same_files_as_zip(self, folder):
        """Exactly the zip's files, byte for byte, and beside them uninstall.exe and install.log."""
        top = unix_path(folder)
        found = sorted(os.path.relpath(os.path.join(where, name), top)
                       for where, _, names in os.walk(top) for name in names)
        if found != sorted(self.zip_files + ["install.log", "uninstall.exe"]):
            return False
        for name in self.zip_files:
            with open(os.path.join(self.zip_folder, name), "rb") as shipped, \
                    open(os.path.join(top, name), "rb") as installed:
                if shipped.read() != installed.read():
                    return False
        return True

    def install_log(self, folder):
        """install.log as text: UTF-8, without a byte-order mark (a log that is not fails the
        row here)."""
        with open(unix_path(folder) + "/install.log", "rb") as file:
            raw = file.read()
        self.assertFalse(raw.startswith(b"\xef\xbb\xbf") or raw.startswith(b"\xff\xfe"),
                         "install.log starts with a byte-order mark")
        return raw.decode("utf-8").replace("\r", "")

    def has_ascii_note(self, folder):
        return f"Note: {folder} has characters outside plain ASCII" in self.install_log(folder)

    def menu_has(self, *shortcuts):
        """The Start menu's trackref folder holds these, and no other."""
        return (os.path.isdir(self.menu) and
                sorted(os.listdir(self.menu)) == sorted(name + ".lnk" for name in shortcuts))

    def shortcut_names(self, shortcut, text):
        path = os.path.join(self.menu, shortcut + ".lnk")
        return os.path.isfile(path) and text.lower() in lnk_text(path)

    def registrations(self):
        """The simulated registry's trackref entries."""
        try:
            with open(self.apps, encoding="utf-8") as file:
                applications = json.load(file).get("applications", [])
        except (OSError, ValueError):
            return []
        return [{"binary_path": app.get("binary_path"), "auto_launch": app.get("auto_launch")}
                for app in applications if app.get("app_key") == "trackref.background"]

    def registered_at(self, folder):
        """Exactly one registration, of FOLDER's trackref.exe."""
        return self.registrations() == [{"binary_path": folder + "\\trackref.exe",
                                         "auto_launch": True}]

    def connections_now(self):
        return len(self.recorder.connections())

    def both_hands_reported_after(self, before):
        """Both hands reported (left 5, right 6) on connections after the first BEFORE."""
        bodies = {body for _, body in self.recorder.requests(after=before)}
        return {report_line(5, 1), report_line(6, 2)} <= bodies

    def nothing_left(self, *folders):
        """No install folder, entry, Start menu folder, registration, running trackref, or
        anything in %TEMP%."""
        return (all(not os.path.exists(unix_path(folder)) for folder in folders) and
                self.entry() is None and not os.path.exists(self.menu) and
                not self.registrations() and no_trackref_runs() and not os.listdir(self.temp))

    def state(self, runs):
        """What the installer left, for a row that failed: the runs named, the folders, the
        entry, the Start menu, the registrations, the processes and %TEMP%."""
        lines = []
        for name in runs:
            lines.append(f"---- {name}: exit code {Installer.runs.get(name)}")
            try:
                with open(os.path.join(WORK, name + ".out"), encoding="utf-8") as file:
                    lines.extend(file.read().replace("\r", "").splitlines()[-20:])
            except OSError:
                pass
        for folder in (self.default_folder, self.spaced_folder, self.unicode_folder):
            top = unix_path(folder)
            if not os.path.exists(top):
                continue
            lines.append(f"---- {folder}:")
            lines.extend("     " + os.path.relpath(os.path.join(where, name), top)
                         for where, _, names in os.walk(top) for name in sorted(names))
            if os.path.isfile(top + "/install.log"):
                lines.extend("     log: " + line for line in self.install_log(folder).splitlines())
        lines.append(f"---- the uninstall entry: {self.entry()}")
        lines.append("---- the Start menu folder: " +
                     (str(sorted(os.listdir(self.menu))) if os.path.isdir(self.menu) else "none"))
        lines.append(f"---- trackref's registrations: {self.registrations()}")
        lines.append("---- processes:")
        lines.extend(f"     {pid} {line}" for pid, line in processes(r"\\[^\\]*\.exe"))
        lines.append(f"---- %TEMP%: {os.listdir(self.temp) if os.path.isdir(self.temp) else ''}")
        return "\n".join(lines)

    def holds(self, runs, *conditions):
        """Each (WHAT, CONDITION) holds, in order; the first that does not fails the row, with
        what the installer left and the runs named."""
        for what, condition in conditions:
            if not condition():
                self.fail(f"not so: {what}\n{self.state(runs)}")

    # ---- the rows

    def test_00_a_tool_in_a_console_of_its_own_waits_for_a_key_before_it_ends(self):
        """As a double click in Explorer starts it: its console its own, here wine's console on
        a terminal of its own (script's). Into a file, as every other row runs it, it does not
        wait."""
        for tool in ("trackref-doctor.exe", "trackref-register.exe"):
            with self.subTest(tool=tool):
                out = os.path.join(WORK, tool + ".console")
                with open(out, "wb") as into:
                    console = subprocess.Popen(
                        ["script", "-qfec", f"{WINE} {self.zip_folder}/{tool} --version",
                         "/dev/null"], stdin=subprocess.PIPE, stdout=into,
                        stderr=subprocess.STDOUT)

                def said():
                    """What the console showed, without the terminal's control sequences."""
                    with open(out, "rb") as file:
                        shown = file.read().decode("utf-8", "replace")
                    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", shown)
                asked = wait_until(lambda: "Press a key to close this window." in said(), 60)
                waits = asked and console.poll() is None
                try:
                    console.stdin.write(b"x")
                    console.stdin.close()
                except BrokenPipeError:
                    pass
                try:
                    code = console.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    kill_tree(console.pid)
                    code = None
                self.assertTrue(asked, said())
                self.assertTrue(waits, f"it ended without a key: {said()}")
                self.assertEqual(code, 0, said())
                self.assertIn(tool[:-4], said())

    def test_01_silent_install_with_steamvr_running_gives_exactly_the_zips_files(self):
        Installer.before_install = self.connections_now()
        self.setup_silently("install", self.setup, "", self.running)
        folder = self.default_folder
        self.holds(["install"], ("exit 0", lambda: self.exited("install", 0)),
                   (f"into {folder} exactly the zip's files, byte for byte, with uninstall.exe "
                    "and install.log", lambda: self.same_files_as_zip(folder)),
                   ("no note on the folder's name", lambda: not self.has_ascii_note(folder)))

    def test_02_install_writes_the_uninstall_entry_under_hkcu(self):
        self.holds(["install"], ("DisplayName, DisplayVersion, Publisher, InstallLocation, "
                                 "UninstallString, QuietUninstallString, EstimatedSize, NoModify, "
                                 "NoRepair", lambda: self.entry_ok(self.default_folder,
                                                                   self.version)))

    def test_03_start_menu_holds_check_and_uninstall_not_register(self):
        folder = self.default_folder
        self.holds(["install"],
                   ("Check trackref and Uninstall trackref only",
                    lambda: self.menu_has("Check trackref", "Uninstall trackref")),
                   ("Check trackref runs the doctor in cmd /k",
                    lambda: self.shortcut_names("Check trackref",
                                                f'/k ""{folder}\\trackref-doctor.exe""')),
                   ("Uninstall trackref names uninstall.exe",
                    lambda: self.shortcut_names("Uninstall trackref", f"{folder}\\uninstall.exe")))

    def test_04_install_registers_trackref_background_once_with_auto_launch(self):
        self.holds(["install"], (f"one registration of {self.default_folder}\\trackref.exe",
                                 lambda: self.registered_at(self.default_folder)))

    def test_05_the_trackref_it_started_runs_from_the_folder_and_reports_both_hands(self):
        self.holds(["install"],
                   ("both hands reported to the recorder", lambda: wait_until(
                       lambda: self.both_hands_reported_after(Installer.before_install), 20)),
                   ("trackref.exe runs from the install folder",
                    lambda: trackref_runs_from(self.default_folder)))

    def test_06_silent_uninstall_with_steamvr_running_leaves_nothing(self):
        self.uninstall("uninstall", self.default_folder, self.running)
        self.holds(["uninstall"], ("exit 0", lambda: self.exited("uninstall", 0)),
                   ("no registration, running trackref, install folder, uninstall entry, Start "
                    "menu folder or file in %TEMP% left",
                    lambda: self.nothing_left(self.default_folder)))

    def test_07_a_holder_of_the_lock_that_ignores_the_stop_request_is_ended_after_5_s(self):
        # It publishes its process id as trackref does, says it is ready in the file beside it,
        # and waits.
        holder = nsis_program("holder", r"""Section
  System::Call 'kernel32::CreateMutexW(p 0, i 1, w "Local\trackref-instance") p .r0'
  System::Call 'kernel32::CreateFileMappingW(p -1, p 0, i 4, i 0, i 4, \
    w "Local\trackref-holder") p .r1'
  System::Call 'kernel32::MapViewOfFile(p r1, i 2, i 0, i 0, p 4) p .r2'
  System::Call 'kernel32::GetCurrentProcessId() i .r3'
  System::Call '*$2(i r3)'
  InitPluginsDir
  FileOpen $4 "$EXEDIR\holder.ready" w
  FileWriteUTF16LE $4 "$PLUGINSDIR"
  FileClose $4
  Sleep 120000
SectionEnd
""")
        ready = os.path.join(WORK, "holder.ready")
        with open(os.path.join(WORK, "holder.out"), "wb") as out:
            process = subprocess.Popen(["timeout", "-k", "10", "120", WINE, holder],
                                       stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT)
        self.assertTrue(wait_until(lambda: os.path.exists(ready), 20), "the holder is not ready")
        self.setup_silently("not-registered", self.setup, "", self.not_running)
        holder_gone = gone_by_now(process)
        # Ended, it could not remove the folder of its plugins.
        with open(ready, "rb") as file:
            plugins = file.read().decode("utf-16-le", "replace")
        if re.match(r"(?i)^c:.*\\ns[^\\]*\.tmp$", plugins) and \
                os.path.dirname(unix_path(plugins)) == self.temp:
            subprocess.run(["rm", "-rf", unix_path(plugins)], check=False)
        self.holds(["not-registered"],
                   ("it ended before the installer ended", lambda: holder_gone),
                   ("install.log says so", lambda: re.search(
                       r"(?m)^Ended the running trackref \(process [0-9]*\): it did not stop "
                       r"within 5 s\.$", self.install_log(self.default_folder))))

    def test_08_silent_install_with_steamvr_not_running_exits_3_installed_not_registered(self):
        folder = self.default_folder
        self.holds(["not-registered"],
                   ("exit 3", lambda: self.exited("not-registered", 3)),
                   ("the zip's files", lambda: self.same_files_as_zip(folder)),
                   ("the uninstall entry", lambda: self.entry_ok(folder, self.version)),
                   ("Register trackref with SteamVR in the Start menu", lambda: self.menu_has(
                       "Check trackref", "Register trackref with SteamVR", "Uninstall trackref")),
                   ("the register shortcut runs trackref-register install in cmd /k",
                    lambda: self.shortcut_names("Register trackref with SteamVR",
                                                f'/k ""{folder}\\trackref-register.exe" install"')),
                   ("the reason in install.log", lambda: "SteamVR is not running: trackref is "
                    "installed, not registered." in self.install_log(folder).splitlines()),
                   ("no trackref started", no_trackref_runs))

    def test_08a_registered_by_hand_later_the_register_entry_goes_and_trackref_starts(self):
        folder = self.default_folder
        self.in_wine("registered-by-hand", self.running, folder + "\\trackref-register.exe",
                     "install")
        with open(os.path.join(WORK, "registered-by-hand.out"), encoding="utf-8",
                  errors="replace") as file:
            said = file.read()
        self.holds(["registered-by-hand"],
                   ("exit 0", lambda: self.exited("registered-by-hand", 0)),
                   ("registered once, from the folder", lambda: self.registered_at(folder)),
                   ("the Register entry gone", lambda: self.menu_has("Check trackref",
                                                                     "Uninstall trackref")),
                   ("it says so", lambda: 'Removed the Start menu\'s entry "Register trackref '
                    'with SteamVR": trackref is registered.' in said),
                   ("it started trackref", lambda: "Started trackref (process " in said),
                   ("trackref runs from the folder", lambda: trackref_runs_from(folder)))
        # As test_09 expects it: installed, not registered; the uninstaller stops the trackref.
        self.in_wine("unregistered-by-hand", self.running, folder + "\\trackref-register.exe",
                     "uninstall")
        self.holds(["unregistered-by-hand"],
                   ("exit 0", lambda: self.exited("unregistered-by-hand", 0)),
                   ("no registration", lambda: not self.registrations()))

    def test_09_silent_uninstall_with_steamvr_not_running_goes_on_and_leaves_nothing(self):
        self.uninstall("uninstall-not-running", self.default_folder, self.not_running)
        self.holds(["not-registered", "uninstall-not-running"],
                   ("exit 0", lambda: self.exited("uninstall-not-running", 0)),
                   ("nothing left", lambda: self.nothing_left(self.default_folder)))

    def test_10_upgrade_over_the_older_version_running_stops_it_in_order_and_replaces_it(self):
        # A program where the part of the spaced folder's path before its space names one: an
        # unquoted command line would start it (exit 9) instead of the one meant.
        decoy = nsis_program("decoy", "Section\n  SetErrorLevel 9\nSectionEnd\n")
        Installer.decoy = unix_path(self.spaced_folder.split(" ")[0] + ".exe")
        with open(decoy, "rb") as source, open(Installer.decoy, "wb") as placed:
            placed.write(source.read())
        folder = self.spaced_folder
        before = self.connections_now()
        self.setup_silently("upgrade-older", OLDER_SETUP, folder, self.running)
        # The trackref that the older installer started, replaced by one started as SteamVR
        # starts it, whose exit the check sees; its call log shows how it ended: a trackref that
        # stops in order disconnects last.
        wait_until(lambda: self.both_hands_reported_after(before), 20)
        before = self.connections_now()
        call_log = os.path.join(WORK, "older-trackref.jsonl")
        with open(os.path.join(WORK, "older-trackref.out"), "wb") as out:
            older = subprocess.Popen(
                ["timeout", "-k", "10", "120", "env",
                 *(f"{key}={value}" for key, value in self.running.items()),
                 f"VRSIM_CALL_LOG={windows_path(call_log)}", WINE, folder + "\\trackref.exe"],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        wait_until(lambda: self.both_hands_reported_after(before), 20)
        before = self.connections_now()
        self.setup_silently("upgrade", self.setup, "", self.running)
        older_gone = gone_by_now(older)
        try:
            with open(call_log, encoding="utf-8") as file:
                last_call = json.loads(file.read().splitlines()[-1]).get("call")
        except (OSError, ValueError, IndexError):
            last_call = None
        self.holds(["upgrade-older", "upgrade"],
                   (f"the installer of {OLDER} into {folder} exited 0",
                    lambda: self.exited("upgrade-older", 0)),
                   ("the upgrade exited 0", lambda: self.exited("upgrade", 0)),
                   ("the older trackref stopped before the installer ended",
                    lambda: older_gone),
                   (f"in order, through the stop request (its last call: {last_call})",
                    lambda: last_call == "VR_Shutdown"),
                   (f"in place, the files of {self.version}'s zip",
                    lambda: self.same_files_as_zip(folder)),
                   (f"the entry of {self.version}", lambda: self.entry_ok(folder, self.version)),
                   ("one registration, of that trackref.exe", lambda: self.registered_at(folder)),
                   ("the new trackref started and reporting",
                    lambda: wait_until(lambda: self.both_hands_reported_after(before), 20)),
                   ("it runs from the folder", lambda: trackref_runs_from(folder)))

    def test_11_in_a_folder_with_spaces_every_path_is_quoted(self):
        folder = self.spaced_folder
        try:
            self.holds(["upgrade"],
                       ("registered from there", lambda: self.registered_at(folder)),
                       ("started from there", lambda: trackref_runs_from(folder)),
                       ("Check trackref names the doctor quoted", lambda: self.shortcut_names(
                           "Check trackref", f'""{folder}\\trackref-doctor.exe""')),
                       ("Uninstall trackref names uninstall.exe", lambda: self.shortcut_names(
                           "Uninstall trackref", f"{folder}\\uninstall.exe")),
                       ("the entry's uninstall strings quoted", lambda: self.entry_is(
                           "QuietUninstallString", "REG_SZ", f'"{folder}\\uninstall.exe" /S')))
        finally:
            os.remove(Installer.decoy)

    def test_12_installed_into_a_folder_not_ascii_over_the_install_in_another_it_moves(self):
        folder = self.unicode_folder
        before = self.connections_now()
        self.setup_silently("moved", self.setup, folder, self.running)
        self.holds(["moved"], ("exit 0", lambda: self.exited("moved", 0)),
                   ("the earlier folder removed",
                    lambda: not os.path.exists(unix_path(self.spaced_folder))),
                   ("the zip's files", lambda: self.same_files_as_zip(folder)),
                   ("the entry", lambda: self.entry_ok(folder, self.version)),
                   ("the one registration, of the new folder",
                    lambda: self.registered_at(folder)),
                   ("its trackref reporting",
                    lambda: wait_until(lambda: self.both_hands_reported_after(before), 20)),
                   ("its trackref running from there", lambda: trackref_runs_from(folder)),
                   ("in install.log the note that the name is not plain ASCII",
                    lambda: self.has_ascii_note(folder)))

    def test_13_and_uninstalled_nothing_is_left_of_either_install(self):
        self.uninstall("uninstall-moved", self.unicode_folder, self.running)
        self.holds(["moved", "uninstall-moved"],
                   ("exit 0", lambda: self.exited("uninstall-moved", 0)),
                   ("nothing left", lambda: self.nothing_left(self.unicode_folder,
                                                              self.spaced_folder)))

    def test_14_the_folders_made_for_the_install_folder_go_with_it(self):
        made = [self.spaced_folder.rsplit("\\", 1)[0], self.unicode_folder.rsplit("\\", 1)[0]]
        self.holds(["upgrade-older", "moved", "uninstall-moved"],
                   *((f"{folder} removed", lambda folder=folder: not os.path.exists(
                       unix_path(folder))) for folder in made),
                   (f"{self.profile} kept", lambda: os.path.isdir(unix_path(self.profile))))

    def test_15_a_folder_that_was_there_before_the_install_stays_though_empty(self):
        kept = self.profile + "\\Kept"
        folder = kept + "\\Made for it\\trackref"
        os.makedirs(unix_path(kept))
        self.setup_silently("into-kept", self.setup, folder, self.running)
        installed = self.exited("into-kept", 0) and self.same_files_as_zip(folder)
        self.uninstall("uninstall-kept", folder, self.running)
        self.holds(["into-kept", "uninstall-kept"],
                   (f"installed into {folder}", lambda: installed),
                   ("the uninstall exited 0", lambda: self.exited("uninstall-kept", 0)),
                   ("nothing left", lambda: self.nothing_left(folder)),
                   (f"{kept}\\Made for it removed",
                    lambda: not os.path.exists(unix_path(kept + "\\Made for it"))),
                   (f"{kept} kept, empty", lambda: os.listdir(unix_path(kept)) == []))


if __name__ == "__main__":
    unittest.main()
