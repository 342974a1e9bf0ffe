// One test whose function pauses the run and then passes: the pause holds
// the verdict until the resume.
function connect() {
    to.createTest('Held', 'pauseThenPass');
}

function pauseThenPass(testIndex) {
    to.pause();
    to.getTest(testIndex).passed('ok');
}

function testsFinished(totalRuns, failedRuns) {
    to.trace('finished ' + totalRuns + ' ' + failedRuns);
}
