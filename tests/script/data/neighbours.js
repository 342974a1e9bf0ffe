// Asks for the items around the script's item; the answer goes out as one message.
function title(item) {
    return item === null ? "null" : "item";
}

function connect() {
    so.sendMessage("count=" + so.countReceiver("Log") + ",senders=" + so.countSender("Src")
                   + ",found=" + title(so.findReceiver("Log")) + "," + title(so.configItem("Other")));
}
