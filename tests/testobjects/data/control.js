// A test that waits 200 ms before it reports its series, then one more.
function connect() {
    to.createTest('Wait', '').setRepeatCount(1, 200).createCondition(0, 'go', 'GO');
    to.createTest('Next', '');
}

function testsFinished(totalRuns, failedRuns) {
    so.sendMessage('finished ' + totalRuns + ' ' + failedRuns);
}
