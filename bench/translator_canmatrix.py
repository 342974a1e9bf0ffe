#!/usr/bin/python3
"""Reference for the translator benchmark: decodes the same CAN frames with canmatrix.

Usage: translator_canmatrix.py <database.dbc> <frames.txt> <rounds>
frames.txt holds one frame per line: decimal CAN id, blank, payload in hex.
Decodes each frame into the text the translator item writes: every signal's raw
value, "<name>=<hex>". Prints "frames_per_second <rate> frames <count> signals
<decoded signals>" for the decoding alone (loading the database is not timed).

Usage: translator_canmatrix.py --stream <database.dbc> <port> <out.txt>
Reads frame lines "<id, 8 hex digits><length, 2 hex digits><payload hex>" from a TCP
peer on the loopback port until it closes, decodes each and writes its text as one
line into out.txt. Prints the same figures, timed from the first line read to the
last line written (the benchmark times it from the first byte sent instead).

Exits with 2 when canmatrix is not installed.
"""
import socket
import sys
import time

try:
    import canmatrix
    import canmatrix.formats
except ImportError:
    print("skip canmatrix not installed")
    sys.exit(2)


def raw_text(decoded):
    """The line of a decoded frame: each signal's raw value in hex."""
    return " ".join("%s=%x" % (name, value.raw_value) for name, value in decoded.items())


def stream(database, port, out_file):
    matrix = canmatrix.formats.loadp_flat(database)
    frames = {}
    count = 0
    signals = 0
    start = None
    with socket.create_connection(("127.0.0.1", int(port))) as sock, open(out_file, "w") as out:
        reader = sock.makefile("rb", buffering=1 << 16)
        for line in reader:
            if start is None:
                start = time.perf_counter()
            can_id = int(line[0:8], 16)
            length = int(line[8:10], 16)
            payload = bytes.fromhex(line[10:10 + 2 * length].decode("ascii"))
            frame = frames.get(can_id)
            if frame is None:
                frame = matrix.frame_by_id(canmatrix.ArbitrationId(can_id))
                frames[can_id] = frame
            decoded = frame.decode(payload)
            out.write(raw_text(decoded))
            out.write("\n")
            signals += len(decoded)
            count += 1
    elapsed = time.perf_counter() - start if start is not None else 0.0
    print("frames_per_second %f frames %d signals %d" % (count / elapsed if elapsed > 0 else 0.0, count, signals))


def main():
    if sys.argv[1] == "--stream":
        stream(sys.argv[2], sys.argv[3], sys.argv[4])
        return
    database, frames_file, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    matrix = canmatrix.formats.loadp_flat(database)
    frames = []
    with open(frames_file) as f:
        for line in f:
            can_id, payload = line.split()
            frame = matrix.frame_by_id(canmatrix.ArbitrationId(int(can_id)))
            frames.append((frame, bytes.fromhex(payload)))
    signals = 0
    start = time.perf_counter()
    for _ in range(rounds):
        for frame, payload in frames:
            decoded = frame.decode(payload)
            raw_text(decoded)
            signals += len(decoded)
    elapsed = time.perf_counter() - start
    count = rounds * len(frames)
    print("frames_per_second %f frames %d signals %d" % (count / elapsed, count, signals))


if __name__ == "__main__":
    main()
