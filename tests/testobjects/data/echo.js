// One test that sends a line to the device behind the item and waits for the
// device to answer with it.
function connect() {
    to.createTest('Echo', 'ping', 5000, 1).createCondition(0, 'pong', 'PONG (\\d+)');
}

function ping(testIndex) {
    so.sendMessage('PONG 7');
}

function testsFinished(totalRuns, failedRuns) {
}
