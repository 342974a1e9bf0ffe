// Records every hook in the order it ran.
var calls = [];

function connect() {
    calls.push("connect");
}

function disconnect() {
    calls.push("disconnect");
}

function start() {
    calls.push("start");
}

function stop() {
    calls.push("stop");
}
