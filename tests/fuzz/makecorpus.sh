#!/bin/sh
# Writes the seeds of tests/fuzz/corpus that come from real programs: DLT
# streams and files from Debian's dlt-daemon and dlt-tools (a small libdlt
# program logs the non-verbose messages), Intel HEX images from objcopy and
# srec_cat. The other seeds (FIBEX, DBC, catalogs, telegrams) are written by
# hand. Run it again only to renew these seeds; the fuzz run does not need it.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
corpus="$top/tests/fuzz/corpus"
fibex="$corpus/fibex/catalogue.xml"
work=$(mktemp -d)
daemon=""
capture=""
receiver=""
cleanup() {
  for pid in $receiver $capture $daemon; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A private dlt-daemon ($1: serial header on the TCP link, 0 or 1) with a raw
# capture of what it sends to a client ($2) and, with $3, a file of what
# dlt-receive stores (storage headers).
start_daemon() {
  dir="$work/daemon$1"
  mkdir -p "$dir"
  port=$(free_port)
  cat >"$dir/dlt.conf" <<EOF
ECUId = NVX0
SendSerialHeader = $1
SendContextRegistration = 1
PersistanceStoragePath = $dir
LoggingMode = 2
LoggingLevel = 6
LoggingFilename = $dir/daemon.log
ControlSocketPath = $dir/dlt-ctrl.sock
ContextLogLevel = 6
RingbufferMinSize = 500000
RingbufferMaxSize = 10000000
RingbufferStepSize = 500000
EOF
  dlt-daemon -c "$dir/dlt.conf" -t "$dir" -p "$port" >"$dir/out.txt" 2>&1 &
  daemon=$!
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    socat -u "TCP:127.0.0.1:$port" "CREATE:$2" 2>/dev/null &
    capture=$!
    sleep 0.5
    kill -0 "$capture" 2>/dev/null && break
  done
  if [ $# -gt 2 ]; then
    dlt-receive -o "$3" -p "$port" 127.0.0.1 >/dev/null 2>&1 &
    receiver=$!
  fi
  sleep 0.5
}

stop_daemon() {
  sleep 1
  for pid in $receiver $capture $daemon; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  receiver=""
  capture=""
  daemon=""
}

# Verbose log lines, control requests and an injection.
log_session() {
  printf 'hello dlt\nsecond line with more text\n\nUTF8 \303\244\303\266\303\274\n' |
    DLT_PIPE_DIR="$dir" dlt-adaptor-stdin -a APP1 -c CTX1 -b
  printf 'warn line\n' | DLT_PIPE_DIR="$dir" dlt-adaptor-stdin -a AP2 -c C2 -v WARN -b
  dlt-control -k -p "$port" 127.0.0.1 >/dev/null 2>&1
  dlt-control -j -p "$port" 127.0.0.1 >/dev/null 2>&1
  dlt-control -d 4 -p "$port" 127.0.0.1 >/dev/null 2>&1
  dlt-control -a APP1 -c CTX1 -s 4096 -m 'inject text' -p "$port" 127.0.0.1 >/dev/null 2>&1
}

# Non-verbose messages with the ids of the FIBEX seed.
cat >"$work/nvapp.c" <<'EOF'
#include <dlt/dlt.h>
DLT_DECLARE_CONTEXT(ctx)
int main(void)
{
    unsigned char raw[] = {0xde, 0xad, 0xbe, 0xef};
    DLT_REGISTER_APP("NVAP", "non-verbose seed");
    DLT_REGISTER_CONTEXT(ctx, "NVCT", "non-verbose seed context");
    DLT_NONVERBOSE_MODE();
    DLT_LOG_ID(ctx, DLT_LOG_INFO, 10, DLT_UINT16(300), DLT_STRING("speed"));
    DLT_LOG_ID(ctx, DLT_LOG_WARN, 11, DLT_INT32(-5), DLT_RAW(raw, 4));
    DLT_LOG_ID(ctx, DLT_LOG_ERROR, 12, DLT_FLOAT32(1.5f), DLT_BOOL(1), DLT_UINT64(1234567890123ULL));
    DLT_LOG_ID(ctx, DLT_LOG_DEBUG, 13, DLT_UTF8("\xc3\xa4\xc3\xb6"));
    DLT_UNREGISTER_CONTEXT(ctx);
    DLT_UNREGISTER_APP_FLUSH_BUFFERED_LOGS();
    return 0;
}
EOF
cc -o "$work/nvapp" "$work/nvapp.c" $(pkg-config --cflags --libs automotive-dlt)

mkdir -p "$corpus/dltmessage" "$corpus/dltstream" "$corpus/nonverbose" "$corpus/intelhex"

start_daemon 0 "$work/plain.bin" "$corpus/dltmessage/session.dlt"
log_session
stop_daemon
start_daemon 1 "$work/serial.bin"
log_session
stop_daemon
start_daemon 0 "$work/nonverbose.bin" "$corpus/dltmessage/nonverbose.dlt"
DLT_PIPE_DIR="$dir" "$work/nvapp"
stop_daemon

# The stream target's first byte: bit 0 synchronise on serial headers, bit 1
# hexadecimal text, the rest the chunk size; the second how often the stream
# arrives, less one.
{ printf '\100\000'; cat "$work/plain.bin"; } >"$corpus/dltstream/plain"
{ printf '\101\000'; cat "$work/serial.bin"; } >"$corpus/dltstream/serial-synchronised"
{ printf '\004\000'; cat "$work/serial.bin"; } >"$corpus/dltstream/serial-small-chunks"
{ printf '\202\000'; head -c 600 "$work/plain.bin" | od -An -v -tx1 | tr -d ' \n'; } >"$corpus/dltstream/hex-text"
{ printf '\374\077'; head -c 1500 "$work/plain.bin"; } >"$corpus/dltstream/repeated"
{ printf '\374\377\065\000\377\377NVX0'; } >"$corpus/dltstream/never-complete"
# The non-verbose target: a FIBEX file, four zero bytes, then the stream.
{ cat "$fibex"; printf '\0\0\0\0'; cat "$work/nonverbose.bin"; } >"$corpus/nonverbose/logged"

# Firmware images: the board's USB descriptors with a version between them.
{
  printf '\000\001\002\003\004\005\006\007'
  printf '\014\003Z\000E\000M\000A\000\000\000'
  # "01.02.0003.04" as a string descriptor (UTF-16LE)
  printf '\034\0030\0001\000.\0000\0002\000.\0000\0000\0000\0003\000.\0000\0004\000'
  printf '\022\003z\000e\000m\000a\000C\000a\000n\000\000\000'
  head -c 200 /dev/zero | tr '\0' '\125'
} >"$work/image.bin"
objcopy -I binary -O ihex "$work/image.bin" "$corpus/intelhex/objcopy.hex"
srec_cat "$work/image.bin" -binary -offset 0x12340 -o "$corpus/intelhex/extended-address.hex" -intel \
  -execution-start-address=0x12340 \
  -output_block_size=16
srec_cat "$work/image.bin" -binary -offset 0x2fff0 -o "$corpus/intelhex/segment-address.hex" -intel \
  -address-length=3 -output_block_size=32 -execution-start-address=0x1234
srec_cat "$work/image.bin" -binary -crop 0 40 "$work/image.bin" -binary -crop 100 180 -offset 0x400 \
  -o "$corpus/intelhex/gap.hex" -intel -output_block_size=24

# The I/O board's reports (telegrams written by hand), framed as the board
# sends them: FD, two length bytes, the telegram, FE, with FC, FD and FE
# inside stuffed. The first byte holds the zemaboard target's options.
mkdir -p "$corpus/zemaboard"
python3 - "$corpus/zemaboard" <<'EOF_PYTHON'
import os
import sys

def frame(telegram):
    body = bytes.fromhex(telegram)
    body = len(body).to_bytes(2, "big") + body
    stuffed = bytearray()
    for b in body:
        stuffed += bytes([0xFC, b - 0xFC]) if 0xFC <= b <= 0xFE else bytes([b])
    return b"\xfd" + bytes(stuffed) + b"\xfe"

def write(name, options, telegrams, noise=b""):
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(bytes([options]) + noise + b"".join(frame(t) for t in telegrams))

# The flash image of the target: two pieces at 0x40; the board acknowledges
# each piece with op type 0C.
image = bytes((i * 7 + 3) & 0xFF for i in range(40))
pieces = [("00", 2, image[:32]), ("01", 3, image[32:])]
acks = ["0001040C%s%04X%04X%02X%s" % (last, piece // 8, piece % 8, len(data), data.hex().upper())
        for last, piece, data in pieces]

write("control", 0x05, ["0001010C01", "0001030C00000102000703", "0001060C0012FCFD",
                        "0001020C010101010200020100090101", "0001070C0102", "0001070C0202",
                        "0001000C", "0001050C0001"])
write("start-all-off", 0x05, ["0001010C01", "0001020C010100010200020100090100"])
write("gpio", 0x01, ["0101000C0102030405060708", "0101000C0302", "0101000C050A", "0101010C05",
                     "0101020C0200", "0101030C0102030405060708090A0B0C", "0101040C0301000000000000FFFF",
                     "0101050CFF"])
write("i2c-rs232", 0x01, ["0201010C50AABBCC", "02010102", "0201000C01020350FF0001869F0064",
                          "0401010C68690D0A796F", "0402010C414243", "0401000C0001C20008000100"],
      noise=b"\x00\x01\xfe")
write("adc-led-pwm", 0x00, ["0501000C0064", "0501020C0303FF", "0501010C00010002000300040005000600070008",
                            "0601000CA5", "0601010C0301", "0A01000C0000271032", "0A01010C19"])
write("can", 0x01, ["0901000C01F4", "0901080C0100", "0901010C81234500000123" + "0102030405060708",
                    "0901010C10000180000456AA", "0901010C2000002000ABCD1122", "0901090C00001234"])
write("flash", 0x09, ["0001040C00", acks[0], acks[0], acks[1]])
write("quadrel", 0x02, ["0001010C01", "0001020C0101010102010401010402000901010A0101"])
EOF_PYTHON
