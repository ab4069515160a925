"""Wine's folders of the check removed once its servers have stopped: the check's temp folder for
wine, and no server's folder (server-DEVICE-INODE, after its prefix) of the check's prefix or of
a session's left in a wine-* folder of the machine's temp folder or in /run/user/<uid>/wine, where
wine puts it when that folder exists.

scripts/windows-check runs it after stopping the servers, and sets WINEPREFIX, TRACKREF_WINE_TMP
(the temp folder that its wine commands shared), TRACKREF_MACHINE_TMP (the machine's) and
TRACKREF_WINE_SESSIONS (a folder for each Windows session of the end-to-end tests, with its
prefix).
"""

import glob
import os
import unittest

from checkkit import required_environment

PREFIX = required_environment("WINEPREFIX")
WINE_TMP = required_environment("TRACKREF_WINE_TMP")
MACHINE_TMP = required_environment("TRACKREF_MACHINE_TMP")
SESSIONS = required_environment("TRACKREF_WINE_SESSIONS")


def server_folder_name(prefix):
    """The name wine gives its server's folder: the prefix's device and inode, in hexadecimal."""
    made = os.stat(prefix)
    return f"server-{made.st_dev:x}-{made.st_ino:x}"


def prefixes():
    return [PREFIX] + sorted(glob.glob(os.path.join(SESSIONS, "*", "prefix")))


class WineFolders(unittest.TestCase):
    def test_nothing_of_the_checks_wine_is_left(self):
        self.assertGreater(len(prefixes()), 1, f"no Windows session's prefix in {SESSIONS}")
        places = [os.path.join(MACHINE_TMP, pattern) for pattern in ("wine-*", ".wine-*")]
        places.append(f"/run/user/{os.getuid()}/wine")
        left = [path for prefix in prefixes() for place in places
                for path in glob.glob(os.path.join(place, server_folder_name(prefix)))]
        if os.path.lexists(WINE_TMP):
            left.append(WINE_TMP)
        self.assertEqual(left, [], "wine's folders of the check left behind")


if __name__ == "__main__":
    unittest.main()
