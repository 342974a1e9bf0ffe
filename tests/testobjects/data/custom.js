// A test that asks the user through a custom dialog and passes on "Yes".
var dialog = null;

function connect() {
    to.createTest('Ask', 'ask').createCondition(0, 'answer', 'Yes', 'No');
}

function ask(testIndex) {
    dialog = to.createCustomDialog(to.getTest(testIndex), 'Lamp check', 'Is the red lamp on?');
    dialog.addAnswer('Yes');
    dialog.addAnswer('No');
    dialog.show();
}

function testsFinished(totalRuns, failedRuns) {
}
