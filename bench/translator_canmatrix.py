#!/usr/bin/python3
"""Reference for the translator benchmark: decodes the same CAN frames with canmatrix.

Usage: translator_canmatrix.py <database.dbc> <frames.txt> <rounds>
frames.txt holds one frame per line: decimal CAN id, blank, payload in hex.
Prints "frames_per_second <rate> frames <count> signals <decoded signals>" for the
decoding alone (loading the database is not timed). Exits with 2 when canmatrix is
not installed.
"""
import sys
import time

try:
    import canmatrix
    import canmatrix.formats
except ImportError:
    print("skip canmatrix not installed")
    sys.exit(2)


def main():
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
            signals += len(frame.decode(payload))
    elapsed = time.perf_counter() - start
    count = rounds * len(frames)
    print("frames_per_second %f frames %d signals %d" % (count / elapsed, count, signals))


if __name__ == "__main__":
    main()
