// A protocol of nested messages built through "tr": frames are translated, the callbacks
// report what they received, and a message is built back into a frame.
var proto = tr.createProtocol("Demo", "0");

var status = tr.createMessage("Status", 0x10);
status.append(tr.createUint8("id"));
var mode = tr.createEnum8("mode");
mode.append("OFF", 0);
mode.append("ON", 1);
status.append(mode);
var pos = tr.createStruct("pos");
pos.setLengthFieldLength(1);
pos.append(tr.createInt16("x"));
pos.append(tr.createInt16("y"));
status.append(pos);
var names = tr.createArray("names");
names.setLengthFieldLength(1);
names.setSignal(tr.createString("name"));
status.append(names);
status.setCallback("onStatus");
proto.append(status);

var temp = tr.createMessage("Temp", "20");
temp.append(tr.createUint8("id"));
temp.append(tr.createFloat32("t").setLittleEndian());
temp.setCallback("onTemp");
proto.append(temp, "^2");

function bytes(list) {
    return String.fromCharCode.apply(null, list);
}

function onStatus(hMessage) {
    var m = tr.getMessage(hMessage);
    var p = m.getSignal("pos");
    var a = m.getSignal("names");
    var list = [];
    for (var i = 0; i < a.getDimension(); ++i)
        list.push(a.getValue(i));
    so.trace("callback " + m.getName() + " mode=" + m.getSignal("mode").getValue() + " x=" + p.getValue("x") +
             " y=" + p.getValue(1) + " names=" + list.join("|"));
}

function onTemp(hMessage) {
    var m = tr.getMessage(hMessage);
    so.trace("callback " + m.getName() + " t=" + m.getSignal("t").getValue() + " unknown=" + tr.getMessage("12345678"));
}

function translateFrames() {
    var line = tr.translate(bytes([0x10, 0x01, 0x04, 0xff, 0xfe, 0x01, 0x2c, 0x05, 0x61, 0x62, 0x00, 0x63, 0x00]));
    so.trace(line);
    so.trace("y is " + tr.extractSignal(line, "y"));
    so.trace(tr.translate(bytes([0x21, 0x00, 0x00, 0xc0, 0x3f])));
    so.trace("unknown id gives '" + tr.translate(bytes([0x30, 0x01])) + "'");
}

function buildFrames() {
    var m = proto.getMessageById("10");
    m.getSignal("id").setValue(0x10);
    m.getSignal("mode").setValue("OFF");
    var p = m.getSignal("pos");
    p.setValue("x", -32768);
    p.setValue(1, 32767);
    var a = m.getSignal("names");
    a.setValue(0, "\u00e4");
    a.setValue(1, "");
    a.setValue(2, "xyz");
    a.setTxDimension(3);
    so.trace("Status has " + m.translate() + " bytes");
    m.send("Target");
    // A value out of range is refused and the message is not sent.
    so.trace("x=40000 " + (p.setValue("x", 40000) === null ? "refused" : "taken"));
    so.trace("Status now has " + m.translate() + " bytes");
    m.send("Target");
}
