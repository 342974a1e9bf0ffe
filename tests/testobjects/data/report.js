// Two tests for a report: the first waits for an answer and leaves a marker
// and a file marker, the second fails by its own decision; a third is
// deselected and never runs.
function connect() {
    var t = to.createTest('Login', 'login', 0, 1);
    t.createCondition(2000, 'ready', 'READY (.*)');
    to.createTest('Check', 'check');
    to.createTest('Skipped', 'check').setActive(false);
}

function login(testIndex) {
    var t = to.getTest(testIndex);
    t.storeMarker('login sent');
    t.storeFileMarker('screen', 'shot.png');
    t.storeFileMarker('missing', 'nothere.png');
}

function check(testIndex) {
    to.getTest(testIndex).failed('value out of range');
}
