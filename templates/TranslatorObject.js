// Translator script: builds the protocols of the translator "tr" and answers the
// item's hooks. Frames that no protocol translates reach processMessage.

var protocol = tr.createProtocol("Protocol", "0");

var status = tr.createMessage("Status", 0x01);
status.append(tr.createUint8("id"));
status.append(tr.createUint16("value"));
protocol.append(status);

function connect() {
}

function disconnect() {
}

function start() {
}

function stop() {
}

function processMessage(timestamp, source, payload, metadata) {
    return false;
}
