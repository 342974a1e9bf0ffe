// The only test is deselected: a run has nothing to start.
function connect() {
    to.createTest('Off', '').setActive(false);
}

function testsFinished(totalRuns, failedRuns) {
    so.sendMessage('finished ' + totalRuns + ' ' + failedRuns);
}
