"""The check's one wine server, in its private network namespace: the server makes every Winsock
socket of the programs under wine, so their sockets are in the namespace only when it is.

It runs in that namespace, after scripts/windows-check has started the server, which sets
TRACKREF_WINE_TMP (the temp folder that every wine command of the check shares, in which the
server has its working folder).
"""

import os
import unittest

from checkkit import required_environment

WINE_TMP = required_environment("TRACKREF_WINE_TMP")


def wine_servers():
    """The PIDs of the wine servers working in a folder under WINE_TMP."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            program = os.readlink(f"/proc/{pid}/exe")
            folder = os.readlink(f"/proc/{pid}/cwd")
        except OSError:
            continue  # gone, or not ours to read
        if "/wineserver" in program and folder.startswith(WINE_TMP + "/"):
            found.append(pid)
    return found


class WineServer(unittest.TestCase):
    def test_one_server_in_the_checks_network_namespace(self):
        servers = wine_servers()
        self.assertEqual(len(servers), 1, f"wine servers working under {WINE_TMP}: {servers}")
        self.assertEqual(os.readlink(f"/proc/{servers[0]}/ns/net"),
                         os.readlink("/proc/self/ns/net"),
                         f"wine server {servers[0]} is outside the check's network namespace")


if __name__ == "__main__":
    unittest.main()
