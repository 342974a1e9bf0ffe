// One case per way of sending; a test row runs one of them.
var cases = {
    commandOne: function () { so.sendCommand("open"); },
    commandTwo: function () { so.sendCommand("Dev", "setBinMode=1"); },
    commandThree: function () { so.sendCommand("", "open", "x"); },
    messageOne: function () { so.sendMessage("data"); },
    messageTwo: function () { so.sendMessage("T", "data"); },
    messageThree: function () { so.sendMessage("T", "data", "m"); },
    messageFour: function () { so.sendMessage("P", "T", "data", "m"); },
    messageEmpty: function () { so.sendMessage(""); },
    messageEmptyFour: function () { so.sendMessage("P", "T", "", "m"); },
    responseOne: function () { so.sendResponse("data"); },
    responseTwo: function () { so.sendResponse("T", "data"); },
    responseThree: function () { so.sendResponse("T", "data", "m"); },
    responseEmpty: function () { so.sendResponse(""); },
    log: function () { so.log("a log line"); },
    trace: function () { so.trace("a trace line"); }
};

function run(name) {
    cases[name]();
}
