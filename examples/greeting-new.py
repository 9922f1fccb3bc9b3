#!/usr/bin/env python3
"""Greets everyone on the guest list, politely."""

import sys


def greet(name, punctuation="!"):
    print(f"Hello, {name}{punctuation}")


def main(argv):
    guests = argv[1:] or ["Ada", "Grace", "Margaret"]
    for guest in sorted(guests):
        greet(guest)
    print(f"{len(guests)} guests greeted.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
