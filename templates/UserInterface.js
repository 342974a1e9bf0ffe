// Script of a user form: "ui.findChild(name)" returns a control of the form,
// "so" sends along the item's arrows.

function connect() {
    ui.findChild("pushButtonSend").clicked.connect(function () {
        so.sendMessage(ui.findChild("lineEditSend").text);
    });
}

function disconnect() {
}

function start() {
}

function stop() {
}

function processMessage(time, source, payload, metadata) {
    ui.findChild("labelReceived").text = payload;
}
