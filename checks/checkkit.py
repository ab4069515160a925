"""What the check programs share: running a program with a deadline and reading what it did."""

import os
import subprocess
from dataclasses import dataclass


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
