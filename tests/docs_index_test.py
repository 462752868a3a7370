#!/usr/bin/env python3
"""docs/README.md links every other file of docs/ exactly once, and links no
file that is not there.

    docs_index_test.py <docs folder>
"""

import os
import re
import sys


def main():
    docs = sys.argv[1]
    with open(os.path.join(docs, "README.md"), encoding="utf-8") as index:
        links = re.findall(r"\]\(([^)#\s]+)", index.read())
    files = sorted(name for name in os.listdir(docs) if name != "README.md" and not name.startswith("."))
    faults = ["%s is listed %d times" % (name, links.count(name)) for name in files if links.count(name) != 1]
    faults += ["%s is listed but is not a file of docs/" % name for name in sorted(set(links)) if name not in files]
    for fault in faults:
        print("docs/README.md: " + fault)
    print("%d files, %d links, %d faults" % (len(files), len(links), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
