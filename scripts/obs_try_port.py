#!/usr/bin/env python3
"""The websocket port of one OBS that scripts/try-obs.sh starts, so that several copies of the script
can run at once without reaching each other's OBS.

Usage: obs_try_port.py free          prints a TCP port on 127.0.0.1 that nobody listens on now
       obs_try_port.py owner PORT PID
           exit 0 when process PID listens on PORT, 1 when another process does, 2 when nobody does yet"""
import os
import socket
import sys


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening_inodes(port):
    """Socket inodes listening on the port, over IPv4 and IPv6."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                lines = f.readlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            local, state, inode = fields[1], fields[3], fields[9]
            if state == "0A" and int(local.rsplit(":", 1)[1], 16) == port:
                inodes.add(inode)
    return inodes


def owns(pid, inodes):
    folder = f"/proc/{pid}/fd"
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink(os.path.join(folder, name))
        except OSError:
            continue
        if target.startswith("socket:[") and target[len("socket:["):-1] in inodes:
            return True
    return False


def main():
    if sys.argv[1:] == ["free"]:
        print(free_port())
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "owner":
        inodes = listening_inodes(int(sys.argv[2]))
        if not inodes:
            return 2
        return 0 if owns(int(sys.argv[3]), inodes) else 1
    print(__doc__, file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main())
