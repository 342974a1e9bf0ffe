// Message entries: every function records how it was called in "seen".
var seen = [];
var notAFunction = 5;

function recorder(name) {
    return function (time, source, payload, metadata) {
        seen.push(name + "|" + typeof time + ":" + time + "|" + source + "|" + payload + "|" + metadata);
        return payload === "yes";
    };
}

var first = recorder("first");
var second = recorder("second");
var processMessage = recorder("processMessage");

function bare() {
    seen.push("bare:" + arguments.length);
}

function withArg(value) {
    seen.push("withArg:" + arguments.length + ":" + value);
    return value;
}

function thrower() {
    throw new Error("thrown in callback");
}
