#!/usr/bin/env python3
"""Checks every #include "..." of the tree against layers.txt.

Prints one line per include that the table forbids (file:line: what and why)
and exits with 1 when there is any, or when the table's lines form a circle.
Usage: scripts/check_layers.py [repository root]
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_table(path):
    rooms = {}
    current = None
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            text = line.split('#', 1)[0].rstrip()
            if not text.strip():
                continue
            if text[0].isspace():  # continuation of the room above
                if current is None:
                    sys.exit(f'{path}:{number}: a continuation line without a room')
                rooms[current].extend(text.split())
                continue
            room, sep, allowed = text.partition(':')
            if not sep:
                sys.exit(f'{path}:{number}: expected "room: rooms it may include"')
            current = room.strip()
            if current in rooms:
                sys.exit(f'{path}:{number}: room {current} given twice')
            rooms[current] = allowed.split()
    return rooms


def matches(pattern, room):
    if pattern == '*':
        return True
    if pattern.endswith('/*'):
        return room.startswith(pattern[:-1])
    return room == pattern


def room_of(path, rooms):
    best = None
    for room in rooms:
        if path == room or path.startswith(room + '/'):
            if best is None or len(room) > len(best):
                best = room
    return best


def find_circle(rooms):
    """A circle of rooms through the table, or None."""
    edges = {r: [o for o in rooms if o != r and any(matches(p, o) for p in allowed) and allowed != ['*']]
             for r, allowed in rooms.items()}
    state = {}

    def visit(room, trail):
        state[room] = 1
        for other in edges[room]:
            if state.get(other) == 1:
                return trail[trail.index(other):] + [other] if other in trail else [room, other]
            if other not in state:
                found = visit(other, trail + [other])
                if found:
                    return found
        state[room] = 2
        return None

    for room in rooms:
        if room not in state:
            found = visit(room, [room])
            if found:
                return found
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    table = os.path.join(root, 'layers.txt')
    rooms = read_table(table)
    circle = find_circle(rooms)
    if circle:
        print(f'layers.txt: the rooms form a circle: {" -> ".join(circle)}')
        return 1
    files = subprocess.run(['git', '-C', root, 'ls-files', '*.cpp', '*.h', '*.cc', '*.hpp'],
                           capture_output=True, text=True, check=True).stdout.split()
    faults = 0
    unplaced = set()
    for path in files:
        room = room_of(path, rooms)
        if room is None:
            unplaced.add(os.path.dirname(path))
            continue
        allowed = rooms[room]
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if '/' not in target or not os.path.exists(os.path.join(root, target)):
                    continue  # a file beside it, a generated file or not ours
                other = room_of(target, rooms)
                if other is None or other == room or any(matches(p, other) for p in allowed):
                    continue
                print(f'{path}:{number}: includes "{target}": {room} may not include {other} (layers.txt)')
                faults += 1
    for folder in sorted(unplaced):
        print(f'{folder}: holds sources but is no room of layers.txt')
        faults += 1
    if faults:
        print(f'{faults} include(s) against layers.txt')
        return 1
    print(f'layers: {len(files)} files, every include follows layers.txt')
    return 0


if __name__ == '__main__':
    sys.exit(main())
