"""The check's wine servers, each in its private network namespace: a server makes every Winsock
socket of the programs under wine, so their sockets are in a namespace of the check's only when
their server is.

It runs in the check's network namespace, after scripts/windows-check has started the servers:
the one of its own prefix (WINEPREFIX), in that namespace, and one for each Windows session of
the end-to-end tests, in the session's network. The script sets TRACKREF_WINE_TMP (the temp folder
that every wine command of the check shares, in which each server has its working folder) and
TRACKREF_WINE_SESSIONS (a folder for each session, with its prefix and a link to its network).
"""

import os
import unittest

from checkkit import required_environment

PREFIX = required_environment("WINEPREFIX")
WINE_TMP = required_environment("TRACKREF_WINE_TMP")
SESSIONS = required_environment("TRACKREF_WINE_SESSIONS")


def server_folder_name(prefix):
    """The name wine gives the folder its server of `prefix` works in: the prefix's device and
    inode, in hexadecimal."""
    made = os.stat(prefix)
    return f"server-{made.st_dev:x}-{made.st_ino:x}"


def wine_servers():
    """(PID, working folder, network namespace) of the wine servers whose folder is under
    WINE_TMP."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            program = os.readlink(f"/proc/{pid}/exe")
            folder = os.readlink(f"/proc/{pid}/cwd")
            network = os.readlink(f"/proc/{pid}/ns/net")
        except OSError:
            continue  # gone, or not ours to read
        if "/wineserver" in program and folder.startswith(WINE_TMP + "/"):
            found.append((pid, folder, network))
    return found


def expected_servers():
    """(server folder name, network namespace) for the check's prefix and each session's."""
    expected = [(server_folder_name(PREFIX), os.readlink("/proc/self/ns/net"))]
    for session in sorted(os.listdir(SESSIONS)):
        folder = os.path.join(SESSIONS, session)
        if os.path.isdir(folder):
            # net links to its holder's /proc/PID/ns/net.
            expected.append((server_folder_name(os.path.join(folder, "prefix")),
                             os.readlink(os.readlink(os.path.join(folder, "net")))))
    return expected


class WineServer(unittest.TestCase):
    def test_one_server_for_each_prefix_in_its_network_namespace(self):
        servers = wine_servers()
        expected = expected_servers()
        self.assertGreater(len(expected), 1, f"no Windows session in {SESSIONS}")
        self.assertEqual(len(servers), len(expected),
                         f"wine servers working under {WINE_TMP}: {servers}")
        for name, network in expected:
            with self.subTest(server=name):
                serving = [server for server in servers if os.path.basename(server[1]) == name]
                self.assertEqual(len(serving), 1, f"servers of {name}: {servers}")
                self.assertEqual(serving[0][2], network,
                                 f"wine server {serving[0][0]} is outside its network namespace")


if __name__ == "__main__":
    unittest.main()
