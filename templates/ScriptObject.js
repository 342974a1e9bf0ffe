// A simulation script. "so" is the script host: so.sendMessage(text) sends along the
// item's lines, so.trace(text) writes a trace line, so.timerCreate(...) and
// so.callbackCreate(...) run functions later or for matching messages.

// The project connects: the devices are open.
function connect()
{
    so.trace("connect");
}

// The project disconnects.
function disconnect()
{
    so.trace("disconnect");
}

// The simulation starts.
function start()
{
    so.trace("start");
}

// The simulation stops.
function stop()
{
    so.trace("stop");
}

// A message arrived along a line: time stamp, source, text and metadata.
function processMessage(timestamp, source, payload, metadata)
{
    return true;
}
