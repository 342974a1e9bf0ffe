#!/usr/bin/env python3
# One road of the built program as a daemon on a fixed workload, for a
# profiler that wraps the program: instruction counts (callgrind) repeat
# under load where rates do not. The rows of bench_roadtable, smaller:
#   tcp      device -> device
#   filter   device -> filter (half pass) -> device
#   chain    device -> 20 filters letting every line through -> device
#   editor   device -> editor (" road " -> " ROAD ") -> device
#   script   device -> script echoing each line (so.sendMessage) -> device
#   testecho the same echo by a test item's script
#   logfile  device -> log viewer writing its file
#   dlt      binary device -> DLT item -> log viewer writing its file
# Lines of 60 bytes (DLT: verbose messages of about 70 bytes) come from a
# loopback sender once the road is ready; the program is ended (SIGTERM)
# once every line came out (a wrapper must pass that signal on, as valgrind
# and perf do). It prints the CPU seconds the program took until then. Two
# sizes give the cost of one line without the program's start:
#
#   bench/roadprofile.py build/bin/norvex dlt 20000 valgrind --tool=callgrind \
#       --callgrind-out-file=dlt-20000.out
#   (the same with 40000; Ir per line = (Ir(40000) - Ir(20000)) / 20000)
#
# Usage: roadprofile.py NORVEX ROAD LINES [WRAPPER...]
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

program, road, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
wrapper = sys.argv[4:]
program_dir = os.path.dirname(os.path.abspath(program))


def lines(n):
    out = bytearray()
    for i in range(n):
        head = b"%07d" % i
        out += head + b" road " + b"x" * (60 - len(head) - 7) + b"\n"
    return bytes(out)


def dlt_message(i):
    # Verbose, little endian: a text, a 32-bit number and a double.
    text = ("temperature sensor %d" % (i % 8)).encode()
    payload = struct.pack("<IH", 0x200, len(text)) + text
    payload += struct.pack("<II", 0x43, i & 0xFFFFFFFF)
    payload += struct.pack("<Id", 0x84, 20.0 + (i % 100) / 10)
    header = struct.pack(">BBH", 0x3D, i & 0xFF, len(payload) + 26) + b"ECU1"
    header += struct.pack(">II", 0, (i * 10) & 0xFFFFFFFF)
    header += bytes([0x41, 3]) + b"APP1" + b"CTX1"
    return header + payload


data = b"".join(dlt_message(i) for i in range(count)) if road == "dlt" else lines(count)
expected = (count + 1) // 2 if road == "filter" else count

app = tempfile.mkdtemp(prefix="roadprofile")
os.symlink(os.path.abspath(program), os.path.join(app, "norvex"))
for name in ("images", "doc"):
    if os.path.isdir(os.path.join(program_dir, name)):
        os.symlink(os.path.join(program_dir, name), os.path.join(app, name))
if os.path.isdir(os.path.join(program_dir, "templates")):
    shutil.copytree(os.path.join(program_dir, "templates"), os.path.join(app, "templates"))
for name in ("config", "project"):
    os.makedirs(os.path.join(app, name))
os.makedirs(os.path.join(app, "runtime"), mode=0o700)


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(1)
    return s


source = listener()
sink = listener() if road in ("tcp", "filter", "chain", "editor", "script", "testecho") else None


def item(kind, title, group, target=None):
    d = {"ItemType": kind, "Title": title, "ItemName": group}
    if target:
        d["TargetItem"] = target
    return d


def client(title, port, binary=False):
    d = {"DeviceType": "Socket", "DeviceName": title, "Title": title, "Protocol": "Tcp", "Mode": "Client",
         "RemoteAddress": "127.0.0.1", "RemotePort": port, "OpenMode": "ReadWrite", "Active": "true",
         "LineMode": "true", "LineDelimiterReceive": "\\\\n", "LineDelimiterSend": "\\n"}
    if binary:
        d.update({"LineMode": "false", "BinaryMode": "true"})
    return d


groups = {"Project": {"ProjectName": "road"}}
if sink:
    groups["ConfigItem1"] = item("ComObject", "Out", "ComDevice1")
    groups["ComDevice1"] = client("Out", sink.getsockname()[1])
else:
    groups["ConfigItem1"] = item("LogViewerObject", "Log", "LogViewer1")
    groups["LogViewer1"] = {"WriteSynchronousToFile": "true", "FileName": "out.log"}
stages = {
    "filter": [("FilterObject", "Filter", {"ModePassThrough": "true", "Expression1": '"^[0-9]{6}[02468] "'})],
    "chain": [("FilterObject", "Filter", {"ModePassThrough": "true", "Expression1": "."})] * 20,
    "editor": [("EditorObject", "Editor", {"RowCount": "1", "Expression1": '" road "', "Replacement1": '" ROAD "'})],
    "dlt": [("DltObject", "Dlt", {})],
    "script": [("SimObject", "SimObject", {"Active": "true", "Title": "Stage", "SimObjectType": "Script",
                                           "FileName": "road.js"})],
    "testecho": [("TestObject", "TestObject", {"Active": "true", "Title": "Stage", "ScriptFileName": "road.js"})],
}.get(road, [])
if road in ("script", "testecho"):
    with open(os.path.join(app, "project", "road.js"), "w") as f:
        f.write("function processMessage(time, source, payload, metadata) {\n"
                "    so.sendMessage(payload);\n"
                "    return true;\n"
                "}\n")
target = "ConfigItem1"
for i, (kind, base, settings) in enumerate(stages, 1):
    name = "ConfigItem%d" % (2 + i)
    groups[name] = item(kind, "Stage%d" % i, "%s%d" % (base, i), target)
    groups["%s%d" % (base, i)] = settings
    target = name
groups["ConfigItem2"] = item("ComObject", "In", "ComDevice2", target)
groups["ComDevice2"] = client("In", source.getsockname()[1], road == "dlt")
with open(os.path.join(app, "project", "road.nvp"), "w") as f:
    for group, keys in groups.items():
        f.write("[%s]\n" % group)
        for key, value in keys.items():
            f.write("%s=%s\n" % (key, value))
        f.write("\n")

state = {"lines": 0, "connected": False}


def serve_sink():
    peer, _ = sink.accept()
    state["connected"] = True
    while True:
        chunk = peer.recv(1 << 20)
        if not chunk:
            break
        state["lines"] += chunk.count(b"\n")


def serve_source():
    peer, _ = source.accept()
    while sink and not state["connected"]:
        time.sleep(0.01)
    time.sleep(0.3)
    state["start"] = time.time()
    peer.sendall(data)
    time.sleep(3600)


if sink:
    threading.Thread(target=serve_sink, daemon=True).start()
threading.Thread(target=serve_source, daemon=True).start()

env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(app, "config"), XDG_RUNTIME_DIR=os.path.join(app, "runtime"),
           QT_QPA_PLATFORM="offscreen")
daemon = subprocess.Popen(wrapper + [os.path.join(app, "norvex"), "-d", "-l", "stdout", "-s", "project/road.nvp"],
                          cwd=app, env=env, stdout=subprocess.DEVNULL)


def done():
    if sink:
        return state["lines"] >= expected
    try:
        with open(os.path.join(app, "project", "out.log"), "rb") as f:
            return f.read().count(b"\n") >= expected
    except OSError:
        return False


deadline = time.time() + 3600
while not done() and daemon.poll() is None and time.time() < deadline:
    time.sleep(0.5)
end = time.time()
complete = done()
cpu = -1.0
try:
    with open("/proc/%d/stat" % daemon.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
except OSError:
    pass
daemon.send_signal(signal.SIGTERM)
try:
    daemon.wait(timeout=600)
except subprocess.TimeoutExpired:
    daemon.kill()
    daemon.wait()
print("road=%s lines=%d complete=%s seconds=%.2f cpu=%.2f" % (road, count, complete, end - state.get("start", end), cpu))
shutil.rmtree(app)
sys.exit(0 if complete else 1)
