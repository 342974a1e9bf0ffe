// A series of two runs: the first fails, the second passes.
var run = 0;

function connect() {
    to.setRepeatCount(2);
    to.createTest('Flip', 'flip');
}

function flip(testIndex) {
    run++;
    var t = to.getTest(testIndex);
    if (run % 2 == 1)
        t.failed('odd run');
    else
        t.passed('even run');
}

function testsFinished(totalRuns, failedRuns) {
    so.sendMessage('finished ' + totalRuns + ' ' + failedRuns);
}
