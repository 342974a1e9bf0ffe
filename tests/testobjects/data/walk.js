// Two non-blocking tests waiting for X, a blocking one, one after it and an
// invisible one that is never started.
function connect() {
    to.createTest('A', '').setBlockingMode(false).createCondition(0, 'x', 'X');
    to.createTest('B', '').setBlockingMode(false).createCondition(0, 'x', 'X');
    to.createTest('C', '');
    to.createTest('D', '');
    to.createInvisibleTest('E', '');
}

function testsFinished(totalRuns, failedRuns) {
    so.sendMessage('finished ' + totalRuns + ' ' + failedRuns);
}
