// A series of three runs of one test that passes at once, with report headers.
function connect() {
    to.setRepeatCount(3);
    to.setProjectName('Bench');
    to.setDutName('Board 7');
    to.setTesterName('Ada');
    to.createTest('Quick', 'quick');
}

function quick(testIndex) {
    to.getTest(testIndex).passed('done');
}

function testsFinished(totalRuns, failedRuns) {
}
