#!/usr/bin/env python3
"""A debugger client written from the protocol's description (docs/format.md, "Debugger link").

Usage: debugger_client.py MANIFEST.json
The manifest, written by the test, names the ports, the expected code entries, the
instance, the buffer, the containers and the debug-data bytes. Exits 0 when every check
holds; prints each failed check otherwise. Phases: announcement, handshake, snapshot,
status, pause, instances, containers and their setters, buffers, debug data, watches,
breakpoint (the game stops there), hostile requests, disconnect.
"""
import json
import random
import socket
import struct
import sys
import time

DEBUGGER_MAGIC = 0xBE11C0DE
REPLY_MAGIC = 0x47424544
SNAPSHOT_WORD = 0x50414E53
NOT_FOUND = 0xFFFFFFFF
SECTIONS = [0x54504353, 0x544A424F, 0x45444F43, 0x454D414E, 0x4D4F4F52, 0x4E4C4D54]
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)
        print("FAILED:", what, flush=True)


class Reader:
    def __init__(self, data, at=0):
        self.d, self.at = data, at

    def take(self, fmt):
        v = struct.unpack_from("<" + fmt, self.d, self.at)
        self.at += struct.calcsize("<" + fmt)
        return v if len(v) > 1 else v[0]

    def text(self):
        n = self.take("I")
        s = self.d[self.at:self.at + n - 1].decode("utf-8", "replace")
        self.at += n
        return s

    def block(self):
        n = self.take("I")
        b = self.d[self.at:self.at + n]
        self.at += (n + 3) // 4 * 4
        return b

    def value(self):
        kind = self.take("I")
        k = kind & 0xFFFFFF
        if k in (0, 13):
            return self.take("d")
        if k == 1:
            return self.text()
        if k in (2, 3, 6):
            return ("ref", self.take("Q"))
        if k == 7:
            return self.take("i")
        if k == 10:
            return self.take("q")
        return None


class Link:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        greeting = self.exact(18)
        check("greeting", greeting == b"NetHandshakeHello\0")
        self.s.sendall(struct.pack("<IIII", 0x3174656E, 0x796C7072, 16, 0))
        ack = self.exact(12)
        check("acknowledgement", struct.unpack("<III", ack) == (0x316B6361, 0x6B6F6B6F, 12))

    def exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.s.recv(n - len(out))
            if not chunk:
                raise ConnectionError("closed")
            out += chunk
        return out

    def send(self, command, fields=b""):
        total = max(44, 16 + len(fields))
        body = struct.pack("<IIII", DEBUGGER_MAGIC, 44, total, command) + fields
        self.s.sendall(body + b"\0" * (total - len(body)))

    def send_raw(self, packet):
        self.s.sendall(packet)

    def reply(self):
        magic, total = struct.unpack("<II", self.exact(8))
        check("reply magic", magic == REPLY_MAGIC)
        return self.exact(total - 8)

    def data(self, command, fields):
        self.send(command, fields)
        r = Reader(self.reply())
        check("reply word %d" % command, r.take("I") == command)
        return r


profiled = []


def status(link, new_systems, flags=0):
    r = link.data(1, struct.pack("<Ii", 0x1234, flags))
    paused = r.take("I")
    check("status echo", r.take("I") == 0x1234)
    if new_systems:
        n = r.take("I")
        r.take("%df" % n) if n else None
        r.take("i")
    else:
        r.take("i")
    r.take("I")
    r.take("Q")
    if new_systems:
        for _ in range(r.take("H")):
            r.take("H")
            r.text()
    r.text()
    frames = r.take("i")
    if frames:
        r.take("fff")
        nodes = r.take("i")
        if nodes > 1:
            tree = [r.take("IIIii") for _ in range(nodes)]
            # Each child's time lies within its parent's.
            for code, calls, total, child, sibling in tree[1:]:
                inside, c = 0, child
                while c >= 0:
                    inside += tree[c][2]
                    c = tree[c][4]
                check("children within their parent", inside <= total)
            profiled.append(tree)
        if r.take("I") == 1:
            r.take("%di" % r.take("I"))
    check("status block read to its end", r.at == len(r.d))
    return paused


def where(link):
    """The paused frame's running code reference and position, or None."""
    r = link.data(11, struct.pack("<i", 0))
    if r.take("I") != 1:
        return None
    r.take("IQ")
    reference = r.take("Q")
    if reference == 0xFFFFFFFFFFFFFFFF:
        return None
    return reference, r.take("I")


def code_block(code, fixups_at=None, ends=()):
    """A debugger code block: name, code, variable fixups, function fixups, strings, end marks."""
    out = struct.pack("<I", 6) + b"watch\0" + struct.pack("<I", len(code)) + code
    if fixups_at is None:
        out += struct.pack("<I", 0)
    else:
        out += struct.pack("<I", 1) + struct.pack("<I", 2) + b"x\0" + struct.pack("<III", 1, 0, fixups_at)
    out += struct.pack("<II", 0, 0)
    out += struct.pack("<I", len(ends)) + b"".join(struct.pack("<I", e) for e in ends)
    return out


def main():
    m = json.load(open(sys.argv[1]))
    new_systems = m["new_systems"]

    # The announcement arrives at the options file's target.
    beacon = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    beacon.bind(("127.0.0.1", m["beacon_port"]))
    beacon.settimeout(10)
    datagram, _ = beacon.recvfrom(4096)
    check("announcement header", struct.unpack_from("<I", datagram)[0] == 0xDEADC0DE)
    check("announcement text", b"GameDebuggerBeacon" in datagram[12:])
    beacon.close()

    link = Link(m["port"])

    # Snapshot: the six sections in order; scripts against the manifest.
    link.send(2)
    r = Reader(link.reply())
    check("snapshot word", r.take("I") == SNAPSHOT_WORD)
    r.take("III")
    check("scripts tag", r.take("I") == SECTIONS[0])
    count = r.take("I")
    check("code entries", count == len(m["codes"]))
    for i in range(count):
        index = r.take("I")
        name = r.text()
        code = r.block()
        check("code %d" % i, index == i and name == m["codes"][i]["name"] and code.hex() == m["codes"][i]["bytes"])
    check("objects tag", r.take("I") == SECTIONS[1])
    objects = {}
    event_refs = {}
    for _ in range(r.take("I")):
        index, flags, sprite, mask, depth, parent = r.take("6I")
        name = r.text()
        name_pending = name
        events = []
        for event_type in range(15):
            for _ in range(r.take("I")):
                number, code_index, reference = r.take("IIQ")
                events.append((event_type, number, r.text()))
                event_refs[(name_pending, event_type, number)] = reference
        objects[name] = (index, events)
    check("objects", sorted(objects) == sorted(m["objects"]))
    check("the runner's step handler", m["objects"] and (3, 0, "step") in objects.get(m["objects"][0], (0, []))[1])
    check("code blocks tag", r.take("I") == SECTIONS[2])
    entries = {}
    for _ in range(r.take("I")):
        code_index = r.take("I")
        refs = r.take("QQ") if code_index != NOT_FOUND else None
        entries[r.text()] = refs
    check("script entry known", m["script"] in entries)
    check("names tag", r.take("I") == SECTIONS[3])
    builtins = [r.text() for _ in range(r.take("I"))]
    check("built-in names", m["builtin"] in builtins)
    if not new_systems:
        builtin_variables = [r.text() for _ in range(r.take("I"))]
        check("built-in variable names", "x" in builtin_variables and "alarm" in builtin_variables)
    global_names = dict((r.take("i"), r.text()) for _ in range(r.take("I")))
    instance_names = dict((r.take("i"), r.text()) for _ in range(r.take("I")))
    check("instance variable slots from 100000", all(k >= 100000 for k in instance_names))
    for _ in range(r.take("I")):
        r.text()
        local_ids = [(r.take("i"), r.text())[0] for _ in range(r.take("I"))]
        check("local ids from 200000", local_ids == list(range(200000, 200000 + len(local_ids))))
    if not new_systems:
        table, count = r.take("QI")
        strings = [r.text() for _ in range(count)]
        check("the string table", strings == m["strings"] and (table != 0) == bool(strings))
    check("rooms tag", r.take("I") == SECTIONS[4])
    rooms = []
    for _ in range(r.take("I")):
        rooms.append(r.text())
        if r.take("I") != NOT_FOUND:
            r.take("Q")
        for _ in range(r.take("I")):
            r.take("IQ")
            r.text()
            r.take("I")
    check("rooms", rooms == m["rooms"])
    check("timelines tag", r.take("I") == SECTIONS[5])
    for _ in range(r.take("I")):
        r.text()
        for _ in range(r.take("I")):
            r.take("IIQ")
    check("snapshot read to its end", r.at == len(r.d))

    # The game was started held: run it, then pause it.
    check("held at start", status(link, new_systems) == 1)
    status(link, new_systems, flags=1)  # the profiler on
    link.send(4)
    # The first tree comes with the first status after a profiled frame, however long the game
    # takes to run one on a loaded machine.
    deadline = time.time() + 10
    while not profiled and time.time() < deadline:
        time.sleep(0.05)
        status(link, new_systems, flags=1)
    check("the profiler sent a tree", len(profiled) == 1 and len(profiled[0]) > 2)
    link.send(3)
    time.sleep(0.1)
    check("paused", status(link, new_systems) == 1)

    # Instances: the one the room placed, among the first ids.
    ids = list(range(100000, 100010))
    r = link.data(7, struct.pack("<I", len(ids)) + struct.pack("<%di" % len(ids), *ids))
    found = []
    for _ in range(r.take("I")):
        iid, ok = r.take("II")
        if ok:
            f = {"id": r.take("I"), "object": r.take("I")}  # the instance block repeats the id
            check("instance block id", f["id"] == iid)
            f["x"], f["y"] = r.take("ff")
            r.take("9f")
            r.take("I")
            r.take("ff")
            r.take("I")
            r.take("f")
            r.take("I")
            r.take("fff")
            f["alarms"] = r.take("12i")
            r.take("I")
            r.take("ff")
            r.take("I")
            r.take("fff")
            r.take("ff")
            f["persistent"] = r.take("I")
            r.take("f")
            f["visible"] = r.take("I")
            r.take("i")
            f["solid"] = r.take("I")
            r.take("4i")
            r.take("4f")
            r.at += 72
            r.take("II")
            r.take("ff")
            r.take("I")
            if new_systems:
                r.take("f")
            for _ in range(r.take("I")):
                r.take("i")
                r.value()
            found.append(f)
    check("one instance found", len(found) == 1)
    if found:
        f = found[0]
        check("instance position", (f["x"], f["y"]) == (m["x"], m["y"]))
        check("instance alarms inactive", all(a == -1 for a in f["alarms"]))
        check("instance flags", (f["visible"], f["solid"], f["persistent"]) == (1, 0, 0))
    check("reply ends after the instances", r.at == len(r.d))

    # The frame while held between frames: no script runs; every block asked for.
    r = link.data(11, struct.pack("<i", 0x7F))
    check("frame paused", r.take("I") == 1)
    r.take("IQ")
    check("no running script", r.take("Q") == 0xFFFFFFFFFFFFFFFF)
    for _ in range(r.take("I")):
        slot = r.take("i")
        if new_systems:
            name = r.text()
            check("global named once", slot not in global_names or name == "")
        r.value()
    r.text()
    r.take("6I")
    placed = [r.take("II") for _ in range(r.take("I"))]
    check("room instances", found and [p[0] for p in placed] == [found[0]["id"]] and placed[0][1] == found[0]["object"])
    if r.take("I"):
        r.take("140sIII")
    if r.take("i") > 0:
        r.take("i")
        r.take("%dI" % r.take("I"))
    r.text()
    check("frame read to its end", r.at == len(r.d))

    # Containers: pages of every kind, then setters.
    def page(kind, index, start):
        r = link.data(13, struct.pack("<IIIi", 1, kind, index, start))
        check("one container", r.take("I") == 1)
        check("container echo", r.take("II") == (kind, index))
        r.take("I")
        return r

    r = page(0, m["list"], 0)
    total, n = r.take("II")
    check("list page", (total, n) == (3, 3) and [r.value() for _ in range(n)] == [1.0, 2.0, "three"])
    r = page(0, m["list"], 5)
    check("list page past the end", r.take("II") == (3, 0))
    r = page(1, m["map"], 3)
    total, n = r.take("II")
    check("map page from 3 of 5", (total, n) == (5, 2))
    r = page(2, m["stack"], 0)
    total, n = r.take("II")
    check("stack from the top", [r.value() for _ in range(n)] == [30.0, 20.0, 10.0])
    r = page(3, m["queue"], 1)
    total, n = r.take("II")
    check("queue from the head", (total, [r.value() for _ in range(n)]) == (3, [20.0, 30.0]))
    r = page(4, m["priority"], 0)
    total, n = r.take("II")
    items = [(r.value(), r.take("d")) for _ in range(n)]
    check("priority entries", total == 2 and sorted(items) == [(1.0, 5.0), (2.0, 7.0)])
    for grid, cols in ((m["grid20"], 20), (m["grid21"], 0)):
        r = page(5, grid, -1)
        w, h, c = r.take("III")
        check("grid columns %dx%d" % (w, h), c == cols)
        [r.value() for _ in range(c * h)]
    r = page(0, 999, 0)
    check("missing container", r.take("I") == NOT_FOUND)

    def set_value(kind, index, a, b, value):
        if isinstance(value, str):
            v = struct.pack("<I", 1) + struct.pack("<I", len(value) + 1) + value.encode() + b"\0"
        else:
            v = struct.pack("<Id", 0, value)
        r = link.data(17, struct.pack("<IIII", kind, index, a, b) + v)
        return r.take("I")

    check("list set", set_value(0, m["list"], 1, 0, "two") == 1)
    r = page(0, m["list"], 1)
    r.take("II")
    check("list set read back", r.value() == "two")
    check("queue set at its size", set_value(3, m["queue"], 3, 0, 1.0) == 0)
    check("grid set", set_value(5, m["grid20"], 19, 19, 4.5) == 1)
    check("grid set outside", set_value(5, m["grid20"], 20, 0, 4.5) == 0)
    check("stack set", set_value(2, m["stack"], 0, 0, 99.0) == 1)
    check("map set", set_value(1, m["map"], 4, 0, "v") == 1)
    check("priority set", set_value(4, m["priority"], 1, 0, 8.0) == 1)

    # Buffers: a page, the last kilobyte past the end, a missing one.
    size, data = m["buffer_size"], bytes.fromhex(m["buffer_bytes"])
    r = link.data(16, struct.pack("<iiIiIiI", 3, m["buffer"], 1, m["buffer"], 99, -5, 0))
    check("three buffers", r.take("I") == 3)
    for want_offset in (1024, (size - 1) // 1024 * 1024):
        check("buffer id", r.take("I") == m["buffer"])
        got_size, _, _, _, offset, count = r.take("6I")
        payload = r.d[r.at:r.at + count]
        r.at += count
        check("buffer page at %d" % want_offset, (got_size, offset, count) == (size, want_offset, min(1024, size - want_offset))
              and payload == data[offset:offset + count])
    r.take("I")
    check("missing buffer", r.take("I") == NOT_FOUND)

    # List request: status and picked, each preceded by its type.
    r = link.data(19, struct.pack("<i", 2) + struct.pack("<iIi", 1, 7, 0) + struct.pack("<i", 15))
    check("list of two", r.take("I") == 2)
    check("status type", r.take("I") == 1)

    # Debug data: the bytes of the debug-info file.
    link.send(21)
    check("debug data", link.reply().hex() == m["debug_data"])

    # Watches: one that answers, one whose offset lies outside the code (the error text).
    good = bytes.fromhex(m["watch_code"])
    raising = bytes.fromhex(m["raising_code"])
    blocks = (struct.pack("<I", 3) + struct.pack("<I", 1) + code_block(good) + struct.pack("<I", 2) +
              code_block(good, fixups_at=4096) + struct.pack("<I", 3) + code_block(raising))
    r = link.data(10, blocks)
    check("three watches", r.take("I") == 3)
    w1 = (r.take("I"), r.value())
    w2 = (r.take("I"), r.value())
    w3 = (r.take("I"), r.value())
    check("watch value", w1[0] == 1 and w1[1] == m["watch_value"])
    check("watch refused", w2 == (2, m["error_text"]))
    check("watch that raises", w3 == (3, m["error_text"]))
    check("the link answers after a raising watch", status(link, new_systems) == 1)

    # Hostile requests: cut counts, offsets past the block, unaligned and mid-instruction
    # breakpoints, never-given references, random bytes. The link stays up throughout.
    entry = entries[m["script"]][1]
    rng = random.Random(7)
    hostile = [
        (7, struct.pack("<I", 0x7FFFFFFF)),
        (13, struct.pack("<I", 1000)),
        (16, struct.pack("<i", 50) + struct.pack("<iI", 0, 0)),
        (10, struct.pack("<II", 1, 1) + struct.pack("<I", 0xFFFFFF00)),
        (10, struct.pack("<I", 1) + struct.pack("<I", 1) + code_block(good, ends=(0,))),
        (10, struct.pack("<I", 1) + struct.pack("<I", 1) + code_block(good, ends=(3,))),
        (9, struct.pack("<I", 1) + struct.pack("<QII", entry + 2, 1, 0)),
        (9, struct.pack("<I", 1) + struct.pack("<QII", entry + 4, 1, 0)),
        (9, struct.pack("<I", 1) + struct.pack("<QII", 0x1000, 1, 0)),
        (9, struct.pack("<I", 3) + struct.pack("<QII", entry, 1, 0)),
        (17, struct.pack("<IIIII", 0, m["list"], 0, 0, 1) + struct.pack("<I", 0xFFFF)),
        (19, struct.pack("<i", 40) + struct.pack("<i", 7)),
        (5, b""),
        (77, b""),
    ]
    for _ in range(60):
        cmd = rng.choice([1, 7, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19])
        hostile.append((cmd, bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 64)))))
    replied = {1, 7, 8, 10, 11, 12, 13, 16, 17, 18, 19}
    for cmd, fields in hostile:
        link.send(cmd, fields)
    # Whatever was answered is drained by the status below being the last reply.
    link.send(1, struct.pack("<Ii", 0x5151, 0))
    while True:
        body = link.reply()
        word = struct.unpack_from("<I", body)[0]
        if word == 1 and struct.unpack_from("<I", body, 8)[0] == 0x5151:
            break
    # A packet announcing a total below its header is refused by the splitter: not sent, as the
    # peer would lose the connection; an over-long list is cut by the packet's own length.

    # Breakpoint at the script's entry: running, the game stops there.
    link.send(9, struct.pack("<I", 1) + struct.pack("<QI", entry, 1) + (struct.pack("<I", 0) if new_systems else b""))
    link.send(4)
    deadline = time.time() + 10
    stopped = False
    while time.time() < deadline:
        time.sleep(0.1)
        if status(link, new_systems) == 1:
            stopped = True
            break
    check("stopped at the breakpoint", stopped)
    print("STOPPED", flush=True)
    sys.stdout.flush()
    block, entry = entries[m["script"]]
    check("the frame stands at the breakpoint", where(link) == (block, entry - block))

    # Step out of the script: the game stops again at the next line start of a shallower call,
    # here (no line data) the start of the runner's step handler in the next frame.
    step_code = event_refs.get((m["objects"][0], 3, 0)) if m["objects"] else None
    link.send(6, struct.pack("<I", 2))
    time.sleep(0.1)
    deadline = time.time() + 10
    while time.time() < deadline and status(link, new_systems) != 1:
        time.sleep(0.05)
    check("stepped out into the step handler", where(link) == (step_code, 0))
    # Step into: the script's entry (one call deeper) is the next stop.
    link.send(6, struct.pack("<I", 0))
    time.sleep(0.1)
    deadline = time.time() + 10
    while time.time() < deadline and status(link, new_systems) != 1:
        time.sleep(0.05)
    check("stepped into the script", where(link) == (block, entry - block))
    print("STEPPED", flush=True)

    # Disconnect with a step pending: the game runs on without breakpoints or step stops.
    link.send(6, struct.pack("<I", 1))
    link.s.close()
    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("all checks passed")


if __name__ == "__main__":
    main()
