// One test with two conditions; the value condition reports what it captured.
function connect() {
    var t = to.createTest('Login', 'login', 0, 1);
    t.createCondition(2000, 'ready', 'READY');
    t.createCondition(2000, 'value', 'VALUE=(\\d+)').setCallback('gotValue');
}

function login(testIndex) {
    so.sendMessage('login ' + testIndex);
}

function gotValue(testIndex, ConditionIndex) {
    so.sendMessage('captured ' + to.getTest(testIndex).getCondition(+ConditionIndex).getCapturedText());
}

function testsFinished(totalRuns, failedRuns) {
    so.sendMessage('finished ' + totalRuns + ' ' + failedRuns);
}
