#!/usr/bin/env python3
"""The generator's default data set for one build of it, written once into a
folder beside the generator and used from there by every test of the tree:
the test programs (tests/default_data_copy.h, which names and fills the same
folder), the journeys and the fuzz targets' seeds. Writing the set takes the
sanitizer tree's generator some 20 processor seconds.

    tools/data_set.py <kzv_datagen>    prints the set's folder, written first
                                       when it is not there

The folder is `default_data_<size>_<time>`: the generator file's size and
its modification time as the C++ library's file clock counts it
(nanoseconds from an epoch 6 437 664 000 s after the Unix one), so both
writers find each other's set. Writers side by side wait for the first one
(a lock file beside the set, `default_data.lock`, which the test programs
take too); it writes into a folder of its own and renames it into place."""

import fcntl
import os
import shutil
import subprocess
import sys

KIND = "default_data"
# The C++ library's file clock counts from 2174-01-01, this many seconds
# after the Unix epoch.
FILE_CLOCK_EPOCH_NS = 6437664000 * 1000000000


def set_name(datagen):
    st = os.stat(datagen)
    return "%s_%d_%d" % (KIND, st.st_size, st.st_mtime_ns - FILE_CLOCK_EPOCH_NS)


def _same_kind(other):
    rest = other[len(KIND) + 1:] if other.startswith(KIND + "_") else ""
    return rest != "" and all(c in "0123456789_-" for c in rest)


def default_data_set(datagen, timeout=None):
    """The set's folder for this build of `datagen`, written first when it is
    not there. Raises RuntimeError when the generator fails."""
    datagen = os.path.abspath(datagen)
    folder = os.path.dirname(datagen)
    name = set_name(datagen)
    path = os.path.join(folder, name)
    if os.path.isdir(os.path.join(path, "data")):
        return path
    # Scripts started together wait for one generator run instead of each
    # running its own.
    with open(os.path.join(folder, KIND + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isdir(os.path.join(path, "data")):
            return path
        for other in os.listdir(folder):
            if _same_kind(other) and other != name:
                shutil.rmtree(os.path.join(folder, other), ignore_errors=True)
        part = "%s.part%d" % (path, os.getpid())
        shutil.rmtree(part, ignore_errors=True)
        result = subprocess.run([datagen, part], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                                timeout=timeout)
        if result.returncode != 0:
            shutil.rmtree(part, ignore_errors=True)
            raise RuntimeError("the data generator failed (%d)" % result.returncode)
        try:
            os.rename(part, path)
        except OSError:
            # Another writer put its set in place first.
            shutil.rmtree(part, ignore_errors=True)
    return path


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write("usage: %s <kzv_datagen>\n" % sys.argv[0])
        sys.exit(2)
    try:
        print(default_data_set(sys.argv[1]))
    except (OSError, RuntimeError, subprocess.SubprocessError) as error:
        sys.stderr.write("data_set.py: %s\n" % error)
        sys.exit(1)
