"""The release is reproducible: built a second time from a fresh clone of the same commit, in
another folder, later, under another umask and time zone, against a copy of the SDK in another
folder, by scripts/release (which reuses the cached Debian root and libcurl), it makes the very
bytes of the dist/ that scripts/release made in TRACKREF_SOURCE_DIR. The clone lies on the other
side of /usr from the checkout (a linker that orders anything by path meets the system's
libraries there). Where a file differs the failure names it and, for an archive, each member
that differs and how.

Environment (scripts/reproducible-check sets it): TRACKREF_SOURCE_DIR (the checkout whose dist/ is
compared), TRACKREF_REBUILD_WORK (a folder of its own), OPENVR_SDK_DIR (the SDK of the first
build).
"""

import hashlib
import os
import shutil
import tarfile
import tempfile
import unittest
import zipfile

from checkkit import required_environment, run

SOURCE = required_environment("TRACKREF_SOURCE_DIR")
WORK = required_environment("TRACKREF_REBUILD_WORK")
SDK = required_environment("OPENVR_SDK_DIR")
# Only a hang reaches it: the two release builds on two busy cores take some minutes.
REBUILD_LIMIT_S = 3600


def digest(data):
    return hashlib.sha256(data).hexdigest()


def members(path):
    """Each member of a .tar.gz or .zip by name: what it is, as a dict; None for another file."""
    found = {}
    if path.endswith(".tar.gz"):
        with tarfile.open(path) as archive:
            for member in archive.getmembers():
                data = archive.extractfile(member).read() if member.isfile() else b""
                found[member.name] = {
                    "type": member.type.decode(), "mode": oct(member.mode),
                    "owner": f"{member.uid}/{member.gid} {member.uname}/{member.gname}",
                    "mtime": member.mtime, "size": member.size, "sha256": digest(data)}
    elif path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                found[info.filename] = {
                    "date_time": info.date_time, "attributes": hex(info.external_attr),
                    "system": info.create_system, "extra": info.extra.hex(),
                    "method": info.compress_type, "compressed": info.compress_size,
                    "size": info.file_size, "sha256": digest(archive.read(info))}
    else:
        return None
    return found


def first_difference(first, second):
    """The offset of the first byte where the two differ (the shorter one's end, if it is a
    prefix of the other)."""
    for offset, (one, other) in enumerate(zip(first, second)):
        if one != other:
            return offset
    return min(len(first), len(second))


def differences(name, first, second):
    """What differs between the file `name` of the two folders, one line each; none when they
    hold the same bytes."""
    with open(os.path.join(first, name), "rb") as file:
        one = file.read()
    with open(os.path.join(second, name), "rb") as file:
        other = file.read()
    if one == other:
        return []
    where = (f"{len(one)} and {len(other)} bytes, the first difference at byte "
             f"{first_difference(one, other)}")
    ours, theirs = members(os.path.join(first, name)), members(os.path.join(second, name))
    if ours is None:
        return [f"{name}: {where}"]
    lines = []
    for member in sorted(set(ours) | set(theirs)):
        if member not in theirs or member not in ours:
            lines.append(f"{name}: {member} only in the {'first' if member in ours else 'second'}")
            continue
        changed = {key: (ours[member][key], theirs[member][key]) for key in ours[member]
                   if ours[member][key] != theirs[member][key]}
        if changed:
            lines.append(f"{name}: {member}: " + ", ".join(
                f"{key} {one!r} against {two!r}" for key, (one, two) in changed.items()))
    if not lines:
        lines.append(f"{name}: every member the same, the archive's own headers not ({where})")
    return lines


class SecondBuild(unittest.TestCase):
    def test_a_second_build_of_the_commit_elsewhere_and_later_makes_the_same_dist(self):
        commit = run(["git", "-C", SOURCE, "rev-parse", "HEAD"]).out.strip()
        self.assertTrue(commit, f"{SOURCE} has no commit")
        other_side = "/var/tmp" if os.path.realpath(SOURCE) < "/usr" else "/tmp"
        elsewhere = tempfile.mkdtemp(prefix="trackref-reproducible-check.", dir=other_side)
        clone = os.path.join(elsewhere, "trackref")
        sdk = os.path.join(WORK, "openvr-sdk")
        shutil.copytree(SDK, sdk, symlinks=True)
        for step in (["git", "clone", "--quiet", SOURCE, clone],
                     ["git", "-C", clone, "checkout", "--quiet", "--detach", commit]):
            done = run(step)
            self.assertEqual(done.code, 0, done.err)
        built = run(["sh", "-c", "umask 0002 && exec scripts/release"], cwd=clone,
                    timeout=REBUILD_LIMIT_S, env={"TZ": "Pacific/Chatham", "OPENVR_SDK_DIR": sdk})
        with open(os.path.join(WORK, "rebuild.log"), "w", encoding="utf-8") as log:
            log.write(built.out + built.err)
        self.assertEqual(built.code, 0, f"scripts/release in {clone} failed: {built.err[-4000:]}")

        first, second = os.path.join(SOURCE, "dist"), os.path.join(clone, "dist")
        names = sorted(os.listdir(first))
        self.assertEqual(names, sorted(os.listdir(second)), "dist/ holds other files")
        found = [line for name in names for line in differences(name, first, second)]
        self.assertEqual(found, [], f"{first} (scripts/release of {commit}) and {second} differ:\n"
                         + "\n".join(found))
        shutil.rmtree(elsewhere)


if __name__ == "__main__":
    unittest.main()
