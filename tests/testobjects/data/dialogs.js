// A parent test with a sub test and a grandchild, conditions of each kind, and
// a retry and a repeat series that are not started.
function connect() {
    var parent = to.createTest('Parent', 'parentRun', 9000, 1);
    parent.setTestInfo('checks the board');
    parent.createCondition(0, 'ready', 'READY', 'ERROR');
    var child = to.createTest(parent, 'Child', 'childRun');
    child.createCondition(0, 'value', 'VALUE=(\\d+)');
    var grand = to.createTest(child, 'Grand', 'grandRun');
    grand.createCondition(0, 'deep', 'DEEP');
    var guarded = to.createTest('Guarded', '').setActive(false);
    guarded.createWatchDog(7000, 'alive', 'tick|tock');
    guarded.createDelay(50, 'settle', 'noise');
    to.createTest('Retried', '').setRetryCount(3).setActive(false);
    to.createTest('Repeated', '').setRepeatCount(3).setActive(false);
}

function parentRun(testIndex) {
    to.getTest(testIndex).storeMarker('<b>bold</b> & "quoted"');
}

function childRun(testIndex) {
}

function grandRun(testIndex) {
}

function testsFinished(totalRuns, failedRuns) {
}
