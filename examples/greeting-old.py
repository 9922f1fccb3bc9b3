#!/usr/bin/env python3
"""Greets everyone on the guest list."""

import sys


def greet(name):
    print("Hello, " + name + "!")


def main(argv):
    guests = ["Ada", "Grace", "Linus"]
    for guest in guests:
        greet(guest)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
