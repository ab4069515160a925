"""The rows that depend on where the tests run and who runs them pass from a clone of the commit
wherever a user clones it and whoever runs them.

One clone, in a folder that only its owner may enter (a user's home, as `mktemp -d` and /root
are), under /tmp, in a folder whose name has spaces; built once, as scripts/test builds it. Its
rows that care (a trackref of another user; the places of the lock, with a private /run or /tmp;
a holder of another user) run there as root, as root with /run/user/<uid> there, and as the
folder's owner, another user, for whom scripts/in-private-network makes a user namespace. As
root none may skip; as the other user a row that cannot run says why it skips.

scripts/anywhere-check runs it and sets TRACKREF_SOURCE_DIR (the checkout whose commit it clones)
and TRACKREF_ANYWHERE_WORK (where it makes its folders); the OpenVR SDK comes from
OPENVR_SDK_DIR or FETCHCONTENT_SOURCE_DIR_OPENVR, as for scripts/test.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from checkkit import required_environment, run

SOURCE = required_environment("TRACKREF_SOURCE_DIR")
WORK = required_environment("TRACKREF_ANYWHERE_WORK")
# The folder's owner: a user with no name, no home but this folder and no groups.
OWNER = 4321
ROWS = ("Stopping.TrackrefsOfDifferentUsersRunSideBySide|NewerReplacesOlder\\.|"
        "NewerBesideAForeignHolder.*OfAnotherUser")
TARGETS = ["trackref_stopping_tests", "trackref", "trackref_test_lock_holder", "vrclient"]


def rows_command(build):
    return [os.path.join(build, "..", "scripts", "in-private-network"), "ctest", "--test-dir",
            build, "-R", ROWS, "--output-on-failure", "-j", "8", "--no-tests=error"]


def outcomes(ran):
    """Each row's name and its outcome in ctest's lines (Passed, Skipped, Failed, ...)."""
    return re.findall(r"(?m)^ *[0-9]+/[0-9]+ Test +#[0-9]+: (\S+) .*?(?:\*\*\*)?(Passed|Skipped|"
                      r"Failed|Timeout|Not Run)\b", ran.out)


class Anywhere(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("it clones into another user's folder and runs as that user: "
                                    "run as root")
        os.makedirs(WORK, exist_ok=True)
        cls.home = tempfile.mkdtemp(prefix="home.", dir=WORK)
        os.chmod(cls.home, 0o700)
        cls.clone = os.path.join(cls.home, "a clone with spaces")
        commit = run(["git", "-C", SOURCE, "rev-parse", "HEAD"]).out.strip()
        for command in (["git", "clone", "-q", "--no-checkout", SOURCE, cls.clone],
                        ["git", "-C", cls.clone, "checkout", "-q", commit]):
            done = run(command, timeout=300)
            if done.code != 0:
                raise AssertionError(f"{' '.join(command)}: {done.err}")
        cls.build = os.path.join(cls.clone, "build")
        configure = ("source scripts/lib/presets.sh && configure_suite linux >/dev/null && "
                     f"build_preset linux -j {os.cpu_count()} --target {' '.join(TARGETS)}")
        built = run(["bash", "-euo", "pipefail", "-c", configure], timeout=1800, cwd=cls.clone)
        if built.code != 0:
            raise AssertionError(f"the clone did not build:\n{built.out[-3000:]}{built.err}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def assert_rows(self, ran, may_skip):
        rows = outcomes(ran)
        for name, outcome in rows:
            print(f"   {outcome}: {name}")
        self.assertEqual(ran.code, 0, ran.out[-6000:] + ran.err)
        self.assertGreaterEqual(len(rows), 7, ran.out)
        self.assertEqual([row for row in rows if row[1] not in ("Passed", "Skipped")], [])
        if may_skip:
            # Each skip with its reason, as the row gives it in ctest's log.
            with open(os.path.join(self.build, "Testing", "Temporary", "LastTest.log"),
                      encoding="utf-8", errors="replace") as log:
                reasons = re.findall(r"(?m)^.*: Skipped$\n^(.+)$", log.read())
            for reason in reasons:
                print(f"   skipped: {reason}")
            skipped = [row for row in rows if row[1] == "Skipped"]
            self.assertEqual(len(reasons), len(skipped), "a row skipped without saying why")
        else:
            self.assertEqual([row for row in rows if row[1] == "Skipped"], [], ran.out)

    def test_1_as_root(self):
        self.assert_rows(run(rows_command(self.build), timeout=600, cwd=self.clone), False)

    def test_2_as_root_with_a_folder_of_its_own_in_run_user(self):
        folder = f"/run/user/{os.geteuid()}"
        # In a mount namespace of its own, where /run/user holds only that folder.
        script = ('mount -t tmpfs -o mode=755 tmpfs /run/user && mkdir -m 700 "$0" && exec "$@"')
        ran = run(["unshare", "--mount", "sh", "-c", script, folder] + rows_command(self.build),
                  timeout=600, cwd=self.clone)
        self.assert_rows(ran, False)

    def test_3_as_another_user(self):
        subprocess.run(["chown", "-R", f"{OWNER}:{OWNER}", self.home], check=True)
        become = ["setpriv", f"--reuid={OWNER}", f"--regid={OWNER}", "--clear-groups", "env",
                  f"HOME={self.home}"]
        self.assert_rows(run(become + rows_command(self.build), timeout=600, cwd=self.clone),
                         True)


if __name__ == "__main__":
    unittest.main()
