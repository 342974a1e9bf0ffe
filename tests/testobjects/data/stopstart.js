// A series of five runs of one test; the second run stops the tests.
var runs = 0;

function connect() {
    to.setRepeatCount(5);
    to.createTest('Once', 'once');
}

function once(testIndex) {
    if (++runs == 2)
        to.stop();
    else
        to.getTest(testIndex).passed('ok');
}

function testsFinished(totalRuns, failedRuns) {
    so.sendMessage('finished ' + totalRuns + ' ' + failedRuns);
}
