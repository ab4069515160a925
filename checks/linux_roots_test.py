"""The Linux release archive in fresh roots of the Debian releases it must run on, each holding
libcurl and nothing of the build: unpacked under the home folder as a user unpacks it, the
simulated runtime beside it, and each program run there.

From scripts/linux-check, through the environment:
  TRACKREF_LINUX_ARCHIVE   the archive, trackref-<version>-linux-x64.tar.gz
  TRACKREF_LINUX_RUNTIME   the simulated runtime's folder built with it (<build>/vrsim)
  TRACKREF_LINUX_ROOTS     NAME=FOLDER,... : the roots, each a class of rows here
  TRACKREF_LISTEN          the development build's trackref-listen, the companion service that
                           trackref reports to: it runs on this machine, in the network that the
                           roots' programs share with it
  TRACKREF_NETWORK         "private" where the check runs in a network namespace of its own
"""

import json
import os
import re
import shutil
import tempfile
import unittest
from pathlib import Path

import checkkit

ARCHIVE = Path(checkkit.required_environment("TRACKREF_LINUX_ARCHIVE"))
RUNTIME = Path(checkkit.required_environment("TRACKREF_LINUX_RUNTIME"))
LISTEN = checkkit.required_environment("TRACKREF_LISTEN")
ROOTS = dict(entry.split("=", 1)
             for entry in checkkit.required_environment("TRACKREF_LINUX_ROOTS").split(","))
FOLDER = ARCHIVE.name.removesuffix(".tar.gz")
VERSION = FOLDER.removeprefix("trackref-").removesuffix("-linux-x64")
PROGRAMS = ["trackref", "trackref-register", "trackref-doctor"]

# What the root sees: the home folder, the archive's folder and the runtime beside it.
HOME = "/home/trackref"
UNPACKED = f"{HOME}/{FOLDER}"
RUNTIME_IN_ROOT = f"{HOME}/vrsim"
RUNTIME_ENVIRONMENT = {"VR_OVERRIDE": RUNTIME_IN_ROOT,
                       "VR_CONFIG_PATH": f"{RUNTIME_IN_ROOT}/config",
                       "VR_LOG_PATH": f"{RUNTIME_IN_ROOT}/logs"}
# A headset and a tracker for each hand, at the indices the rows expect.
HANDS = [("left", 1, 5), ("right", 2, 6)]
SCENARIO = {
    "settings": {"velmora_tracker_settings": {"left_tracker_class": 3, "right_tracker_class": 3}},
    "devices": [{"index": 0, "manufacturer": "Acme", "class": 1, "role": 0}] + [
        {"index": index, "manufacturer": "Acme", "class": 3, "role": role,
         "model": "Acme Tracker", "serial": f"AT-000{index}",
         "registered_type": f"acme/trackerAT-000{index}"} for _, role, index in HANDS],
}
# The same, with SteamVR quitting once trackref has had time to report both hands.
QUITTING_SCENARIO = dict(SCENARIO, timeline=[{"at_ms": 3000, "events": [700]}])


class InRoot(unittest.TestCase):
    """The rows, for the root named by the subclass's `root`."""

    root = None
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix=f"{cls.__name__}-home-", dir=os.getcwd())
        shutil.copy(ARCHIVE, cls.home)
        shutil.copytree(RUNTIME, Path(cls.home) / "vrsim", symlinks=True)
        for name, scenario in (("scenario.json", SCENARIO), ("quits.json", QUITTING_SCENARIO)):
            (Path(cls.home) / name).write_text(json.dumps(scenario))
        # Unpacked by the root's own tar, as its user would.
        unpacked = cls.run_in_root(["tar", "xzf", ARCHIVE.name])
        if unpacked.code != 0:
            raise AssertionError(f"tar xzf {ARCHIVE.name} in {cls.root}: {unpacked.err}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    @classmethod
    def run_in_root(cls, args, env=None, timeout=60):
        return checkkit.in_debian_root(ROOTS[cls.root], args, home=cls.home, env=env,
                                       timeout=timeout)

    def test_every_program_and_library_loads(self):
        files = [f"{UNPACKED}/{name}" for name in PROGRAMS + ["libopenvr_api.so"]]
        files.append(f"{RUNTIME_IN_ROOT}/bin/linux64/vrclient.so")
        for file in files:
            with self.subTest(file=file):
                # The loader itself lists what the file needs: a library or a symbol version
                # the root lacks is an error here.
                listed = self.run_in_root(["/lib64/ld-linux-x86-64.so.2", "--list", file])
                missing = [line.strip() for line in (listed.out + listed.err).splitlines()
                           if "not found" in line]
                self.assertFalse(missing, "\n".join(["the loader finds no"] + missing))
                self.assertEqual(listed.code, 0, listed.err)
                self.assertRegex(listed.out, r"libc\.so\.6 => ")
        for program in ["trackref-register", "trackref-doctor"]:
            with self.subTest(program=program):
                ran = self.run_in_root([f"{UNPACKED}/{program}", "--version"])
                self.assertEqual((ran.code, ran.out.strip(), ran.err),
                                 (0, f"{program} {VERSION}", ""))

    def test_trackref_without_a_runtime_fails_with_the_client_librarys_110(self):
        ran = self.run_in_root([f"{UNPACKED}/trackref"])
        self.assertEqual(ran.code, 1, ran.out + ran.err)
        self.assertIn("Failed to initialise background process. Error: 110", ran.out + ran.err)

    def test_trackref_reports_both_hands_then_exits_with_steamvr(self):
        if os.environ.get("TRACKREF_NETWORK") != "private":
            self.fail("not in a private network namespace: run this check through its script")
        expected = [{"openvr_class": 3, "openvr_id": index, "openvr_role": role}
                    for _, role, index in HANDS]

        def reported():
            return [json.loads(body) for _, body in listener.requests()]
        with checkkit.Listener(LISTEN, tempfile.mkdtemp(prefix="listen-", dir=self.home)) \
                as listener:
            ran = self.run_in_root([f"{UNPACKED}/trackref"], timeout=30,
                                   env=dict(RUNTIME_ENVIRONMENT,
                                            VRSIM_SCENARIO=f"{HOME}/quits.json"))
            # The listener lists a connection once it has seen it end, which may be after
            # trackref has exited.
            checkkit.wait_until(lambda: all(report in reported() for report in expected), 10)
            requests = listener.requests()
        self.assertEqual(ran.code, 0, ran.out + ran.err)
        self.assertEqual({tuple(line.split(" ")[:2]) for line, _ in requests},
                         {("POST", "/tracking_reference")})
        received = [json.loads(body) for _, body in requests]
        for (hand, _, _), report in zip(HANDS, expected):
            with self.subTest(hand=hand):
                self.assertIn(report, received)

    def test_trackref_doctor_finds_each_hands_tracker(self):
        ran = self.run_in_root([f"{UNPACKED}/trackref-doctor", "--json"],
                               env=dict(RUNTIME_ENVIRONMENT, VRSIM_SCENARIO=f"{HOME}/scenario.json"))
        self.assertEqual(ran.code, 0, ran.out + ran.err)
        hands = json.loads(ran.out)["hands"]
        for hand, _, index in HANDS:
            with self.subTest(hand=hand):
                self.assertEqual(hands[hand]["index"], index)

    def test_the_guides_commands_as_written_install_start_and_uninstall(self):
        """docs/install.md's Linux commands, each block as one shell runs it: the release's
        archive installed into ~/.local/share/trackref, registered, its trackref started and
        reporting both hands until SteamVR quits; then uninstalled."""
        if os.environ.get("TRACKREF_NETWORK") != "private":
            self.fail("not in a private network namespace: run this check through its script")
        install, uninstall = guide_blocks()
        downloads = Path(self.home) / "Downloads"
        downloads.mkdir(exist_ok=True)
        shutil.copy(ARCHIVE, downloads)
        installed = f"{HOME}/.local/share/trackref"
        env = dict(RUNTIME_ENVIRONMENT, VRSIM_SCENARIO=f"{HOME}/quits.json",
                   VRSIM_APPS=f"{HOME}/guide-applications.json")
        # The trackref that install starts ends with SteamVR's quit; the root's processes end
        # with the command, so it waits for that, as long as a hang allows.
        wait_for_trackref = (
            f"i=0; while {installed}/trackref-doctor --json 2>/dev/null | "
            "grep -q '\"state\": \"runs\"'; do [ $i -lt 150 ] || exit 9; i=$((i+1)); "
            "sleep 0.2; done")

        def reported():
            # Only the reports: the doctor's looks at the service are connections that send
            # nothing.
            return [json.loads(body) for line, body in listener.requests()
                    if line.startswith("POST ")]
        expected = [{"openvr_class": 3, "openvr_id": index, "openvr_role": role}
                    for _, role, index in HANDS]
        with checkkit.Listener(LISTEN, tempfile.mkdtemp(prefix="listen-", dir=self.home)) \
                as listener:
            ran = self.run_in_root(["sh", "-ec", "\n".join(install + [wait_for_trackref])],
                                   env=env, timeout=60)
            checkkit.wait_until(lambda: all(report in reported() for report in expected), 10)
            received = reported()
        self.assertEqual(ran.code, 0, ran.out + ran.err)
        self.assertIn(f"Installed trackref {VERSION} into {installed} (10 files).\n"
                      f"Registered trackref with SteamVR: {installed}/trackref.vrmanifest\n",
                      ran.out)
        self.assertRegex(ran.out, r"\nStarted trackref \(process \d+\): it reports from now on")
        for report in expected:
            with self.subTest(report=report):
                self.assertIn(report, received)
        unpacked = sorted(str(path.relative_to(downloads / FOLDER))
                          for path in (downloads / FOLDER).rglob("*") if path.is_file())
        home_installed = Path(self.home) / ".local/share/trackref"
        self.assertEqual(sorted(str(path.relative_to(home_installed))
                                for path in home_installed.rglob("*") if path.is_file()),
                         unpacked, "the installed folder holds the archive's files, and no other")
        status = self.run_in_root([f"{installed}/trackref-register", "status"], env=env)
        self.assertEqual(status.code, 0, status.out + status.err)

        removed = self.run_in_root(["sh", "-ec", "\n".join(uninstall)], env=env)
        self.assertEqual(removed.code, 0, removed.out + removed.err)
        self.assertIn(f"Removed trackref's files from {installed}.", removed.out)
        self.assertFalse(home_installed.exists())
        with open(Path(self.home) / "guide-applications.json", encoding="utf-8") as file:
            self.assertEqual(json.load(file), {"applications": []})


def guide_blocks():
    """The command blocks of docs/install.md that a comment marks as run as written, in order,
    each as its lines, <version> the archive's."""
    guide = (Path(__file__).resolve().parents[1] / "docs" / "install.md").read_text(
        encoding="utf-8")
    blocks = re.findall(r"<!--[^>]*run as written[^>]*-->\n```\n(.*?)```", guide,
                        re.S | re.I)
    return [block.replace("<version>", VERSION).splitlines() for block in blocks]


def root_classes():
    """One class of the rows for each root, named after it: Debian11.test_..."""
    for name in ROOTS:
        class_name = re.sub(r"\W", "", name.title())
        yield class_name, type(class_name, (InRoot,), {"root": name})


globals().update(root_classes())
del InRoot

if __name__ == "__main__":
    unittest.main()
