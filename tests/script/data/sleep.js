// Sleeps while a timer of the same script comes due.
var ticks = 0;

function tick() {
    ticks++;
    so.sendMessage("tick");
}

function start() {
    so.timerStartSingle(so.timerCreate("tick", ""), 10);
    so.sleep(200);
    so.sendMessage("ticks=" + ticks);
}
