// A series of three runs whose end callback stops the tests after the first.
function connect() {
    to.createTest('Thrice', 'pass').setRepeatCount(3).setCallback('ended');
}

function pass(testIndex) {
    to.getTest(testIndex).passed('ok');
}

function ended(testIndex) {
    to.stop();
}

function testsFinished(totalRuns, failedRuns) {
    so.sendMessage('finished ' + totalRuns + ' ' + failedRuns);
}
