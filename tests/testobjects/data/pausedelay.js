// Three runs 40 ms apart; the first verdict pauses the tests.
function connect() {
    to.createTest('Thrice', 'pass').setRepeatCount(3, 40);
}

var runs = 0;

function pass(testIndex) {
    to.getTest(testIndex).passed('ok');
    if (++runs == 1)
        to.pause();
}

function testsFinished(totalRuns, failedRuns) {
    so.sendMessage('finished ' + totalRuns + ' ' + failedRuns);
}
