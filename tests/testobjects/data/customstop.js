// The answer to a custom dialog makes the script stop the tests at once, which
// deletes the dialog while it is still handing over the answer.
function connect() {
    to.createTest('Ask', 'ask').createCondition(0, 'answer', 'Stop').setCallback('answered');
}

function ask(testIndex) {
    var dialog = to.createCustomDialog(to.getTest(testIndex), 'Stop now?');
    dialog.addAnswer('Stop');
    dialog.show();
}

function answered(testIndex, ConditionIndex) {
    to.stop();
}

function testsFinished(totalRuns, failedRuns) {
}
