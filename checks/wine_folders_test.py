"""Wine's folders of the check removed once its server has stopped: the check's temp folder
for wine, and the server's folder (server-DEVICE-INODE, after the prefix) in any wine-* folder
of the machine's temp folder.

scripts/windows-check runs it after stopping the server, and sets WINEPREFIX, TRACKREF_WINE_TMP
(the temp folder that its wine commands shared) and TRACKREF_MACHINE_TMP (the machine's).
"""

import glob
import os
import unittest

from checkkit import required_environment

PREFIX = required_environment("WINEPREFIX")
WINE_TMP = required_environment("TRACKREF_WINE_TMP")
MACHINE_TMP = required_environment("TRACKREF_MACHINE_TMP")


def server_folder_name():
    """The name wine gives its server's folder: the prefix's device and inode, in hexadecimal."""
    prefix = os.stat(PREFIX)
    return f"server-{prefix.st_dev:x}-{prefix.st_ino:x}"


class WineFolders(unittest.TestCase):
    def test_nothing_of_the_checks_wine_is_left(self):
        name = server_folder_name()
        left = [path for pattern in ("wine-*", ".wine-*")
                for path in glob.glob(os.path.join(MACHINE_TMP, pattern, name))]
        if os.path.lexists(WINE_TMP):
            left.append(WINE_TMP)
        self.assertEqual(left, [], f"wine's folders of the check left in {MACHINE_TMP}")


if __name__ == "__main__":
    unittest.main()
