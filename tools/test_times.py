#!/usr/bin/env python3
"""Sums up the lines the tests append to KZV_TEST_TIMES (tests/test_main.cpp,
tests/journeys/journey.py): "<test> <wall s> <cpu s>", one a test process.

    KZV_TEST_TIMES=$PWD/times.txt ctest --test-dir build -j 8
    tools/test_times.py times.txt [--least-wall SECONDS] [--most COUNT]

prints each test with its wall time, its processor time (its own and that of
the programs it started) and their ratio, the longest first, and the totals.
A suite run as one CTest test appears under its suite's name, a group of
short suites run in one process under its CTest name (the suites joined by
"+").

    tools/test_times.py times.txt --processors

prints instead the lines of tools/test_costs/*_processors.txt: each test of
at least 3 s whose share of the processor, rounded to the nearest quarter of
a core, is below one core. A test over one core counts as one: a share CTest
cannot pair with another test's leaves a core idle beside it. Rounded up
instead, the shares measured on two busy cores left a part of both idle: a
race that took 0.59 of a core beside two others counted 3 quarters, so three
such tests filled CTest's slots and used 1.65 cores.
"""


import argparse
import collections


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--least-wall", type=float, default=0.0,
                        help="leave out tests shorter than this (seconds)")
    parser.add_argument("--most", type=int, default=0,
                        help="print only this many of the longest tests")
    parser.add_argument("--processors", action="store_true",
                        help="print the PROCESSORS lines (quarters of a core)")
    args = parser.parse_args()
    wall = collections.defaultdict(float)
    cpu = collections.defaultdict(float)
    with open(args.file) as lines:
        for line in lines:
            words = line.split()
            if len(words) != 3:
                continue
            name = words[0]
            if name == "*":  # the test lists a build writes
                continue
            if name.endswith(".*"):
                name = name[:-2]
            # A group of short suites run in one process: "A.*:B.*", named
            # in CTest "A+B".
            name = name.replace(".*:", "+")
            try:
                wall[name] += float(words[1])
                cpu[name] += float(words[2])
            except ValueError:
                continue
    if args.processors:
        for name in sorted(wall):
            if wall[name] < 3.0:
                continue
            # One thread a little over one core (an audio or a driver
            # thread beside it) counts as one core.
            quarters = min(4, max(1, round(4 * cpu[name] / wall[name])))
            if quarters != 4:
                print("%s %d" % (name, quarters))
        return
    print("%8s %8s %6s  %s" % ("wall", "cpu", "cores", "test"))
    longest = sorted(wall, key=lambda n: -wall[n])
    if args.most > 0:
        longest = longest[:args.most]
    for name in longest:
        if wall[name] < args.least_wall:
            continue
        ratio = cpu[name] / wall[name] if wall[name] > 0 else 0.0
        print("%8.1f %8.1f %6.2f  %s" % (wall[name], cpu[name], ratio, name))
    total_wall = sum(wall.values())
    total_cpu = sum(cpu.values())
    print("%8.1f %8.1f %6.2f  (all %d tests)" % (total_wall, total_cpu,
                                                 total_cpu / total_wall if total_wall else 0.0, len(wall)))


if __name__ == "__main__":
    main()
