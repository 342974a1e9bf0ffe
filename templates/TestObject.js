// Test script: builds the tests of the test item "to" when the project connects.
// Each test calls its function with its index; its conditions judge the
// messages that reach the item by regular expressions within their time limits.

function connect() {
    to.setTestName("Example test");
    var test = to.createTest("Echo", "echo", 5000, 1);
    test.createCondition(2000, "answer", "PONG", "ERROR");
}

function disconnect() {
}

function start() {
}

function stop() {
}

function echo(testIndex) {
    so.sendMessage("PING");
}

function processMessage(timestamp, source, payload, metadata) {
    return false;
}

function testsFinished(totalRuns, failedRuns) {
    so.trace("Tests finished: " + totalRuns + " runs, " + failedRuns + " failed");
}
