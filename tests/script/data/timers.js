// Timer functions count their calls per parameter.
var ticks = {};

function tick(param) {
    ticks[param] = (ticks[param] || 0) + 1;
}

function count(param) {
    return ticks[param] || 0;
}

// Removes the timer that called it.
function once(param) {
    tick(param);
    so.timerRemove(Number(param));
}

function broken(param) {
    throw new Error("timer " + param);
}
